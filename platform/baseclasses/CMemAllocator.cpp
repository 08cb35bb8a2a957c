/*
 * Backs media samples with one heap block. SetProperties pads the buffer size so that consecutive
 * samples keep their alignment; Alloc, under the allocator's lock, then allocates the block and
 * queues one sample per slice on the free list. Free is empty, so samples and block outlive a
 * decommit until Alloc rebuilds them or the destructor runs, both through ReallyFree. Two free
 * functions create such an allocator through COM and settle which allocator a file reader uses.
 */
#include "CMemAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "CAutoLock.h"

namespace {

#if defined(__linux__)
constexpr size_t kLargePage = size_t{2} * 1024 * 1024;

// A block of whole large pages, aligned to one, that the kernel is asked to
// back with them; null when the block is too small or the alignment asked
// for is larger (the caller then allocates as usual). Freed with std::free.
void* AllocateLargePages(size_t size, size_t alignment) {
    // The last test keeps the rounding below from wrapping past SIZE_MAX.
    if (size < kLargePage || alignment > kLargePage || size > SIZE_MAX - kLargePage) {
        return nullptr;
    }
    // aligned_alloc wants a size that is a multiple of the alignment: 3 MiB becomes 4 MiB.
    const size_t rounded = (size + kLargePage - 1) / kLargePage * kLargePage;
    void* block = std::aligned_alloc(kLargePage, rounded);
    if (block != nullptr) {
        madvise(block, rounded, MADV_HUGEPAGE);  // advice only: refused, the pages are small
    }
    return block;
}
#endif

}  // namespace

CMemAllocator::CMemAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT* result)
    : CBaseAllocator(name, outer, result, TRUE, TRUE) {}

CMemAllocator::~CMemAllocator() {
    Decommit();
    ReallyFree();
}

CUnknown* WINAPI CMemAllocator::CreateInstance(LPUNKNOWN outer, HRESULT* result) {
    return new (std::nothrow) CMemAllocator(NAME("CMemAllocator"), outer, result);
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == nullptr || pActual == nullptr) {
        return E_POINTER;
    }
    LONG alignment = pRequest->cbAlign;
    // A power of two shares no bit with its predecessor; 12 & 11 leaves 8, so 12 is refused.
    if (alignment <= 0 || (alignment & (alignment - 1)) != 0) {
        return VFW_E_BADALIGN;
    }
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) {
        return E_INVALIDARG;
    }
    ALLOCATOR_PROPERTIES adjusted = *pRequest;
    // Summed in 64 bits, as two large LONGs could overflow. With buffer 1000, prefix 16 and
    // alignment 64, the total 1016 leaves remainder 56, grows by 8 to 1024, and the buffer size
    // becomes 1008.
    LONGLONG total = static_cast<LONGLONG>(pRequest->cbBuffer) + pRequest->cbPrefix;
    LONGLONG remainder = total % alignment;
    if (remainder != 0) {
        total += alignment - remainder;
    }
    if (total > 0x7FFFFFFF) {
        return E_OUTOFMEMORY;
    }
    adjusted.cbBuffer = static_cast<LONG>(total - pRequest->cbPrefix);
    return CBaseAllocator::SetProperties(&adjusted, pActual);
}

HRESULT CMemAllocator::Alloc() {
    CAutoLock lock(this);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) {
        return hr;
    }
    if (hr == S_FALSE) {
        return S_OK;  // the samples of the last Alloc fit
    }
    // This also nulls m_pAllocation, which the tests below rely on to see whether a block was
    // obtained.
    ReallyFree();
    LONGLONG stride = static_cast<LONGLONG>(m_lSize) + m_lPrefix;  // a multiple of the alignment
    LONGLONG blockSize = stride * m_lCount;
    if (static_cast<ULONGLONG>(blockSize) > SIZE_MAX - static_cast<size_t>(m_lAlignment)) {
        return E_OUTOFMEMORY;
    }
#if defined(__linux__)
    if (m_bLargePages) {
        m_pAllocation = AllocateLargePages(static_cast<size_t>(blockSize), static_cast<size_t>(m_lAlignment));
    }
#endif
    if (m_pAllocation == nullptr) {
        // The extra alignment bytes leave room to move the start up: at address 0x1010 with
        // alignment 64, misalignment is 16 and the start moves 48 bytes to 0x1040. A large-page
        // block needs no such slack, being aligned already.
        m_pAllocation = std::malloc(static_cast<size_t>(blockSize) + static_cast<size_t>(m_lAlignment));
    }
    if (m_pAllocation == nullptr) {
        return E_OUTOFMEMORY;
    }
    auto address = reinterpret_cast<uintptr_t>(m_pAllocation);
    uintptr_t misalignment = address % static_cast<uintptr_t>(m_lAlignment);
    m_pBuffer = static_cast<LPBYTE>(m_pAllocation) + (misalignment == 0 ? 0 : m_lAlignment - misalignment);
    for (LONG index = 0; index < m_lCount; ++index) {
        HRESULT sampleResult = S_OK;
        // Each sample points past its prefix: with stride 1024 and prefix 16, sample 2 starts at
        // offset 2064. The slice is aligned, not necessarily the data.
        auto* sample = new (std::nothrow)
            CMediaSample(NAME("Default memory media sample"), this, &sampleResult, m_pBuffer + index * stride + m_lPrefix, m_lSize);
        if (sample == nullptr) {
            ReallyFree();
            return E_OUTOFMEMORY;
        }
        m_lFree.Add(sample);
        ++m_lAllocated;
    }
    // Cleared only once all samples exist; the failure returns above leave it untouched.
    m_bChanged = FALSE;
    return S_OK;
}

void CMemAllocator::Free() {}

void CMemAllocator::ReallyFree() {
    // Samples go before the block their buffers point into. Clearing the fields afterwards makes a
    // repeated call harmless.
    while (CMediaSample* sample = m_lFree.RemoveHead()) {
        delete sample;
    }
    m_lAllocated = 0;
    std::free(m_pAllocation);
    m_pAllocation = nullptr;
    m_pBuffer = nullptr;
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(ppAllocator));
}

HRESULT AgreeReaderAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual) {
    if (properties == nullptr || actual == nullptr) {
        return E_POINTER;
    }
    *actual = nullptr;
    ALLOCATOR_PROPERTIES request = *properties;
    // CMemAllocator::SetProperties refuses an alignment of 0.
    if (request.cbAlign < 1) {
        request.cbAlign = 1;
    }
    ALLOCATOR_PROPERTIES agreed = {};
    // The agreed values stay local; the caller's properties are not updated.
    if (preferred != nullptr && SUCCEEDED(preferred->SetProperties(&request, &agreed))) {
        preferred->AddRef();
        *actual = preferred;
        return S_OK;
    }
    IMemAllocator* allocator = nullptr;
    HRESULT hr = CreateMemoryAllocator(&allocator);
    if (FAILED(hr)) {
        return hr;
    }
    hr = allocator->SetProperties(&request, &agreed);
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    *actual = allocator;
    return S_OK;
}
