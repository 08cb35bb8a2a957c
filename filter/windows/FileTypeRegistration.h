#pragma once
// The Matroska file types in the registry, through which the graph manager's
// RenderFile and AddSourceFilter give a Matroska file to the system's File
// Source (Async) with MEDIATYPE_Stream and MEDIASUBTYPE_QuorMatroska:
//   HKCR\Media Type\{MEDIATYPE_Stream}\{MEDIASUBTYPE_QuorMatroska}
//       "0" = "0,4,,1A45DFA3" (the EBML magic), "Source Filter" = CLSID_AsyncReader
//   HKCR\Media Type\Extensions\.mkv (.mka, .mks, .mk3d; .webm)
//       "Source Filter", "Media Type", "Subtype"
// An extension another product had registered is taken over, its values kept
// under HKLM\Software\Quor\Matroska Splitter\Replaced File Types\.EXT, and
// put back by the undo. Undoing touches an extension only while its
// "Subtype" still names ours. Windows only; each process architecture has
// its own view of these keys.

#include "DirectShowSdk.h"

class FileTypeRegistration {
public:
    // The byte pattern and .mkv, .mka, .mks, .mk3d. The first failure's HRESULT.
    static HRESULT RegisterFileTypes();
    // Removes what RegisterFileTypes wrote, where it is still ours; S_OK when
    // there is nothing of ours.
    static HRESULT UnregisterFileTypes();
    // .webm, and the WebM setting on: OpenWebM = 1 (REG_DWORD) under
    // HKLM\Software\Quor\Matroska Splitter.
    static HRESULT RegisterWebM();
    // .webm where still ours, and OpenWebM while it is 1.
    static HRESULT UnregisterWebM();
    // .webm only, where still ours: a DLL unregistered leaves no extension
    // that leads to a type nothing takes, but the setting is the user's.
    static HRESULT UnregisterWebMExtension();
};
