#pragma once
// A file opened for reading only, through the face's own file API (CreateFileW
// and ReadFile on Windows, open and pread on Linux), read at any position from
// any thread: reads are positional, so that they share no file position. Only
// a regular file opens: a folder, a pipe or a device (a FIFO would block its
// opener, CON.mkv is the console) is refused. Others may go on writing,
// renaming or deleting the file while it is open.

#include <filesystem>

#include "DirectShowSdk.h"

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();  // closes the file
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens `path` and takes its length; false (and closed) when it does not
    // exist, cannot be opened, is not a regular file, or is already open.
    bool Open(const std::filesystem::path& path) noexcept;
    bool IsOpen() const;
    // The length taken at Open; 0 while closed.
    LONGLONG Length() const { return FileLength; }

    // Reads up to `length` bytes at `position` into `buffer`; the count read,
    // less than `length` only at the end of the file as Length gives it (or
    // before, where the file has shrunk since), 0 at or beyond it. -1 when
    // the file is not open, an argument is negative, `buffer` is null for a
    // length above 0, or the system fails the read.
    LONG ReadAt(LONGLONG position, LONG length, BYTE* buffer) const noexcept;

private:
    // The face's read of a range inside Length, until it is read or the file ends.
    LONG ReadFromFile(LONGLONG position, LONG length, BYTE* buffer) const noexcept;

#ifdef _WIN32
    HANDLE File = INVALID_HANDLE_VALUE;
#else
    int File = -1;
#endif
    LONGLONG FileLength = 0;
};
