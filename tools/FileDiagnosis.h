#pragma once
// Why the splitter refused a file, in plain words. The splitter answers only
// "not accepted" (VFW_E_TYPE_NOT_ACCEPTED) or "nothing to play" (E_FAIL);
// for the first the EBML header's DocType tells a WebM file, another EBML
// document and a file that is not EBML at all apart.

#include <string>

#include "DirectShowSdk.h"

namespace QuorTool {

// What the first bytes of a file say about it.
struct EbmlHeaderProbe {
    bool Empty = false;    // the file holds no bytes
    bool IsEbml = false;   // it begins with the EBML header's ID
    std::string DocType;   // the DocType's value; empty when none was found
};

// Reads the EBML header at the start of `path` (UTF-8). A header cut short
// leaves DocType empty.
EbmlHeaderProbe ProbeEbmlHeader(const std::string& path);

// The reason for a refusal at connection (`result` from the splitter's
// input connection), without the file name: "not a Matroska file", "a WebM
// file, which the splitter does not take", "no playable track ...".
// `webmOpened`: the splitter was told to open WebM files, so a WebM file
// it refused has a header it cannot read.
std::string RefusalReason(const std::string& path, HRESULT result, bool webmOpened = false);

}  // namespace QuorTool
