#pragma once
// Names for the media-type GUIDs the splitter offers: major types, subtypes
// and format types, with the file suffix `extract` gives a payload of that
// subtype. GUIDs print as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case.

#include <cstddef>
#include <cstdint>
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

// A code and its name, for the tables of codes the tool names.
struct CodeName {
    uint32_t Code;
    const char* Name;
};
// The name of `code` in the table of `count` entries; `otherwise` when it has none there.
std::string NameOfCode(const CodeName* names, size_t count, uint32_t code, const std::string& otherwise);

// A short lower-case codec name for payload file names ("avc1", "ac3");
// a FourCC subtype gives its FourCC, anything else "bin".
std::string SubtypeSuffix(const GUID& guid);

}  // namespace QuorTool
