#pragma once
// The byte source the parser reads the file header through while the input
// pin connects: synchronous reads of the upstream filter's IAsyncReader.
// Used on the connecting thread only, before the reader thread exists.

#include <cstdint>

#include "DirectShowSdk.h"
#include "InputStream.h"

class MSInputStream : public QuorMP::InputStream {
public:
    // `reader`: the reader of the input pin's pull connection. The stream
    // holds no reference on it (only for the length of each call), so it
    // must be deleted before that connection breaks; nullptr gives a stream
    // that reads nothing. The reader's available length is taken now and
    // bounds every Read; 0 (unknown, or the reader could not tell) bounds
    // nothing. `sourceName`: the upstream filter's file name, copied;
    // nullptr for none. A name of MAX_PATH units or more is cut to fit with
    // its terminator.
    MSInputStream(IAsyncReader* reader, LPCWSTR sourceName);
    ~MSInputStream() override = default;
    MSInputStream(const MSInputStream&) = delete;
    MSInputStream& operator=(const MSInputStream&) = delete;

    // One SyncRead of the requested range at the current position, cut only
    // at the length taken at construction and at what one SyncRead can ask
    // for. Returns the count read, or 0 (position unchanged) when nothing is
    // left, the position is negative, or the reader delivers less than
    // asked or fails: a partial read is never reported.
    uint32_t Read(void* destination, uint32_t count) override;

    // Only sets the position; returns 0.
    int64_t Seek(int64_t position) override;

    // The reader's available length, asked anew; 0 when it fails or is
    // negative.
    int64_t GetLength() override;

    // The name given at construction, zero-terminated; at most MAX_PATH
    // units including the terminator. Nothing is written to nullptr.
    void GetSourceName(char16_t* destination) override;

    int64_t GetPosition() const { return Position; }

private:
    // The available length reported by the reader, 0 when unknown.
    static int64_t AvailableLength(IAsyncReader* reader);

    IAsyncReader* Reader;
    int64_t Position = 0;  // where the next Read starts, in bytes
    int64_t Length = 0;    // the available length at construction; 0 = unknown
    char16_t SourceName[MAX_PATH];
};
