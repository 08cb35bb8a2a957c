#pragma once
// The filter's answer to the parser's questions about linked segments: the
// open file's folder searched (SegmentFolder) when a link asks, and the
// file holding a segment opened read-only (CLinkedFileReader) with a byte
// source over it for the parser's demultiplexer; the input pin reads the
// segment's pieces through the same reader. Lives with the parser of one
// connection and outlives it.

#include <memory>
#include <string>
#include <vector>

#include "CSegmentSource.h"
#include "MSInputStream.h"
#include "SegmentFolder.h"

class LinkedSegmentFiles final : public CSegmentSource {
public:
    // `openFile`: the open file's path (SourceFileName); empty: nothing is found.
    explicit LinkedSegmentFiles(LPCWSTR openFile);
    ~LinkedSegmentFiles();
    LinkedSegmentFiles(const LinkedSegmentFiles&) = delete;
    LinkedSegmentFiles& operator=(const LinkedSegmentFiles&) = delete;

    bool FindSegment(const std::string& uuid, Facts* facts) override;
    QuorMP::InputStream* OpenSegment(const std::string& uuid) override;
    IAsyncReader* ReaderOf(const std::string& uuid) override;

private:
    struct Opened {
        std::string Uuid;
        std::basic_string<WCHAR> Path;
        IAsyncReader* Reader = nullptr;  // one reference
        std::unique_ptr<MSInputStream> Stream;
    };

    Opened* Find(const std::string& uuid);

    SegmentFolder Folder;
    // Made on the connecting thread (Init) and by a later edition's choice;
    // entries are never removed while the parser lives.
    CCritSec FilesLock;
    std::vector<std::unique_ptr<Opened>> Files;
};
