#pragma once
// The options of DllInstall, as `regsvr32 /i:"OPTIONS"` passes them:
// comma-separated, each at most once, letters in any case, spaces around an
// option ignored:
//   merit=do-not-use|unlikely|normal|preferred|0xHEX  the filter's merit
//   types   the Matroska file types (byte pattern and extensions)
//   webm    .webm too, with the WebM setting on
// An empty or absent string asks for none of them.

#include "DirectShowSdk.h"

// The merits by their SDK names (MERIT_DO_NOT_USE ... MERIT_PREFERRED).
constexpr DWORD kMeritDoNotUse = 0x00200000;
constexpr DWORD kMeritUnlikely = 0x00400000;
constexpr DWORD kMeritNormal = 0x00600000;
constexpr DWORD kMeritPreferred = 0x00800000;

class InstallOptions {
public:
    // The options of `text`; false, with `options` untouched, for anything
    // else: an unknown or repeated option, an empty one (",,"), a merit
    // name not listed, a hexadecimal merit without "0x" or past 8 digits.
    static bool Parse(LPCWSTR text, InstallOptions* options);

    bool HasMerit = false;
    DWORD Merit = 0;
    bool FileTypes = false;
    bool WebM = false;
};
