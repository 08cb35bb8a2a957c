#pragma once
// A source filter for the splitter's tests: one output pin "Output"
// offering MEDIATYPE_Stream over bytes in memory, as a file source does,
// but told what to refuse or fail: no IAsyncReader at all, or aligned reads
// that fail from the n-th one on. It has no IFileSourceFilter, so it reports
// no file name.

#include <atomic>
#include <cstdint>
#include <vector>

#include "CBaseFilter.h"
#include "CBasePin.h"

namespace QuorTest {

class StubSource;

class StubSourcePin : public CBasePin, public IAsyncReader {
public:
    StubSourcePin(StubSource* filter, CCritSec* lock, HRESULT* result);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int position, CMediaType* pMediaType) override;

    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) override;
    STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

private:
    StubSource* Source;
};

class StubSource : public CBaseFilter {
public:
    StubSource(std::vector<uint8_t> data, HRESULT* result);
    ~StubSource() override;

    DECLARE_IUNKNOWN
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? Pin : nullptr; }

    // Whether the pin answers IAsyncReader.
    bool OffersReader = true;
    // Aligned reads from this one on (0-based) fail with FailureCode; -1: never.
    int FailAlignedReadsFrom = -1;
    HRESULT FailureCode = E_FAIL;
    std::atomic<int> AlignedReads{0};

private:
    friend class StubSourcePin;
    CCritSec Lock;
    StubSourcePin* Pin = nullptr;
    std::vector<uint8_t> Data;
};

}  // namespace QuorTest
