/*
 * Writes the tool's problem lines to stderr and formats result codes as eight hexadecimal digits,
 * padded with zeros.
 */
#include "ToolReport.h"

#include <cstdio>

namespace QuorTool {

void ReportProblem(const std::string& path, const std::string& problem) {
    std::fprintf(stderr, "quor-mkv: %s: %s\n", path.c_str(), problem.c_str());
    std::fflush(stderr);
}

std::string HexCode(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace QuorTool
