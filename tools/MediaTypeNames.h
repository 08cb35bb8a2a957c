#pragma once
// Names for the media-type GUIDs the splitter offers: major types, subtypes
// and format types, with the file suffix `extract` gives a payload of that
// subtype. GUIDs print as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case.

#include <string>

#include "DirectShowSdk.h"

namespace QuorTool {

// The braced upper-case form.
std::string GuidText(const GUID& guid);

// The identifier's name ("MEDIATYPE_Video", "FORMAT_MPEG2Video"). A subtype
// outside the table that follows the FourCC pattern is named after its
// FourCC ("FourCC XVID") or wave format tag ("WAVE_FORMAT 0x0161"); any
// other GUID is "unknown".
std::string MajorTypeName(const GUID& guid);
std::string SubtypeName(const GUID& guid);
std::string FormatTypeName(const GUID& guid);

// A short lower-case codec name for payload file names ("avc1", "ac3");
// a FourCC subtype gives its FourCC, anything else "bin".
std::string SubtypeSuffix(const GUID& guid);

}  // namespace QuorTool
