/*
 * A DirectShow filter that supplies the base classes with what a connection needs: media types and
 * a buffer size. Nothing here starts a thread or makes samples, so data moves when a test drives
 * the pin. The filter owns the pin as a member, and both work under the filter's single lock.
 */
#pragma once
// A push source for the tests: one output pin "Out" offering two video
// types, delivering what the test hands it.

#include <new>

#include "CBaseFilter.h"
#include "CBaseOutputPin.h"

namespace QuorTest {

// The two subtypes differ in their last eight bytes alone, so only a comparison of the whole GUID
// tells them apart.
inline constexpr GUID TestSubtypeA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID TestSubtypeB = {0x11111111, 0x2222, 0x3333, {8, 7, 6, 5, 4, 3, 2, 1}};
inline constexpr LONG TestBufferCount = 4;
inline constexpr LONG TestBufferSize = 1024;

class TestOutputPin : public CBaseOutputPin {
public:
    TestOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result)
        : CBaseOutputPin(NAME("Test output"), filter, lock, result, QUOR_WIDE("Out")) {}

    HRESULT CheckMediaType(const CMediaType* type) override {
        return (*type->Type() == MEDIATYPE_Video && (*type->Subtype() == TestSubtypeA || *type->Subtype() == TestSubtypeB))
                   ? S_OK
                   : S_FALSE;
    }
    // Position 0 gives A, 1 gives B, and 2 ends the list with a success code, so callers must
    // compare with S_OK.
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0) {
            return E_INVALIDARG;
        }
        if (position > 1) {
            return VFW_S_NO_MORE_ITEMS;
        }
        type->InitMediaType();
        type->SetType(&MEDIATYPE_Video);
        type->SetSubtype(position == 0 ? &TestSubtypeA : &TestSubtypeB);
        type->SetFormatType(&FORMAT_None);
        return S_OK;
    }
    // Overwrites the request, and takes the allocator's result code as the outcome without reading
    // the actual properties.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = TestBufferCount;
        request->cbBuffer = TestBufferSize;
        ALLOCATOR_PROPERTIES actual = {};
        return allocator->SetProperties(request, &actual);
    }
    using CBasePin::IncrementTypeVersion;
    // Adds no reference, so the caller must not release it.
    IMemAllocator* Allocator() const { return m_pAllocator; }
};

class TestPushSource : public CBaseFilter {
public:
    explicit TestPushSource(HRESULT* result)
        : CBaseFilter(NAME("Test push source"), nullptr, &m_Lock, GUID_NULL, result), m_Pin(this, &m_Lock, result) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    TestOutputPin* Pin() { return &m_Pin; }

private:
    CCritSec m_Lock;
    TestOutputPin m_Pin;
};

}  // namespace QuorTest
