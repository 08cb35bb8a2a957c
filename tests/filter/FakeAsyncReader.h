#pragma once
// An IAsyncReader over a byte vector whose answers a test sets: the result
// and lengths of Length, and whether SyncRead reads honestly (S_OK, or
// S_FALSE with the bytes that exist), returns a fixed result after copying
// what it can, or reports S_OK without touching the buffer. It records every
// SyncRead and the reference count each one saw. Lives on the stack: its
// reference count is watched, never used to delete it.

#include <cstdint>
#include <vector>

#include "DirectShowSdk.h"

namespace QuorTest {

class FakeAsyncReader : public IAsyncReader {
public:
    enum class ReadMode {
        Honest,           // S_OK when the range exists, else S_FALSE with the part that does
        FixedResult,      // copies what exists, then returns ForcedResult whatever was copied
        SucceedUntouched, // S_OK, buffer untouched: for requests too large to back with memory
    };

    struct SyncReadRecord {
        LONGLONG Position;
        LONG Length;
        ULONG ReferencesDuringCall;
    };

    explicit FakeAsyncReader(std::vector<uint8_t> data);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++References; }
    STDMETHODIMP_(ULONG) Release() override { return --References; }

    STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
    STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

    // What Length answers; by default S_OK with the data's size for both.
    HRESULT LengthResult = S_OK;
    LONGLONG TotalLength;
    LONGLONG AvailableLength;

    ReadMode Mode = ReadMode::Honest;
    HRESULT ForcedResult = S_OK;  // FixedResult only

    ULONG References = 0;
    std::vector<SyncReadRecord> SyncReads;

private:
    std::vector<uint8_t> Data;
};

}  // namespace QuorTest
