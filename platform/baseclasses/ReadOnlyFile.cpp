#include "ReadOnlyFile.h"

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

ReadOnlyFile::~ReadOnlyFile() {
    if (File != INVALID_HANDLE_VALUE) {
        CloseHandle(File);
    }
}

bool ReadOnlyFile::IsOpen() const { return File != INVALID_HANDLE_VALUE; }

bool ReadOnlyFile::Open(const std::filesystem::path& path) noexcept {
    if (IsOpen()) {
        return false;
    }
    // Sharing everything, so that the file stays the user's to change; a
    // folder does not open without FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER size = {};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        CloseHandle(file);
        return false;
    }
    File = file;
    FileLength = size.QuadPart;
    return true;
}

LONG ReadOnlyFile::ReadFromFile(LONGLONG position, LONG length, BYTE* buffer) const noexcept {
    LONG done = 0;
    while (done < length) {
        // The offset in OVERLAPPED makes a read of a synchronous handle positional.
        const ULONGLONG offset = static_cast<ULONGLONG>(position) + static_cast<ULONGLONG>(done);
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        if (!ReadFile(File, buffer + done, static_cast<DWORD>(length - done), &read, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;  // how a positional read at the end says so
            }
            return -1;
        }
        if (read == 0) {
            break;
        }
        done += static_cast<LONG>(read);
    }
    return done;
}

#else

ReadOnlyFile::~ReadOnlyFile() {
    if (File >= 0) {
        close(File);
    }
}

bool ReadOnlyFile::IsOpen() const { return File >= 0; }

bool ReadOnlyFile::Open(const std::filesystem::path& path) noexcept {
    if (IsOpen()) {
        return false;
    }
    // Without O_NONBLOCK a FIFO would hold the opener until a writer comes;
    // a regular file reads the same either way.
    int file = -1;
    do {
        file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (file < 0 && errno == EINTR);
    if (file < 0) {
        return false;
    }
    struct stat status = {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        close(file);
        return false;
    }
    File = file;
    FileLength = static_cast<LONGLONG>(status.st_size);
    return true;
}

LONG ReadOnlyFile::ReadFromFile(LONGLONG position, LONG length, BYTE* buffer) const noexcept {
    LONG done = 0;
    while (done < length) {
        const ssize_t read = pread(File, buffer + done, static_cast<size_t>(length - done), static_cast<off_t>(position + done));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            return -1;
        }
        if (read == 0) {
            break;  // the end of the file
        }
        done += static_cast<LONG>(read);
    }
    return done;
}

#endif

LONG ReadOnlyFile::ReadAt(LONGLONG position, LONG length, BYTE* buffer) const noexcept {
    if (!IsOpen() || position < 0 || length < 0 || (buffer == nullptr && length > 0)) {
        return -1;
    }
    // The file as it was opened: what it has grown by since is not its length's.
    if (position >= FileLength) {
        return 0;
    }
    if (length > FileLength - position) {
        length = static_cast<LONG>(FileLength - position);
    }
    return ReadFromFile(position, length, buffer);
}
