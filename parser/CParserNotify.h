#pragma once
// What the parser calls on the filter to get an output stream.

#include <cstdint>

#include "CStreamNotify.h"

class CParserNotify {
public:
    // Creates an output pin named `name` whose allocator holds `bufferCount`
    // buffers of `bufferSize` bytes and stores its stream through `stream`.
    // On failure returns an error and leaves *stream untouched; the parser
    // looks only at the pointer.
    virtual HRESULT CreateStream(LPCWSTR name, int32_t bufferSize, int32_t bufferCount, CStreamNotify** stream) = 0;

protected:
    ~CParserNotify() = default;
};
