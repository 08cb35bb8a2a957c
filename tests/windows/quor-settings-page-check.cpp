// quor-settings-page-check FILE [--hold SECONDS]: opens the splitter's
// settings page as a player does, for the registered DLL in the system's
// graph of FILE: ISpecifyPropertyPages, the page through COM, SetObjects with
// the filter, IPropertyPage::Activate in a window of this program's own. It
// reads the controls back (the streams listed are IAMStreamSelect's, the
// settings shown the registry's, every field reached by Tab), chooses a
// stream, changes the languages and the mode, applies, and checks the
// registry and the choice a new graph of FILE makes; a malformed list is
// refused without a trace in the registry. --hold keeps the page on screen
// that long first (for a screenshot). One line per check, "ok" or "FAIL";
// exit status 0 when every check passes.
//
// The registry must hold, before: AudioLanguages "jpn", SubtitleLanguages
// "ger,fre", SubtitleMode "forced", OpenWebM 0; FILE is languages/choice.mkv.

#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ComPtr.h"
#include "SystemGraphDriver.h"
#include "TextEncoding.h"
#include "../../filter/windows/SettingsPageIds.h"
#include "../../include/IMKVSettings.h"

namespace {

// Run turns this count into the exit status at its end, so a failed check is reported and the
// checks after it still run.
int g_failures = 0;

// Reports and counts, but never ends the run. Where later steps need the checked condition, Run
// tests it again and returns itself, as for the page count and the dialog window.
void Check(bool passed, const std::string& what) {
    std::printf("%s  %s\n", passed ? "ok  " : "FAIL", what.c_str());
    if (!passed) ++g_failures;
}

// Both values must deduce the same Text, which is why the calls wrap literals in std::wstring. The
// line printed shows the actual value first, although expected is the first parameter.
template <typename Text>
void CheckEqual(const Text& expected, const Text& actual, const std::string& what) {
    Check(expected == actual, what + ": '" + QuorHost::ToUtf8(reinterpret_cast<LPCWSTR>(std::wstring(actual).c_str())) +
                                  "', expected '" +
                                  QuorHost::ToUtf8(reinterpret_cast<LPCWSTR>(std::wstring(expected).c_str())) + "'");
}

const wchar_t kKey[] = L"Software\\Quor\\Matroska Splitter";

std::wstring RegistryText(const wchar_t* name) {
    wchar_t buffer[512] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return L"<none>";
    return buffer;
}

// A missing value leaves 99, so a check for 0 fails instead of taking absence for "off".
DWORD RegistryNumber(const wchar_t* name) {
    DWORD value = 99;
    DWORD size = sizeof value;
    RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value, &size);
    return value;
}

// Text beyond 511 characters is cut.
std::wstring WindowText(HWND window) {
    wchar_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

// The property frame's side, as little as a page needs.
class PageSite : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *object = static_cast<IPropertyPageSite*>(this);
            // The pointer handed out counts as a reference, which the page gives back through
            // Release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&References)); }
    // Reaching zero frees nothing, because the object is a local of Run. At the end of a full run
    // the page is told to drop it with SetPageSite(nullptr) before it goes out of scope.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&References)); }
    // Dirty is set here and cleared nowhere: it records that the page has reported an edit at some
    // time, while IsPageDirty gives the present state.
    STDMETHODIMP OnStatusChange(DWORD flags) override {
        if (flags & PROPPAGESTATUS_DIRTY) Dirty = true;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* locale) override {
        if (locale == nullptr) return E_POINTER;
        *locale = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    // The pointer is nulled as well, so a page that overlooks E_NOTIMPL doesn't use a stray one.
    STDMETHODIMP GetPageContainer(IUnknown** container) override {
        if (container != nullptr) *container = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE says that the site did not use the key, which leaves it to the page.
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

    bool Dirty = false;

private:
    LONG References = 1;  // on the stack
};

// Keeps the page painting and answering while time passes; a plain Sleep would freeze its windows,
// which belong to this thread. The unsigned subtraction survives the wrap of GetTickCount: from
// 0xFFFFFFF0 to 0x10 it gives 32 ms.
void PumpFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(20);
    }
}

// What the page must list for each stream of IAMStreamSelect.
std::vector<std::wstring> ExpectedStreams(IAMStreamSelect* select) {
    // Indexed by the group number Info returns. An enabled stream of group 1 named "X" becomes
    // "Audio: X (playing)"; groups from 3 up become "Other".
    const wchar_t* const groups[] = {L"Video", L"Audio", L"Subtitles"};
    std::vector<std::wstring> lines;
    DWORD count = 0;
    select->Count(&count);
    for (DWORD index = 0; index < count; ++index) {
        DWORD flags = 0, group = 0;
        WCHAR* name = nullptr;
        if (FAILED(select->Info(static_cast<LONG>(index), nullptr, &flags, nullptr, &group, &name, nullptr, nullptr))) continue;
        std::wstring line = std::wstring(group < 3 ? groups[group] : L"Other") + L": " + name;
        if (flags & AMSTREAMSELECTINFO_ENABLED) line += L" (playing)";
        // Info allocates the name and the caller frees it; line already holds its own copy.
        CoTaskMemFree(name);
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::wstring> ListedStreams(HWND list) {
    std::vector<std::wstring> lines;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT item = 0; item < count; ++item) {
        // LB_GETTEXTLEN does not count the terminating null that LB_GETTEXT writes, hence the one
        // more.
        std::vector<wchar_t> text(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, item, 0)) + 1);
        SendMessageW(list, LB_GETTEXT, item, reinterpret_cast<LPARAM>(text.data()));
        lines.push_back(text.data());
    }
    return lines;
}

// A selection set by message makes a list box or combo box send no notification, so the dialog
// would not learn of it. The WM_COMMAND a user's click would cause is therefore sent by hand, with
// the control's ID in the low word and the notification in the high word.
void SelectFromList(HWND dialog, int control, UINT selectMessage, WORD notification, WPARAM item) {
    HWND window = GetDlgItem(dialog, control);
    SendMessageW(window, selectMessage, item, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(control, notification), reinterpret_cast<LPARAM>(window));
}

int32_t Current(GraphDriver& graph, bool audio) {
    // Stays -2 when the interface is not available or sets nothing, so a comparison with an
    // expected track number fails.
    int32_t index = -2;
    if (audio) {
        ComPtr<IMKVAudioControl> control;
        if (SUCCEEDED(graph.AudioControl(control.GetAddressOf()))) control->GetCurrentAudioTrack(&index);
    } else {
        ComPtr<IMKVSubtitleControl> control;
        if (SUCCEEDED(graph.QuerySplitter(IID_IMKVSubtitleControl, reinterpret_cast<void**>(control.GetAddressOf()))))
            control->GetCurrentSubtitleTrack(&index);
    }
    return index;
}

// The order of the steps matters: what is shown is compared with the registry's starting values
// before anything is applied, and the first graph is stopped before the second one opens. Returns
// 1 at once where the next steps would have nothing to work on.
int Run(const std::string& path, DWORD holdMilliseconds) {
    SystemGraphDriver graph;
    std::string reason;
    if (FAILED(graph.Open(path, &reason))) {
        std::fprintf(stderr, "quor-settings-page-check: %s: %s\n", path.c_str(), reason.c_str());
        return 1;
    }
    ComPtr<ISpecifyPropertyPages> specify;
    CAUUID pages = {};
    // GetPages is called only if the interface was obtained. Otherwise pages stays zeroed, and the
    // test of cElems below ends the run before pElems is read.
    Check(SUCCEEDED(graph.QuerySplitter(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(specify.GetAddressOf()))) &&
              SUCCEEDED(specify->GetPages(&pages)) && pages.cElems == 1,
          "the filter names one property page");
    if (pages.cElems != 1) return 1;
    ComPtr<IPropertyPage> page;
    const HRESULT created = CoCreateInstance(pages.pElems[0], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                             reinterpret_cast<void**>(page.GetAddressOf()));
    CoTaskMemFree(pages.pElems);
    Check(SUCCEEDED(created), "the page is created through COM from its registration");
    if (FAILED(created)) return 1;

    PageSite site;
    ComPtr<IUnknown> filter;
    graph.QuerySplitter(IID_IUnknown, reinterpret_cast<void**>(filter.GetAddressOf()));
    // The array holds a bare pointer; the reference that keeps the filter alive is the one in the
    // ComPtr above.
    IUnknown* objects[] = {filter.Get()};
    Check(page->SetPageSite(&site) == S_OK && page->SetObjects(1, objects) == S_OK, "SetPageSite and SetObjects");
    PROPPAGEINFO info = {};
    // The size returned here decides the size of the frame window, so this comes before the window
    // is created. The title is the caller's to free.
    const HRESULT described = page->GetPageInfo(&info);
    Check(described == S_OK && info.size.cx > 100 && info.size.cy > 100 && info.pszTitle != nullptr &&
              std::wstring(info.pszTitle) == L"Quor Matroska Splitter",
          "GetPageInfo: " + std::to_string(info.size.cx) + "x" + std::to_string(info.size.cy) + " pixels");
    CoTaskMemFree(info.pszTitle);

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    // A class brush may be a system colour index plus one, a Windows convention that keeps index 0
    // apart from "no brush".
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"QuorSettingsPageCheck";
    RegisterClassW(&windowClass);
    constexpr int kMargin = 8;
    HWND frame = CreateWindowExW(0, windowClass.lpszClassName, L"Quor Matroska Splitter Properties",
                                 WS_POPUP | WS_BORDER | WS_VISIBLE, 0, 0, info.size.cx + 2 * kMargin,
                                 info.size.cy + 2 * kMargin, nullptr, nullptr, windowClass.hInstance, nullptr);
    // Right and bottom are coordinates, not sizes: a page 300 pixels wide spans 8 to 308 in a
    // frame 316 wide.
    const RECT rect = {kMargin, kMargin, kMargin + info.size.cx, kMargin + info.size.cy};
    Check(page->Activate(frame, &rect, TRUE) == S_OK && page->Show(SW_SHOWNORMAL) == S_OK, "Activate and Show");
    // The frame gets no other child from this program, so its first child is the window that
    // Activate created.
    HWND dialog = GetWindow(frame, GW_CHILD);
    Check(dialog != nullptr && GetDlgItem(dialog, IDC_QUOR_STREAMS) != nullptr, "the page's dialog is in the window");
    if (dialog == nullptr) return 1;
    // Lets the messages that followed showing the page be handled before its controls are read.
    PumpFor(200);

    // The streams, as IAMStreamSelect lists them.
    ComPtr<IAMStreamSelect> select;
    graph.QuerySplitter(IID_IAMStreamSelect, reinterpret_cast<void**>(select.GetAddressOf()));
    const std::vector<std::wstring> expected = ExpectedStreams(select.Get());
    const std::vector<std::wstring> listed = ListedStreams(GetDlgItem(dialog, IDC_QUOR_STREAMS));
    // Without the test for an empty list, two empty lists would compare equal and pass.
    Check(!expected.empty() && listed == expected, "the streams listed are IAMStreamSelect's (" +
                                                       std::to_string(listed.size()) + " of " +
                                                       std::to_string(expected.size()) + ")");
    for (size_t index = 0; index < listed.size(); ++index) std::printf("      %s\n", QuorHost::ToUtf8(reinterpret_cast<LPCWSTR>(listed[index].c_str())).c_str());

    // The settings, as the registry holds them.
    CheckEqual(RegistryText(L"AudioLanguages"), WindowText(GetDlgItem(dialog, IDC_QUOR_AUDIO_LANGUAGES)),
               "audio languages shown = the registry's");
    CheckEqual(RegistryText(L"SubtitleLanguages"), WindowText(GetDlgItem(dialog, IDC_QUOR_SUBTITLE_LANGUAGES)),
               "subtitle languages shown = the registry's");
    // The item's index is compared with the mode's constant directly, so the combo box must list
    // the modes in the order of their values.
    Check(SendDlgItemMessageW(dialog, IDC_QUOR_SUBTITLE_MODE, CB_GETCURSEL, 0, 0) == MKV_SUBTITLE_MODE_FORCED &&
              RegistryText(L"SubtitleMode") == L"forced",
          "subtitle mode shown = the registry's (forced)");
    Check(IsDlgButtonChecked(dialog, IDC_QUOR_OPEN_WEBM) == BST_UNCHECKED && RegistryNumber(L"OpenWebM") == 0,
          "WebM shown = the registry's (off)");
    Check(page->IsPageDirty() == S_FALSE, "a page just shown is not dirty");

    // From the keyboard: Tab visits every field in order, and back round.
    const int order[] = {IDC_QUOR_STREAMS, IDC_QUOR_AUDIO_LANGUAGES, IDC_QUOR_SUBTITLE_LANGUAGES, IDC_QUOR_SUBTITLE_MODE,
                         IDC_QUOR_OPEN_WEBM};
    bool tabOrder = true;
    for (size_t index = 0; index < sizeof order / sizeof order[0]; ++index) {
        HWND next = GetNextDlgTabItem(dialog, GetDlgItem(dialog, order[index]), FALSE);
        // The remainder closes the circle: after index 4, the WebM box, (4 + 1) % 5 gives 0, the
        // list of streams.
        tabOrder = tabOrder && next == GetDlgItem(dialog, order[(index + 1) % (sizeof order / sizeof order[0])]);
    }
    Check(tabOrder, "Tab goes from field to field: streams, audio, subtitle languages, mode, WebM");

    // Choosing a stream enables it at once, as a player's menu does: the fourth audio track.
    SelectFromList(dialog, IDC_QUOR_STREAMS, LB_SETCURSEL, LBN_SELCHANGE, 3);
    DWORD flags = 0;
    // Only the flags are asked for. They stay 0 if the call fails, and the check then fails too.
    select->Info(3, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr);
    Check((flags & AMSTREAMSELECTINFO_ENABLED) != 0 && Current(graph, true) == 3, "choosing stream 3 enables it");
    Check(ListedStreams(GetDlgItem(dialog, IDC_QUOR_STREAMS)) == ExpectedStreams(select.Get()),
          "the list shows it playing");
    Check(page->IsPageDirty() == S_FALSE, "choosing a stream is no setting");

    // A malformed list is refused, and nothing is stored.
    SetDlgItemTextW(dialog, IDC_QUOR_AUDIO_LANGUAGES, L"japanese");
    Check(page->IsPageDirty() == S_OK && site.Dirty, "an edit makes the page dirty and tells the site");
    // "jpn" is the value the registry held at the start, so finding it again shows that the
    // refused text was not written.
    Check(page->Apply() == E_INVALIDARG && RegistryText(L"AudioLanguages") == L"jpn",
          "Apply refuses a malformed list and stores nothing");

    // Valid text replaces the malformed list, so the Apply below can succeed on the same page.
    SetDlgItemTextW(dialog, IDC_QUOR_AUDIO_LANGUAGES, L"ger");
    SetDlgItemTextW(dialog, IDC_QUOR_SUBTITLE_LANGUAGES, L"jpn");
    SelectFromList(dialog, IDC_QUOR_SUBTITLE_MODE, CB_SETCURSEL, CBN_SELCHANGE, MKV_SUBTITLE_MODE_LANGUAGE);
    Check(page->Apply() == S_OK && page->IsPageDirty() == S_FALSE, "Apply");
    CheckEqual(std::wstring(L"ger"), RegistryText(L"AudioLanguages"), "HKCU AudioLanguages");
    CheckEqual(std::wstring(L"jpn"), RegistryText(L"SubtitleLanguages"), "HKCU SubtitleLanguages");
    CheckEqual(std::wstring(L"language"), RegistryText(L"SubtitleMode"), "HKCU SubtitleMode");
    Check(RegistryNumber(L"OpenWebM") == 0, "HKCU OpenWebM 0");
    // The new preference is "ger", yet track 3, chosen by hand above, must stay: settings applied
    // count for files opened later.
    Check(Current(graph, true) == 3, "the open file keeps its tracks");

    if (holdMilliseconds > 0) {
        std::printf("      holding the page for %lu ms\n", static_cast<unsigned long>(holdMilliseconds));
        // Redirected output may be buffered, and without the flush this line could appear only
        // after the wait.
        std::fflush(stdout);
        PumpFor(holdMilliseconds);
    }
    // Taking down goes in reverse: the page removes its window before the frame is destroyed, then
    // lets go of the filter and the site, and the filter's interfaces are released before the
    // graph stops.
    Check(page->Deactivate() == S_OK, "Deactivate");
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page.Reset();
    DestroyWindow(frame);
    filter.Reset();
    select.Reset();
    specify.Reset();
    graph.Stop();

    // The next file: a new graph, whose splitter reads what was applied.
    SystemGraphDriver next;
    if (FAILED(next.Open(path, &reason))) {
        Check(false, "the next graph: " + reason);
    } else {
        const int32_t audio = Current(next, true);
        const int32_t subtitle = Current(next, false);
        // Audio track 1 differs from track 3, which was playing in the first graph, so this shows
        // the stored languages at work and not the earlier choice.
        Check(audio == 1 && subtitle == 2, "the next file's choice: audio " + std::to_string(audio) + " (ger), subtitle " +
                                               std::to_string(subtitle) + " (the first jpn)");
    }
    return g_failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    DWORD hold = 0;
    if (argc == 4 && std::string(argv[2]) == "--hold") {
        // Seconds become milliseconds: "5" gives 5000. Text that is not a number gives 0, which
        // means no hold.
        hold = static_cast<DWORD>(std::atoi(argv[3]) * 1000);
    } else if (argc != 2) {
        std::fprintf(stderr, "usage: quor-settings-page-check FILE [--hold SECONDS]\n");
        return 2;
    }
    // A page lives in a single-threaded apartment, as in a player's user interface.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    // Run's COM pointers are locals, so they are released when it returns, before CoUninitialize
    // ends the apartment.
    const int status = Run(argv[1], hold);
    CoUninitialize();
    return status;
}
