#pragma once
// The tool's exit statuses and its one-line problem reports on stderr.

#include <string>

#include "DirectShowSdk.h"

namespace QuorTool {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;  // the file could not be played, or not wholly
constexpr int kExitUsage = 2;  // the command line (CLI11's errors)

// "quor-mkv: FILE: PROBLEM" on stderr.
void ReportProblem(const std::string& path, const std::string& problem);

// "0x80040200".
std::string HexCode(HRESULT result);

}  // namespace QuorTool
