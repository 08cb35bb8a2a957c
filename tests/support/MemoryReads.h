#pragma once
// What the tests' IAsyncReader stand-ins share: agreeing to the reader's
// preferred allocator as a file source does, and reads of a byte range
// from memory. Header-only: the support library itself knows no SDK.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DirectShowSdk.h"

namespace QuorTest {

// IAsyncReader::RequestAllocator taking the preferred allocator with the
// requested properties, alignment raised to at least one byte.
inline HRESULT AgreePreferredAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                       IMemAllocator** actual) {
    if (preferred == nullptr || properties == nullptr || actual == nullptr) return E_POINTER;
    ALLOCATOR_PROPERTIES request = *properties;
    if (request.cbAlign < 1) request.cbAlign = 1;
    ALLOCATOR_PROPERTIES agreed = {};
    HRESULT hr = preferred->SetProperties(&request, &agreed);
    if (FAILED(hr)) return hr;
    preferred->AddRef();
    *actual = preferred;
    return S_OK;
}

// Copies what exists of [position, position + length) of `data`; the count copied.
inline LONG ReadFromMemory(const std::vector<uint8_t>& data, LONGLONG position, LONG length, BYTE* buffer) {
    const LONGLONG size = static_cast<LONGLONG>(data.size());
    const LONG available = position >= 0 && position < size ? static_cast<LONG>(std::min<LONGLONG>(length, size - position)) : 0;
    if (available > 0) std::memcpy(buffer, data.data() + position, static_cast<size_t>(available));
    return available;
}

}  // namespace QuorTest
