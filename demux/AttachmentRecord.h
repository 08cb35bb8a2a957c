#pragma once
// One AttachedFile of the file's Attachments: what it is called and where its
// data lie. The data themselves are read only when someone asks for them.

#include <cstdint>
#include <string>

struct AttachmentRecord {
    std::string FileName;     // UTF-8, as stored; empty when absent
    std::string MediaType;    // FileMediaType ("font/ttf"), as stored
    std::string Description;  // FileDescription, UTF-8
    uint64_t Uid = 0;         // FileUID; 0 when absent
    uint64_t DataPosition = 0;  // file offset of FileData's first byte
    uint64_t DataSize = 0;      // FileData's bytes
    bool HasData = false;       // a FileData element was found
};
