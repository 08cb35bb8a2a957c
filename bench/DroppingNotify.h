#pragma once
// The parser's notify for benchmarks: every stream it asks for is a
// DroppingStream, owned here.

#include <memory>
#include <vector>

#include "CParserNotify.h"
#include "DroppingStream.h"

class DroppingNotify : public CParserNotify {
public:
    std::vector<std::unique_ptr<DroppingStream>> Streams;
    HRESULT CreateStream(LPCWSTR, int32_t, int32_t, CStreamNotify** stream) override {
        Streams.push_back(std::make_unique<DroppingStream>());
        *stream = Streams.back().get();
        return S_OK;
    }
};
