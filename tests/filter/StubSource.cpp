/*
 * Serves a byte vector in memory as a source for pulling readers, with switches that make it
 * refuse, reorder or fail reads. Request only queues a sample; the copying happens later, on the
 * thread that calls WaitForNext, which takes an entry and passes it to SyncReadAligned.
 * RequestLock guards the queue and the flushing flag. The switches and counters live in the
 * filter, and the pin reaches them through Source.
 */
#include "StubSource.h"

#include <chrono>
#include <new>

#include "CMediaType.h"
#include "MemoryReads.h"
#include "ReferenceTime.h"

namespace QuorTest {

namespace {
const CLSID kStubSourceClass = {0x7C3E21A0, 0x4D5B, 0x4E6F, {0x8A, 0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
}  // namespace

StubSourcePin::StubSourcePin(StubSource* filter, CCritSec* lock, HRESULT* result)
    : CBasePin(NAME("Stub source pin"), filter, lock, result, QUOR_WIDE("Output"), PINDIR_OUTPUT), Source(filter) {}

STDMETHODIMP StubSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAsyncReader) {
        if (!Source->OffersReader) {
            if (ppv != nullptr) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT StubSourcePin::CheckMediaType(const CMediaType* pmt) {
    return pmt != nullptr && *pmt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

HRESULT StubSourcePin::GetMediaType(int position, CMediaType* pMediaType) {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    pMediaType->SetType(&MEDIATYPE_Stream);
    pMediaType->SetSubtype(&GUID_NULL);
    return S_OK;
}

STDMETHODIMP StubSourcePin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                             IMemAllocator** ppActual) {
    return AgreePreferredAllocator(pPreferred, pProps, ppActual);
}

STDMETHODIMP StubSourcePin::SyncReadAligned(IMediaSample* pSample) {
    // The index counts from zero and advances for failing reads too. With FailAlignedReadsFrom at
    // 1, read 0 succeeds and read 1 and all later ones return FailureCode; a negative value turns
    // failing off.
    const int index = Source->AlignedReads++;
    if (Source->FailAlignedReadsFrom >= 0 && index >= Source->FailAlignedReadsFrom) {
        return Source->FailureCode;
    }
    REFERENCE_TIME start = 0, stop = 0;
    BYTE* buffer = nullptr;
    if (pSample == nullptr || FAILED(pSample->GetTime(&start, &stop)) || FAILED(pSample->GetPointer(&buffer))) {
        return E_POINTER;
    }
    // Sample times carry byte positions multiplied by UNITS: a start of 4096 * UNITS and a stop of
    // 6144 * UNITS ask for 2048 bytes from offset 4096.
    const LONG length = static_cast<LONG>((stop - start) / UNITS);
    if (length > pSample->GetSize()) return E_INVALIDARG;
    const LONG available = ReadFromMemory(Source->Data, start / UNITS, length, buffer);
    Source->AlignedBytesRead += available;
    pSample->SetActualDataLength(available);
    return available == length ? S_OK : S_FALSE;
}

STDMETHODIMP StubSourcePin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
    if (pSample == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(RequestLock);
    if (Flushing) return VFW_E_WRONG_STATE;
    Queued.emplace_back(pSample, dwUser);
    Requested.notify_all();
    return S_OK;
}

STDMETHODIMP StubSourcePin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
    if (ppSample == nullptr || pdwUser == nullptr) return E_POINTER;
    *ppSample = nullptr;
    *pdwUser = 0;
    std::unique_lock<std::mutex> lock(RequestLock);
    auto ready = [&] { return Flushing || !Queued.empty(); };
    if (dwTimeout == INFINITE) {
        Requested.wait(lock, ready);
    } else if (!Requested.wait_for(lock, std::chrono::milliseconds(dwTimeout), ready)) {
        return VFW_E_TIMEOUT;
    }
    // A flush ends the wait even with nothing queued; the null sample then tells the caller that
    // no request is left.
    if (Queued.empty()) return VFW_E_WRONG_STATE;
    // Reordering needs at least two waiting requests: with A, B and C queued, C is taken and
    // counted, while a lone request goes out in order.
    auto taken = Source->CompleteNewestFirst && Queued.size() >= 2 ? Queued.end() - 1 : Queued.begin();
    if (taken != Queued.begin()) ++Source->CompletedOutOfOrder;
    *ppSample = taken->first;
    *pdwUser = taken->second;
    Queued.erase(taken);
    // During a flush a queued sample is handed back unread, one per call, so the caller can
    // collect them all.
    if (Flushing) return VFW_E_WRONG_STATE;
    // Releasing the lock first lets Request and BeginFlush proceed during the copy. If the read
    // fails, the caller still has the sample and its user value.
    lock.unlock();
    return SyncReadAligned(*ppSample);
}

STDMETHODIMP StubSourcePin::BeginFlush() {
    std::lock_guard<std::mutex> lock(RequestLock);
    Flushing = true;
    Requested.notify_all();
    return S_OK;
}

STDMETHODIMP StubSourcePin::EndFlush() {
    std::lock_guard<std::mutex> lock(RequestLock);
    Flushing = false;
    return S_OK;
}

// A request already taken by WaitForNext no longer counts, even while its bytes are being copied.
size_t StubSourcePin::Outstanding() {
    std::lock_guard<std::mutex> lock(RequestLock);
    return Queued.size();
}

// These reads bypass the counters and the failure switch, so they don't shift the index at which
// aligned reads begin to fail.
STDMETHODIMP StubSourcePin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    if (pBuffer == nullptr || llPosition < 0 || lLength < 0) return E_INVALIDARG;
    return ReadFromMemory(Source->Data, llPosition, lLength, pBuffer) == lLength ? S_OK : S_FALSE;
}

STDMETHODIMP StubSourcePin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    if (pTotal == nullptr || pAvailable == nullptr) return E_POINTER;
    *pTotal = *pAvailable = static_cast<LONGLONG>(Source->Data.size());
    return S_OK;
}

StubSource::StubSource(std::vector<uint8_t> data, HRESULT* result)
    : CBaseFilter(NAME("Stub source"), nullptr, &Lock, kStubSourceClass, result), Data(std::move(data)) {
    Pin = new (std::nothrow) StubSourcePin(this, &Lock, result);
    if (Pin == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
}

StubSource::~StubSource() { delete Pin; }

}  // namespace QuorTest
