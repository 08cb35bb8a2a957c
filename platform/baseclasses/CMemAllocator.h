#pragma once
// The standard memory allocator: one block of count × (size + prefix,
// rounded up to the alignment) bytes, carved into that many samples. The
// block is kept across decommits and freed when the properties change or the
// allocator is destroyed.

#include "CBaseAllocator.h"

class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT* result);
    ~CMemAllocator() override;

    // The factory function for CLSID_MemoryAllocator.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* result);

    // Also VFW_E_BADALIGN unless the alignment is a power of two; the size
    // is rounded up so that size + prefix is a multiple of the alignment.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

protected:
    HRESULT Alloc() override;
    // Keeps the block; samples and memory stay for the next Commit.
    void Free() override;
    // Deletes the samples and the block.
    void ReallyFree();

    LPBYTE m_pBuffer = nullptr;  // aligned start of the block
    void* m_pAllocation = nullptr;  // what was allocated, for freeing
    // Set by an allocator whose whole block is written soon after Commit (a
    // ring): on Linux a block of 2 MiB or more then asks for transparent huge
    // pages, so that its first lap faults in a few large pages instead of
    // thousands of small ones. Elsewhere, and where the kernel declines, the
    // block is as any other.
    bool m_bLargePages = false;
};

// A new standard memory allocator with one reference.
HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);

// A file reader's answer to IAsyncReader::RequestAllocator: `preferred` (with
// a reference) if it takes the properties, else a new standard allocator
// that does; the alignment raised to at least 1 byte, as a file reads at any
// byte. E_POINTER for null properties or result; otherwise the failure of
// the standard allocator when neither takes them. *actual is null on failure.
HRESULT AgreeReaderAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual);
