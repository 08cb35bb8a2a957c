#pragma once
// An output stream for benchmarks: counts the frames and bytes it is handed
// and keeps nothing.

#include <cstdint>

#include "CStreamNotify.h"

class DroppingStream : public CStreamNotify {
public:
    int64_t Frames = 0;
    int64_t Bytes = 0;
    HRESULT DeliverFrame(int32_t, const BYTE*, REFERENCE_TIME, REFERENCE_TIME, BOOL, BOOL, int32_t size) override {
        ++Frames;
        Bytes += size;
        return S_OK;
    }
    HRESULT AddMediaType(CMediaType*) override { return S_OK; }
    HRESULT Flush() override { return S_OK; }
    void MarkDiscontinuity() override {}
    void SetPrerollBefore(REFERENCE_TIME) override {}
    HRESULT GetCurrentMediaType(AM_MEDIA_TYPE* type) override {
        *type = AM_MEDIA_TYPE();
        return S_OK;
    }
    HRESULT ChangeMediaType(CMediaType*) override { return S_OK; }
};
