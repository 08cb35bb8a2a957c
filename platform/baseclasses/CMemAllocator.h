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
};

// A new standard memory allocator with one reference.
HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);
