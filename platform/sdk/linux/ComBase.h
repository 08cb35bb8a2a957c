#pragma once
// IUnknown and the COM task allocator.

#include <cstdlib>

#include "WinError.h"

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;

protected:
    ~IUnknown() = default;  // released through Release, never deleted directly
};

inline LPVOID CoTaskMemAlloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }
inline void CoTaskMemFree(LPVOID block) { std::free(block); }
