/*
 * Gives the Linux build the status codes COM methods return, success as zero or positive and
 * failure as negative, and folds plain Win32 error numbers into that scheme.
 */
#pragma once
// HRESULT values of COM and DirectShow, as the Windows SDK defines them.

#include "WinTypes.h"

#define S_OK (static_cast<HRESULT>(0x00000000L))
#define S_FALSE (static_cast<HRESULT>(0x00000001L))
// The cast makes the high bit the sign: where long has 64 bits, the bare literal is positive.
#define E_NOTIMPL (static_cast<HRESULT>(0x80004001L))
#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002L))
#define E_POINTER (static_cast<HRESULT>(0x80004003L))
#define E_ABORT (static_cast<HRESULT>(0x80004004L))
#define E_FAIL (static_cast<HRESULT>(0x80004005L))
#define E_UNEXPECTED (static_cast<HRESULT>(0x8000FFFFL))
#define E_ACCESSDENIED (static_cast<HRESULT>(0x80070005L))
#define E_HANDLE (static_cast<HRESULT>(0x80070006L))
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000EL))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057L))
#define CLASS_E_NOAGGREGATION (static_cast<HRESULT>(0x80040110L))
#define CLASS_E_CLASSNOTAVAILABLE (static_cast<HRESULT>(0x80040111L))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154L))

// Win32 error codes, and the HRESULT that carries one (FACILITY_WIN32).
#define ERROR_HANDLE_EOF 38L
#define FACILITY_WIN32 7
constexpr HRESULT HRESULT_FROM_WIN32(unsigned long error) {
    // Zero and values already negative as HRESULT pass unchanged, so converting twice is harmless;
    // 38 becomes 0x80070026.
    return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                            : static_cast<HRESULT>((error & 0x0000FFFFUL) | (FACILITY_WIN32 << 16) | 0x80000000UL);
}
