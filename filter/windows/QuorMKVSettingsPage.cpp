/*
 * Shows and edits the splitter's settings in a dialog that lives from Activate to Deactivate. The
 * host calls SetObjects first, which finds the filter's interfaces; Activate then creates the
 * dialog and fills it from them. Control notifications reach OnCommand through DialogProc: a
 * stream choice goes straight to the filter, while a changed setting just marks the page dirty.
 * Apply reads the controls back, stores them in the registry and then passes them to the filter.
 * The Filling flag keeps the page's own writes to its controls from counting as the user's
 * changes.
 */
#include "QuorMKVSettingsPage.h"

#include <new>
#include <vector>

#include "DllEntry.h"
#include "RegistrySettings.h"
#include "SettingsPageIds.h"
#include "../../include/IMKVTimeline.h"

const CLSID CLSID_QuorMKVSettingsPage = {0x504491EB, 0x91ED, 0x4C4A, {0xBA, 0xAD, 0xA4, 0x79, 0x39, 0x54, 0xE8, 0x51}};
const WCHAR kQuorMKVSettingsPageName[] = L"Quor Matroska Splitter Settings";

namespace {

const wchar_t kPageTitle[] = L"Quor Matroska Splitter";
const wchar_t kPlayingMark[] = L" (playing)";
// The subtitle modes in the order of MKV_SUBTITLE_MODE_ values.
const wchar_t* const kModeNames[] = {L"The file's choice", L"Forced subtitles in the audio's language",
                                     L"The preferred subtitle languages"};
// By IAMStreamSelect group: the tracks' kinds, then the editions.
const wchar_t* const kGroupNames[] = {L"Video", L"Audio", L"Subtitles", L"Edition"};
constexpr DWORD kGroupCount = sizeof kGroupNames / sizeof kGroupNames[0];
static_assert(kGroupCount == MKV_STREAM_GROUP_EDITIONS + 1, "the editions' group follows the tracks'");
const wchar_t kDefaultHint[] = L"Languages: comma-separated, earliest first (jpn,en-US).";
constexpr int kListCapacity = MKV_LANGUAGE_LIST_CAPACITY;

// Goes through unsigned char so that a byte above 0x7F does not become a sign-extended wide
// character. The text must be non-null and terminated.
std::wstring Widen(const char* text) {
    std::wstring wide;
    for (; *text != 0; ++text) wide.push_back(static_cast<unsigned char>(*text));
    return wide;
}

// An edit control's text as ASCII; false for any other character.
bool ControlText(HWND control, std::string* text) {
    const int length = GetWindowTextLengthW(control);
    // One more than the length, for the terminator; an empty control still gets a valid buffer of
    // one element.
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    GetWindowTextW(control, buffer.data(), length + 1);
    text->clear();
    for (int index = 0; index < length && buffer[index] != 0; ++index) {
        // On refusal *text keeps the characters before the bad one, so a caller must not use it
        // after false. Control characters pass here and are left to the list parser.
        if (buffer[index] > 0x7E) return false;
        text->push_back(static_cast<char>(buffer[index]));
    }
    return true;
}

}  // namespace

CUnknown* WINAPI QuorMKVSettingsPage::CreateInstance(LPUNKNOWN outer, HRESULT* result) {
    return new (std::nothrow) QuorMKVSettingsPage(outer, result);
}

QuorMKVSettingsPage::QuorMKVSettingsPage(LPUNKNOWN outer, HRESULT* result)
    : CUnknown(NAME("Quor Matroska Splitter Settings"), outer, result) {}

QuorMKVSettingsPage::~QuorMKVSettingsPage() {
    // A host may release the page without Deactivate. The window holds a raw pointer to this
    // object in its user data, so it must not outlive it.
    if (Dialog != nullptr) DestroyWindow(Dialog);
}

STDMETHODIMP QuorMKVSettingsPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP QuorMKVSettingsPage::SetPageSite(IPropertyPageSite* site) {
    Site = ComPtr<IPropertyPageSite>(site);
    return S_OK;
}

STDMETHODIMP QuorMKVSettingsPage::SetObjects(ULONG count, IUnknown** objects) {
    // The old interfaces go first: after a failed call, or one with a count of 0, the page has no
    // object and Activate refuses to run.
    Settings.Reset();
    Streams.Reset();
    if (count == 0) return S_OK;
    if (objects == nullptr) return E_POINTER;
    for (ULONG index = 0; index < count; ++index) {
        if (objects[index] == nullptr ||
            FAILED(objects[index]->QueryInterface(IID_IMKVSettings, reinterpret_cast<void**>(Settings.GetAddressOf()))))
            continue;
        // The result is not needed: without IAMStreamSelect the page still works, with an empty
        // streams list.
        objects[index]->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(Streams.GetAddressOf()));
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP QuorMKVSettingsPage::GetPageInfo(PROPPAGEINFO* info) {
    if (info == nullptr) return E_POINTER;
    const size_t titleBytes = sizeof kPageTitle;
    // The caller frees the title with CoTaskMemFree, so it has to come from the COM allocator.
    // titleBytes counts the terminator, as sizeof an array does.
    auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc(titleBytes));
    if (title == nullptr) return E_OUTOFMEMORY;
    CopyMemory(title, kPageTitle, titleBytes);
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    // The dialog's size in pixels as its font makes it: measured on a hidden copy.
    info->size = {0, 0};
    // The null dialog procedure keeps this copy apart from the page: no pointer is stored and no
    // control is filled. If it cannot be created, the size stays 0 by 0 and the call still
    // succeeds.
    HWND measured = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_QUOR_SETTINGS_PAGE), GetDesktopWindow(), nullptr, 0);
    if (measured != nullptr) {
        RECT rect = {};
        GetWindowRect(measured, &rect);
        info->size = {rect.right - rect.left, rect.bottom - rect.top};
        DestroyWindow(measured);
    }
    return S_OK;
}

STDMETHODIMP QuorMKVSettingsPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (!Settings) return E_UNEXPECTED;
    if (Dialog != nullptr) return E_UNEXPECTED;
    Dialog = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_QUOR_SETTINGS_PAGE), parent, DialogProc,
                                reinterpret_cast<LPARAM>(this));
    if (Dialog == nullptr) return E_FAIL;
    Filling = true;
    HWND modes = GetDlgItem(Dialog, IDC_QUOR_SUBTITLE_MODE);
    // An item's position serves as the mode's value in FillSettings and ReadControls, so the items
    // must keep the order of kModeNames.
    for (const wchar_t* name : kModeNames) SendMessageW(modes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    Filling = false;
    FillStreams();
    // Reads the filter's settings anew and clears Dirty, so edits not applied before a Deactivate
    // are gone when the page is activated again.
    FillSettings();
    if (rect != nullptr) Move(rect);
    return S_OK;
}

STDMETHODIMP QuorMKVSettingsPage::Deactivate() {
    if (Dialog == nullptr) return E_UNEXPECTED;
    DestroyWindow(Dialog);
    Dialog = nullptr;
    return S_OK;
}

STDMETHODIMP QuorMKVSettingsPage::Show(UINT command) {
    if (Dialog == nullptr) return E_UNEXPECTED;
    ShowWindow(Dialog, static_cast<int>(command));
    return S_OK;
}

STDMETHODIMP QuorMKVSettingsPage::Move(LPCRECT rect) {
    if (rect == nullptr) return E_POINTER;
    if (Dialog == nullptr) return E_UNEXPECTED;
    MoveWindow(Dialog, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP QuorMKVSettingsPage::IsPageDirty() { return Dirty ? S_OK : S_FALSE; }

// Works in the order check, store, hand over. A bad list stops it before anything is written, and
// a registry failure stops it before the filter is told; in both cases Dirty stays set, so Apply
// can be tried again.
STDMETHODIMP QuorMKVSettingsPage::Apply() {
    if (!Dirty) return S_OK;
    if (Dialog == nullptr || !Settings) return E_UNEXPECTED;
    TrackPreferences preferences;
    std::wstring problem;
    if (!ReadControls(&preferences, &problem)) {
        SetDlgItemTextW(Dialog, IDC_QUOR_HINT, problem.c_str());
        return E_INVALIDARG;
    }
    const HRESULT stored = RegistrySettings::Write(preferences);
    if (FAILED(stored)) return stored;
    // This filter's next file, whatever it was told before; other instances read the registry.
    const std::string audio = TrackPreferences::FormatLanguageList(preferences.AudioLanguages);
    const std::string subtitles = TrackPreferences::FormatLanguageList(preferences.SubtitleLanguages);
    Settings->SetAudioLanguages(audio.c_str());
    Settings->SetSubtitleLanguages(subtitles.c_str());
    Settings->SetSubtitleMode(static_cast<int32_t>(preferences.Subtitles));
    Settings->SetOpenWebM(preferences.OpenWebM ? 1 : 0);
    SetDlgItemTextW(Dialog, IDC_QUOR_HINT, kDefaultHint);
    Dirty = false;
    return S_OK;
}

STDMETHODIMP QuorMKVSettingsPage::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP QuorMKVSettingsPage::TranslateAccelerator(MSG* message) {
    if (message == nullptr) return E_POINTER;
    // Tab, the arrows and the mnemonics move between the page's controls.
    return Dialog != nullptr && IsDialogMessageW(Dialog, message) ? S_OK : S_FALSE;
}

// CreateDialogParamW passes the page as lParam of WM_INITDIALOG, and it is kept in the window's
// user data for later messages. Messages that arrive earlier, such as WM_SETFONT, find null there
// and get the default handling.
INT_PTR CALLBACK QuorMKVSettingsPage::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        return TRUE;
    }
    auto* page = reinterpret_cast<QuorMKVSettingsPage*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    if (page != nullptr && message == WM_COMMAND) {
        page->OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

void QuorMKVSettingsPage::OnCommand(WORD control, WORD notification) {
    // Setting an edit control's text sends EN_CHANGE before the call returns, so without this test
    // filling the page would mark it dirty.
    if (Filling) return;
    switch (control) {
    case IDC_QUOR_STREAMS:
        if (notification == LBN_SELCHANGE && Streams) {
            HWND list = GetDlgItem(Dialog, IDC_QUOR_STREAMS);
            const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
            if (selected != LB_ERR) {
                // As a player's stream menu: at once, and a stream that cannot play stays as it was.
                Streams->Enable(static_cast<LONG>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0)),
                                AMSTREAMSELECTENABLE_ENABLE);
                // The list is read again instead of patched, since enabling one stream can change
                // the flags of others, and a refused choice must show the old state.
                FillStreams();
                // The rebuild cleared the selection, so the same row is chosen again. LB_SETCURSEL
                // sends no LBN_SELCHANGE, so this does not come back here.
                SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
            }
        }
        break;
    case IDC_QUOR_AUDIO_LANGUAGES:
    case IDC_QUOR_SUBTITLE_LANGUAGES:
        if (notification == EN_CHANGE) SetDirty();
        break;
    case IDC_QUOR_SUBTITLE_MODE:
        if (notification == CBN_SELCHANGE) SetDirty();
        break;
    case IDC_QUOR_OPEN_WEBM:
        if (notification == BN_CLICKED) SetDirty();
        break;
    default:
        break;
    }
}

// Dirty is set before the site is told, so a site that asks IsPageDirty from within OnStatusChange
// gets S_OK. Without a site the flag alone records the change.
void QuorMKVSettingsPage::SetDirty() {
    Dirty = true;
    if (Site) Site->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

void QuorMKVSettingsPage::FillStreams() {
    HWND list = GetDlgItem(Dialog, IDC_QUOR_STREAMS);
    Filling = true;
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    DWORD count = 0;
    if (Streams && SUCCEEDED(Streams->Count(&count))) {
        for (DWORD index = 0; index < count; ++index) {
            DWORD flags = 0, group = 0;
            WCHAR* name = nullptr;
            // A stream whose Info fails is skipped, so rows and stream indexes can differ: if
            // stream 1 of 0 to 2 fails, row 1 shows stream 2. That is why each row carries its
            // index as item data.
            if (FAILED(Streams->Info(static_cast<LONG>(index), nullptr, &flags, nullptr, &group, &name, nullptr, nullptr)))
                continue;
            std::wstring text = group < kGroupCount ? kGroupNames[group] : L"Other";
            text += L": ";
            if (name != nullptr) text += name;
            if (flags & AMSTREAMSELECTINFO_ENABLED) text += kPlayingMark;
            // Info allocates the name for its caller. It has been copied into text by now, and
            // CoTaskMemFree accepts null.
            CoTaskMemFree(name);
            const LRESULT item = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            // LB_ERR and LB_ERRSPACE are negative; a row that was not added gets no data.
            if (item >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(index));
        }
    }
    Filling = false;
}

// Needs both Dialog and Settings, which Activate has checked or made by then. The values come from
// the filter, not the registry, so the page shows what this instance holds.
void QuorMKVSettingsPage::FillSettings() {
    Filling = true;
    char list[kListCapacity] = {};
    if (SUCCEEDED(Settings->GetAudioLanguages(list, kListCapacity)))
        SetDlgItemTextW(Dialog, IDC_QUOR_AUDIO_LANGUAGES, Widen(list).c_str());
    if (SUCCEEDED(Settings->GetSubtitleLanguages(list, kListCapacity)))
        SetDlgItemTextW(Dialog, IDC_QUOR_SUBTITLE_LANGUAGES, Widen(list).c_str());
    // Preset so that a failed read selects the file's choice; the value is used directly as the
    // combo box's row.
    int32_t mode = MKV_SUBTITLE_MODE_FILE;
    Settings->GetSubtitleMode(&mode);
    SendDlgItemMessageW(Dialog, IDC_QUOR_SUBTITLE_MODE, CB_SETCURSEL, static_cast<WPARAM>(mode), 0);
    int32_t webm = 0;
    Settings->GetOpenWebM(&webm);
    CheckDlgButton(Dialog, IDC_QUOR_OPEN_WEBM, webm != 0 ? BST_CHECKED : BST_UNCHECKED);
    Filling = false;
    // Comes last, since a freshly filled page matches the filter and has nothing to apply.
    Dirty = false;
}

// Parses each list straight into *preferences, so after false it may be partly filled; Apply
// passes a local object and drops it. The first bad list names itself in *problem, and later
// controls are not read.
bool QuorMKVSettingsPage::ReadControls(TrackPreferences* preferences, std::wstring* problem) const {
    const struct {
        int Control;
        const wchar_t* Label;
        std::vector<std::string>* Languages;
    } lists[] = {{IDC_QUOR_AUDIO_LANGUAGES, L"Audio languages", &preferences->AudioLanguages},
                 {IDC_QUOR_SUBTITLE_LANGUAGES, L"Subtitle languages", &preferences->SubtitleLanguages}};
    for (const auto& field : lists) {
        std::string text;
        if (!ControlText(GetDlgItem(Dialog, field.Control), &text) ||
            !TrackPreferences::ParseLanguageList(text, field.Languages)) {
            *problem = std::wstring(field.Label) + L": not a comma-separated list of language codes.";
            return false;
        }
    }
    const LRESULT mode = SendDlgItemMessageW(Dialog, IDC_QUOR_SUBTITLE_MODE, CB_GETCURSEL, 0, 0);
    // With no row selected the combo box answers CB_ERR, which matches neither test and so becomes
    // the file's choice.
    preferences->Subtitles = mode == MKV_SUBTITLE_MODE_FORCED     ? SubtitleMode::Forced
                             : mode == MKV_SUBTITLE_MODE_LANGUAGE ? SubtitleMode::Language
                                                                  : SubtitleMode::File;
    preferences->OpenWebM = IsDlgButtonChecked(Dialog, IDC_QUOR_OPEN_WEBM) == BST_CHECKED;
    return true;
}
