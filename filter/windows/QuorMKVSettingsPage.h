#pragma once
// The splitter's settings page (Windows only): an IPropertyPage on the
// dialog of the DLL's resources, as a player's property frame shows it for
// the filter. It lists the open file's streams as IAMStreamSelect does
// (choosing one enables it at once, as a player's stream menu does) and the
// user's settings; Apply stores them in HKEY_CURRENT_USER and sets them on
// the filter, both for the next file loaded.

#include <string>

#include "CUnknown.h"
#include "ComPtr.h"
#include "DirectShowSdk.h"
#include "TrackPreferences.h"
#include "../../include/IMKVSettings.h"

#include <ocidl.h>

// {504491EB-91ED-4C4A-BAAD-A4793954E851}
extern const CLSID CLSID_QuorMKVSettingsPage;
extern const WCHAR kQuorMKVSettingsPageName[];

class QuorMKVSettingsPage : public CUnknown, public IPropertyPage {
public:
    // The class factory's function: the new page, or null when it cannot be allocated.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* result);

    QuorMKVSettingsPage(LPUNKNOWN outer, HRESULT* result);
    ~QuorMKVSettingsPage() override;
    QuorMKVSettingsPage(const QuorMKVSettingsPage&) = delete;
    QuorMKVSettingsPage& operator=(const QuorMKVSettingsPage&) = delete;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    // Creates the dialog in `parent` at `rect`, filled from the object
    // SetObjects gave. E_UNEXPECTED without one; E_FAIL when the dialog cannot be made.
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    // The title and the dialog's size in pixels. E_POINTER; E_OUTOFMEMORY.
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    // The first object that answers IMKVSettings (its IAMStreamSelect too);
    // none with a count of 0. E_NOINTERFACE when no object is a splitter.
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT command) override;
    STDMETHODIMP Move(LPCRECT rect) override;
    // S_OK when a setting was changed since the last Apply, else S_FALSE.
    STDMETHODIMP IsPageDirty() override;
    // Stores the settings shown. E_INVALIDARG, nothing stored and the
    // reason shown on the page, for a language list that is none; the
    // registry's failure.
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR helpDirectory) override;
    STDMETHODIMP TranslateAccelerator(MSG* message) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    // The streams list as IAMStreamSelect gives it now: "Audio: NAME", and
    // " (playing)" after an enabled one.
    void FillStreams();
    void FillSettings();
    void OnCommand(WORD control, WORD notification);
    void SetDirty();
    // The settings the controls show; false with the reason in *problem.
    bool ReadControls(TrackPreferences* preferences, std::wstring* problem) const;

    ComPtr<IPropertyPageSite> Site;
    ComPtr<IMKVSettings> Settings;
    ComPtr<IAMStreamSelect> Streams;
    HWND Dialog = nullptr;
    bool Dirty = false;
    // Set while the page fills its controls, whose notifications are no change.
    bool Filling = false;
};
