#pragma once
// Reads `packets --format tsv` back: checks every line against the dump's
// format (fields, numbers, flags, GUIDs, MD5s) and the grouping of lines by
// pin in pin order, and returns the lines split into fields.

#include <string>
#include <vector>

namespace QuorTest {

struct DumpLine {
    std::string Pin;
    std::string Event;
    std::vector<std::string> Fields;  // every tab-separated field, pin and event included
};

// Empty when the text is a well-formed dump, else the first fault and its line.
std::string ParsePacketDump(const std::string& text, std::vector<DumpLine>* lines);

}  // namespace QuorTest
