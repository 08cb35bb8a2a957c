/*
 * Starts the tool as a child process, waits for it with a deadline and returns what it wrote.
 * RunQuorMkv sends both output streams to scratch files, polls for the exit, and reads and deletes
 * the files once the child is gone. The child gets a changed copy of the environment, so a
 * sanitizer report shows as an exit status of its own.
 */
#include "ToolProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace QuorTest {

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The parent's environment with the sanitizers' exit codes moved off the
// tool's own, so that a report can never pass for an expected status.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> variables;
    const std::string code = std::to_string(kSanitizerExitStatus);
    const char* names[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        bool sanitizer = false;
        // A match at position 0 means the entry starts with "NAME=". Such entries are dropped here
        // and added again below, so no variable appears twice.
        for (const char* name : names) sanitizer = sanitizer || variable.rfind(std::string(name) + "=", 0) == 0;
        if (!sanitizer) variables.push_back(variable);
    }
    for (const char* name : names) {
        const char* existing = std::getenv(name);
        std::string value = existing != nullptr ? std::string(existing) + ":" : std::string();
        // The code goes after the caller's settings so that it wins over an exitcode among them:
        // "detect_leaks=0" becomes "detect_leaks=0:exitcode=86".
        variables.push_back(std::string(name) + "=" + value + "exitcode=" + code);
    }
    return variables;
}

}  // namespace

std::string ScratchPath(const std::string& name) {
    return std::string(QUOR_TEST_SCRATCH_DIR) + "/" + std::to_string(static_cast<long>(getpid())) + "-" + name;
}

std::string MediaPath(const std::string& name) { return std::string(QUOR_MEDIA_DIR) + "/" + name; }

ToolRun RunQuorMkv(const std::vector<std::string>& arguments, int timeoutSeconds) {
    static int runNumber = 0;
    const std::string stem = ScratchPath("run" + std::to_string(++runNumber));
    const std::string outPath = stem + ".stdout";
    const std::string errPath = stem + ".stderr";

    std::vector<std::string> argvText = {QUOR_MKV_PATH};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argvText, which must not change or go away before posix_spawn has
    // returned. The same holds for environmentText below.
    for (std::string& argument : argvText) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentText = ChildEnvironment();
    std::vector<char*> environment;
    for (std::string& variable : environmentText) environment.push_back(variable.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // With files in place of pipes the child cannot block on a full pipe while the parent is
    // merely waiting.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    ToolRun run;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed start leaves ExitStatus at -1 and TimedOut false, so the reason is found in Stderr.
    if (spawned != 0) {
        run.Stderr = "cannot start " + argvText[0];
        return run;
    }

    // The watchdog: poll for the exit until the deadline, then kill.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child still runs, which leads on to the deadline check.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            // This wait blocks until the killed child is reaped, so no zombie stays behind.
            waitpid(child, &status, 0);
            run.TimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal has no exit status, so the -1 stays.
    if (!run.TimedOut && WIFEXITED(status)) run.ExitStatus = WEXITSTATUS(status);
    // Even a run that timed out returns what it had written so far.
    run.Stdout = ReadWhole(outPath);
    run.Stderr = ReadWhole(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

}  // namespace QuorTest
