#pragma once
// The files attached to a Matroska file, as quor-mkv sees them through the
// splitter's IMKVAttachments: listed by `info`, written by `extract` to
// DIR/attachments/ under names that are safe on every system.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DirectShowSdk.h"

namespace QuorTool {

// Every attachment: index, name, media type, description (when it has one),
// size, UID, and for fonts whether they are handed to the renderers and
// why not. An empty array when the splitter lists none.
nlohmann::ordered_json DescribeAttachments(IBaseFilter* splitter);
// The text form, a line an attachment under "attachments"; nothing when there are none.
void PrintAttachments(const nlohmann::ordered_json& attachments);

// A file name made of a stored FileName (UTF-8) that stays inside the
// directory it is written to and that Windows accepts: path separators,
// the characters Windows forbids in names (< > : " | ? * and controls) and
// trailing dots and spaces become "_"; a reserved device name (CON, PRN,
// AUX, NUL, COM0 to COM9, LPT0 to LPT9, COM and LPT with a superscript
// 1, 2 or 3, with any extension) gets a "_"
// before it; a name that is empty or only dots becomes
// "attachment-INDEX" (INDEX counted from 1); long names are cut to 200
// bytes, not inside a UTF-8 character.
std::string SafeAttachmentName(const std::string& storedName, size_t index);
// The safe names of all attachments, in order, each unique regardless of
// case (as Windows compares names): a repeat becomes "NAME (2).EXT", ...
std::vector<std::string> UniqueAttachmentNames(const std::vector<std::string>& storedNames);

// Writes each attachment of the splitter to `directory` (made when missing)
// under its unique safe name, and prints a line for each. False with
// *problem set at the first that cannot be read or written.
bool WriteAttachments(IBaseFilter* splitter, const std::string& directory, std::string* problem);

}  // namespace QuorTool
