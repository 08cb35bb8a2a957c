#pragma once
// Files named by UTF-8 paths on both faces: the tool takes its arguments as
// UTF-8 (on Windows converted from the wide command line), and Windows opens
// such names only through its wide calls.

#include <cstdint>
#include <cstdio>
#include <string>

namespace QuorTool {

// std::fopen of a UTF-8 path; null with errno set on failure.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Why the file cannot be read, in plain words ("No such file or
// directory", "it is a directory"); empty when it opens for reading.
std::string ReadProblem(const std::string& path);

// The file's length in bytes; -1 when it cannot be read.
int64_t FileLength(const std::string& path);

// Creates the directory and its parents; false with `problem` set.
bool MakeDirectory(const std::string& path, std::string* problem);

// `directory` and `name` joined with the face's separator.
std::string JoinPath(const std::string& directory, const std::string& name);

// Whether stderr is a terminal (the progress bar's condition).
bool StderrIsTerminal();

}  // namespace QuorTool
