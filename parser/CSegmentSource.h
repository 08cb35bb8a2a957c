#pragma once
// What the parser asks of the filter for the segments a file links to, by
// SegmentUUID: the filter looks for them among the Matroska files of the
// open file's folder (their headers only) and opens the file that holds
// one, read-only; the parser never opens a file itself. Called on the
// connecting thread (Init) and on the reader thread (a piece's start).

#include <cstdint>
#include <string>

#include "DirectShowSdk.h"
#include "InputStream.h"

class CSegmentSource {
public:
    struct Facts {
        std::string PrevUuid;  // 16 bytes each; empty when absent
        std::string NextUuid;
        int64_t DurationNs = 0;  // the Info's Duration; 0 when absent
        uint64_t BytesProbed = 0;
        std::u16string Path;   // the file's path, for showing
    };
    // The folder's file whose Segment has that SegmentUUID. False when none
    // has it (or the folder cannot be listed).
    virtual bool FindSegment(const std::string& uuid, Facts* facts) = 0;
    // A byte source over the file holding the segment (found before), open
    // until the filter drops its parser; null when it cannot be opened.
    virtual QuorMP::InputStream* OpenSegment(const std::string& uuid) = 0;
    // The reader the input pin reads that segment's data with once it is
    // open; null for an empty uuid (the open file's own reader) or one not
    // opened.
    virtual IAsyncReader* ReaderOf(const std::string& uuid) = 0;

protected:
    ~CSegmentSource() = default;
};
