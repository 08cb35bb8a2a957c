#pragma once
// The identifiers of the SDK vocabulary beside the values Microsoft
// documents for them. GUIDs are link-time data on the Windows face, so this
// is checked at run time: the same table by the Linux tests and by the
// Windows build's tests.

#include <cstddef>
#include <string>

#include "DirectShowSdk.h"

struct SdkGuidCheck {
    const char* Name;
    const GUID* Value;       // the face's own definition
    const char* Documented;  // registry form without braces, upper-case hex
    // The SDK's second name for another entry's value (mmreg.h's
    // KSDATAFORMAT_SUBTYPE_PCM is uuids.h's MEDIASUBTYPE_PCM); null for none.
    const char* AliasOf = nullptr;
};

extern const SdkGuidCheck SdkGuidChecks[];
extern const size_t SdkGuidCheckCount;

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper-case, as the table writes them.
std::string FormatGuid(const GUID& guid);
