#pragma once
// The automation strings COM interfaces hand out: a BSTR points at UTF-16
// units that a 32-bit byte count precedes and a zero follows, allocated and
// freed only through these functions.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "WinTypes.h"

namespace QuorBstr {
using Length = uint32_t;  // the byte count before the text
}

// A BSTR holding `length` units of `text` (none: zeros); null when out of memory.
inline BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    auto* block = static_cast<uint8_t*>(std::malloc(sizeof(QuorBstr::Length) + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    const auto byteCount = static_cast<QuorBstr::Length>(bytes);
    std::memcpy(block, &byteCount, sizeof byteCount);
    auto* string = reinterpret_cast<BSTR>(block + sizeof(QuorBstr::Length));
    if (text != nullptr) {
        std::memcpy(string, text, bytes);
    } else {
        std::memset(string, 0, bytes);
    }
    string[length] = 0;
    return string;
}

inline BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    UINT length = 0;
    while (text[length] != 0) ++length;
    return SysAllocStringLen(text, length);
}

inline UINT SysStringLen(BSTR string) {
    if (string == nullptr) return 0;
    QuorBstr::Length bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const uint8_t*>(string) - sizeof bytes, sizeof bytes);
    return bytes / sizeof(OLECHAR);
}

inline void SysFreeString(BSTR string) {
    if (string != nullptr) std::free(reinterpret_cast<uint8_t*>(string) - sizeof(QuorBstr::Length));
}
