#pragma once
// Runs the built quor-mkv as a separate process, as a user or a script
// would, and collects its exit status and both output streams. Every run is
// bounded: a process still running at the deadline is killed and the run
// reports it, so a hanging tool fails its test instead of stopping the suite.

#include <string>
#include <vector>

namespace QuorTest {

struct ToolRun {
    int ExitStatus = -1;  // -1 when it did not exit normally
    bool TimedOut = false;
    std::string Stdout;
    std::string Stderr;
};

// Sanitizer reports exit with these codes, never the tool's own 0, 1 or 2.
constexpr int kSanitizerExitStatus = 86;

ToolRun RunQuorMkv(const std::vector<std::string>& arguments, int timeoutSeconds = 300);

// A path in the build tree named after the process (runs side by side never share one).
std::string ScratchPath(const std::string& name);

// The real-muxer test file of that name.
std::string MediaPath(const std::string& name);

}  // namespace QuorTest
