#pragma once
// A source filter for the splitter's tests: one output pin "Output"
// offering MEDIATYPE_Stream over bytes in memory, as a file source does,
// but told what to refuse or fail: no IAsyncReader at all, or aligned reads
// that fail from the n-th one on; its requests can complete newest first.
// It has no IFileSourceFilter, so it reports no file name.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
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
    // Queued; WaitForNext reads them, the oldest first unless the source
    // says newest first. While flushing, Request fails and WaitForNext hands
    // back what is queued unread, then a null sample.
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Requests not yet handed back.
    size_t Outstanding();

private:
    StubSource* Source;
    std::mutex RequestLock;
    std::condition_variable Requested;
    std::deque<std::pair<IMediaSample*, DWORD_PTR>> Queued;
    bool Flushing = false;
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
    std::atomic<LONGLONG> AlignedBytesRead{0};
    // WaitForNext completes the newest request first when two or more are queued.
    std::atomic<bool> CompleteNewestFirst{false};
    std::atomic<int> CompletedOutOfOrder{0};
    StubSourcePin* GetStubPin() { return Pin; }

private:
    friend class StubSourcePin;
    CCritSec Lock;
    StubSourcePin* Pin = nullptr;
    std::vector<uint8_t> Data;
};

}  // namespace QuorTest
