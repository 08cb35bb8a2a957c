/*
 * Ties a COM object's reference count to a C++ object's lifetime. Constructing or copying from a
 * non-null pointer calls AddRef, destruction calls Release, and moving, Attach() and Detach() hand
 * a reference over without touching the count. As() asks the held object for another interface,
 * with the identifier looked up at compile time through InterfaceId.
 */
#pragma once
// Holds one reference on a COM interface, with the names of WRL's ComPtr.
// As() needs the interface's identifier, given by InterfaceId below.

#include <utility>

#include "DirectShowSdk.h"

// Declared but not defined, so As() to an interface without a QUOR_INTERFACE_ID line below fails
// to compile.
template <class Interface>
struct InterfaceId;

#define QUOR_INTERFACE_ID(Interface, iid) \
    template <>                           \
    struct InterfaceId<Interface> {       \
        static const IID& Get() { return iid; } \
    }

QUOR_INTERFACE_ID(IUnknown, IID_IUnknown);
QUOR_INTERFACE_ID(IPin, IID_IPin);
QUOR_INTERFACE_ID(IBaseFilter, IID_IBaseFilter);
QUOR_INTERFACE_ID(IMediaFilter, IID_IMediaFilter);
QUOR_INTERFACE_ID(IMemInputPin, IID_IMemInputPin);
QUOR_INTERFACE_ID(IMemAllocator, IID_IMemAllocator);
QUOR_INTERFACE_ID(IMediaSample, IID_IMediaSample);
QUOR_INTERFACE_ID(IAsyncReader, IID_IAsyncReader);
QUOR_INTERFACE_ID(IFileSourceFilter, IID_IFileSourceFilter);
QUOR_INTERFACE_ID(IMediaSeeking, IID_IMediaSeeking);
QUOR_INTERFACE_ID(IMediaPosition, IID_IMediaPosition);
QUOR_INTERFACE_ID(IMediaEventSink, IID_IMediaEventSink);
QUOR_INTERFACE_ID(IFilterGraph, IID_IFilterGraph);
QUOR_INTERFACE_ID(IEnumPins, IID_IEnumPins);
QUOR_INTERFACE_ID(IEnumMediaTypes, IID_IEnumMediaTypes);
QUOR_INTERFACE_ID(IQualityControl, IID_IQualityControl);
QUOR_INTERFACE_ID(IClassFactory, IID_IClassFactory);

template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    // Adds a reference of its own; a pointer whose reference the caller already owns goes through
    // Attach() instead, or one reference would be left over.
    ComPtr(Interface* pointer) : m_Pointer(pointer) { InternalAddRef(); }
    ComPtr(const ComPtr& other) : m_Pointer(other.m_Pointer) { InternalAddRef(); }
    ComPtr(ComPtr&& other) noexcept : m_Pointer(other.Detach()) {}
    ~ComPtr() { InternalRelease(); }

    // The by-value parameter already holds its own reference, by copy or by move. After the swap
    // it carries the old pointer, which its destructor releases, so self-assignment leaves the
    // count unchanged.
    ComPtr& operator=(ComPtr other) {
        std::swap(m_Pointer, other.m_Pointer);
        return *this;
    }

    Interface* Get() const { return m_Pointer; }
    Interface* operator->() const { return m_Pointer; }
    explicit operator bool() const { return m_Pointer != nullptr; }
    // For out parameters; the held pointer must be empty.
    Interface** GetAddressOf() { return &m_Pointer; }
    Interface** ReleaseAndGetAddressOf() {
        InternalRelease();
        return &m_Pointer;
    }
    // Takes over a reference the caller owns.
    void Attach(Interface* pointer) {
        InternalRelease();
        m_Pointer = pointer;
    }
    // Gives up the reference to the caller.
    Interface* Detach() {
        Interface* pointer = m_Pointer;
        m_Pointer = nullptr;
        return pointer;
    }
    void Reset() { InternalRelease(); }
    template <class Other>
    HRESULT As(ComPtr<Other>* other) const {
        if (m_Pointer == nullptr) {
            return E_POINTER;
        }
        // The target gives up its old reference before the query writes to it; a reference from a
        // successful query then belongs to the target.
        return m_Pointer->QueryInterface(InterfaceId<Other>::Get(), reinterpret_cast<void**>(other->ReleaseAndGetAddressOf()));
    }

private:
    void InternalAddRef() {
        if (m_Pointer != nullptr) {
            m_Pointer->AddRef();
        }
    }
    void InternalRelease() {
        Interface* pointer = m_Pointer;
        if (pointer != nullptr) {
            // Cleared before Release(), so that code run by the object's destruction finds this
            // pointer empty and cannot release it twice.
            m_Pointer = nullptr;
            pointer->Release();
        }
    }

    Interface* m_Pointer = nullptr;
};
