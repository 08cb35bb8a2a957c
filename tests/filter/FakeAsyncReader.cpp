/*
 * Serves reads from a byte vector under the test's control: SyncRead logs each call first, then
 * the argument checks, the mode and the stored size decide what is copied and what is returned.
 */
#include "FakeAsyncReader.h"

#include <algorithm>

namespace QuorTest {

FakeAsyncReader::FakeAsyncReader(std::vector<uint8_t> data)
    : TotalLength(static_cast<LONGLONG>(data.size())),
      AvailableLength(static_cast<LONGLONG>(data.size())),
      Data(std::move(data)) {}

STDMETHODIMP FakeAsyncReader::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IAsyncReader)) {
        *ppv = static_cast<IAsyncReader*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP FakeAsyncReader::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    SyncReads.push_back({llPosition, lLength, References});
    if (llPosition < 0 || lLength < 0) {
        return E_INVALIDARG;
    }
    // Leaves before the copy, so a request may name more bytes than pBuffer can hold.
    if (Mode == ReadMode::SucceedUntouched) {
        return S_OK;
    }
    const LONGLONG size = static_cast<LONGLONG>(Data.size());
    // A start at or past the end gives 0, not a negative count. With 1000 bytes, 100 asked at 950
    // give 50, which Honest answers with S_FALSE.
    const LONGLONG available = llPosition < size ? std::min<LONGLONG>(lLength, size - llPosition) : 0;
    if (available > 0) {
        std::copy(Data.begin() + llPosition, Data.begin() + llPosition + available, pBuffer);
    }
    if (Mode == ReadMode::FixedResult) {
        return ForcedResult;
    }
    return available == lLength ? S_OK : S_FALSE;
}

STDMETHODIMP FakeAsyncReader::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    if (pTotal == nullptr || pAvailable == nullptr) {
        return E_POINTER;
    }
    *pTotal = TotalLength;
    *pAvailable = AvailableLength;
    // The lengths are written even when this is a failure, so a caller that ignores the result
    // picks them up.
    return LengthResult;
}

}  // namespace QuorTest
