/*
 * Checks a tab-separated dump line by line and stops at the first fault, which it returns as text
 * with the offending line. Each line is split at its tabs, checked against the event its second
 * field names, and only then checked for its pin's place in the order. A line is stored once it
 * has passed all of this, so after a fault the caller's vector still holds the good lines before
 * it.
 */
#include "PacketDump.h"

#include <regex>
#include <sstream>

namespace QuorTest {

namespace {

const char kHeader[] = "#pin\tevent\tstart\tstop\tsize\tsync\tdiscont\tpreroll\tmd5";
const char* const kPinOrder[] = {"Video", "Audio", "~Subtitle"};

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream stream(line);
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    // getline gives no field after a final tab: "a\t" would yield one field instead of two, and
    // the field count would hide the empty last one.
    if (!line.empty() && line.back() == '\t') fields.push_back("");
    return fields;
}

// regex_match must match the whole text, so the patterns need no anchors.
bool Matches(const std::string& text, const char* pattern) { return std::regex_match(text, std::regex(pattern)); }

const char kInteger[] = "-?[0-9]+";
const char kFlag[] = "[01]";
const char kGuid[] = "\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}";

// The fault of one line's fields; empty when they fit its event.
std::string CheckFields(const std::vector<std::string>& fields) {
    // The caller has already made sure that there are at least two fields.
    const std::string& event = fields[1];
    if (event == "sample") {
        if (fields.size() != 9) return "a sample has 9 fields";
        const bool timed = fields[2] != "-";
        // The comparison fails when just one of the two is '-'.
        if (timed != (fields[3] != "-")) return "start and stop are both times or both '-'";
        if (timed && (!Matches(fields[2], kInteger) || !Matches(fields[3], kInteger))) return "times are integers";
        if (!Matches(fields[4], "[0-9]+")) return "the size is a count";
        for (int flag = 5; flag <= 7; ++flag) {
            if (!Matches(fields[static_cast<size_t>(flag)], kFlag)) return "flags are 0 or 1";
        }
        if (!Matches(fields[8], "[0-9a-f]{32}")) return "the MD5 is 32 lower-case hex digits";
        return "";
    }
    if (event == "newsegment") {
        if (fields.size() != 5) return "a newsegment has 5 fields";
        if (!Matches(fields[2], kInteger) || !Matches(fields[3], kInteger)) return "segment times are integers";
        if (!Matches(fields[4], "[0-9.eE+-]+")) return "the rate is a number";
        return "";
    }
    if (event == "mediatype") {
        if (fields.size() != 6) return "a mediatype has 6 fields";
        for (int guid = 2; guid <= 4; ++guid) {
            if (!Matches(fields[static_cast<size_t>(guid)], kGuid)) return "GUIDs are braced upper-case";
        }
        if (!Matches(fields[5], "[0-9]+")) return "the format size is a count";
        return "";
    }
    if (event == "eos") return fields.size() == 2 ? "" : "an eos has 2 fields";
    return "unknown event '" + event + "'";
}

}  // namespace

std::string ParsePacketDump(const std::string& text, std::vector<DumpLine>* lines) {
    lines->clear();
    // getline would accept a last line without its newline, so a dump cut off there has to be
    // caught here.
    if (text.empty() || text.back() != '\n') return "the dump ends with a newline";
    std::istringstream stream(text);
    std::string line;
    if (!std::getline(stream, line) || line != kHeader) return "the first line is the header, got '" + line + "'";
    size_t nextPin = 0;  // index into kPinOrder the next new pin may take from
    std::string currentPin;
    int lineNumber = 1;
    while (std::getline(stream, line)) {
        ++lineNumber;
        const std::string where = " (line " + std::to_string(lineNumber) + ": '" + line + "')";
        std::vector<std::string> fields = SplitTabs(line);
        if (fields.size() < 2) return "a line has a pin and an event" + where;
        const std::string fault = CheckFields(fields);
        if (!fault.empty()) return fault + where;
        if (fields[0] != currentPin) {
            // A new pin's block: it must come later in pin order than every earlier block.
            size_t position = nextPin;
            while (position < 3 && fields[0] != kPinOrder[position]) ++position;
            // The search starts behind the last pin found. After Video, ~Subtitle may follow
            // directly and sets nextPin to 3; an Audio line after that finds nothing and is a
            // fault, as is a pin that returns after another's block.
            if (position == 3) return "pins are grouped, in the order Video, Audio, ~Subtitle" + where;
            nextPin = position + 1;
            currentPin = fields[0];
        }
        lines->push_back({fields[0], fields[1], fields});
    }
    return "";
}

}  // namespace QuorTest
