#include "FilterTemplates.h"

#include "QuorMKVSplitter.h"
#include "../include/QuorMediaTypes.h"
#ifdef _WIN32
#include "QuorMKVSettingsPage.h"
#endif

// A byte stream of any kind, and the Matroska subtype the registered file
// types give the system's file source (appended: the first two keep their places).
const AMOVIESETUP_MEDIATYPE g_InputPinTypes[] = {
    {&MEDIATYPE_Stream, &GUID_NULL}, {&GUID_NULL, &GUID_NULL}, {&MEDIATYPE_Stream, &MEDIASUBTYPE_QuorMatroska}};
const UINT g_InputPinTypeCount = sizeof(g_InputPinTypes) / sizeof(g_InputPinTypes[0]);

namespace {

const AMOVIESETUP_MEDIATYPE kAudioOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload}};
const AMOVIESETUP_MEDIATYPE kVideoOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}};

// Describes the filter to the registry only: the output pins that exist at
// run time depend on the file.
const AMOVIESETUP_PIN kSetupPins[] = {
    {const_cast<LPWSTR>(QUOR_WIDE("Input")), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL,
     const_cast<LPWSTR>(QUOR_WIDE("Output")), sizeof(g_InputPinTypes) / sizeof(g_InputPinTypes[0]), g_InputPinTypes},
    {const_cast<LPWSTR>(QUOR_WIDE("Audio Output")), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL,
     const_cast<LPWSTR>(QUOR_WIDE("Input")), 1, kAudioOutputTypes},
    {const_cast<LPWSTR>(QUOR_WIDE("Video Output")), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL,
     const_cast<LPWSTR>(QUOR_WIDE("Input")), 1, kVideoOutputTypes},
};

}  // namespace

// Left non-const because registration replaces the merit in place. The pin count follows
// kSetupPins, now 3.
AMOVIESETUP_FILTER g_SplitterSetup = {&CLSID_QuorMKVSplitter, kQuorMKVSplitterName, kDefaultMerit,
                                      sizeof(kSetupPins) / sizeof(kSetupPins[0]), kSetupPins};

CFactoryTemplate g_Templates[] = {
    {kQuorMKVSplitterName, &CLSID_QuorMKVSplitter, QuorMKVSplitter::CreateInstance, nullptr, &g_SplitterSetup},
#ifdef _WIN32
    // Registered and unregistered with the DLL; no filter of its own.
    {kQuorMKVSettingsPageName, &CLSID_QuorMKVSettingsPage, QuorMKVSettingsPage::CreateInstance, nullptr, nullptr},
#endif
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
