#pragma once
// An InputStream over a file on disk, for the tools and the tests.

#include <cstdio>
#include <string>

#include "InputStream.h"

namespace QuorMP {

class FileInputStream : public InputStream {
public:
    explicit FileInputStream(const std::string& path);
    ~FileInputStream() override;
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    bool IsOpen() const { return File != nullptr; }

    uint32_t Read(void* destination, uint32_t count) override;
    int64_t Seek(int64_t position) override;
    int64_t GetLength() override { return Length; }
    // The path, taken as UTF-8, in UTF-16.
    void GetSourceName(char16_t* destination) override;

private:
    std::FILE* File = nullptr;
    int64_t Length = 0;
    std::string Path;
};

}  // namespace QuorMP
