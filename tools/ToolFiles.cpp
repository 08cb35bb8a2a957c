/*
 * Keeps paths as UTF-8 strings up to the point where the system is called. The filesystem queries
 * take an error_code, so a failed one comes back as a value and not as an exception.
 */
#include "ToolFiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include "TextEncoding.h"
#else
#include <unistd.h>
#endif

namespace QuorTool {

namespace {

std::filesystem::path PathOf(const std::string& path) { return std::filesystem::u8path(path); }

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    const QuorHost::WideText widePath = QuorHost::FromUtf8(path);
    const QuorHost::WideText wideMode = QuorHost::FromUtf8(mode);
    return _wfopen(reinterpret_cast<const wchar_t*>(widePath.c_str()), reinterpret_cast<const wchar_t*>(wideMode.c_str()));
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string ReadProblem(const std::string& path) {
    std::error_code error;
    // Tested before opening because on Linux fopen can open a directory for reading.
    if (std::filesystem::is_directory(PathOf(path), error)) return "it is a directory";
    // Cleared so that a code left by an earlier call is not reported as this one's reason.
    errno = 0;
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) return errno != 0 ? std::strerror(errno) : "it cannot be opened";
    std::fclose(file);
    return std::string();
}

int64_t FileLength(const std::string& path) {
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(PathOf(path), error);
    return error ? -1 : static_cast<int64_t>(length);
}

bool MakeDirectory(const std::string& path, std::string* problem) {
    std::error_code error;
    const std::filesystem::path directory = PathOf(path);
    if (std::filesystem::is_directory(directory, error)) return true;
    std::filesystem::create_directories(directory, error);
    // The error is tested, not the return value, because create_directories also returns false
    // when the directory already exists.
    if (error) {
        *problem = error.message();
        return false;
    }
    return true;
}

// An absolute `name` replaces `directory`, as the path operator does.
std::string JoinPath(const std::string& directory, const std::string& name) {
    return (PathOf(directory) / PathOf(name)).u8string();
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace QuorTool
