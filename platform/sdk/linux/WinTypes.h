/*
 * Fixes the integer widths, calling macros and GUID helpers on which the other SDK headers build.
 * Windows long types map to fixed-width integers because long has 64 bits on 64-bit Linux, which
 * would change structure layouts. Pointer-sized types follow the host instead, and the
 * calling-convention macros expand to nothing.
 */
#pragma once
// The Windows SDK's basic types, with the sizes they have on 32-bit Windows:
// LONG and ULONG are 32 bits, WCHAR is a UTF-16 code unit.

#include <cstddef>
#include <cstdint>
#include <cstring>

typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef BYTE* LPBYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef char CHAR;
typedef char TCHAR;  // object names: narrow, as in a non-Unicode Windows build
typedef const TCHAR* LPCTSTR;
typedef TCHAR* LPTSTR;
// Not wchar_t, which has 32 bits on Linux; text literals therefore need the u prefix.
typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef void* HINSTANCE;
typedef HINSTANCE HMODULE;
// As wide as a pointer, so a pointer survives the round trip; LONG would cut it short on a 64-bit
// host.
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef double DOUBLE;
typedef int32_t HRESULT;
typedef LONGLONG REFERENCE_TIME;
typedef double REFTIME;  // seconds, as IMediaPosition counts them
typedef DWORD LCID;
typedef LONG DISPID;
typedef HANDLE HEVENT;
typedef HANDLE HSEMAPHORE;
typedef DWORD* LPDWORD;
typedef HANDLE HKEY;
typedef LONG LSTATUS;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0

#define MAX_PATH 260
#define TEXT(text) text
#define INFINITE 0xFFFFFFFF

// Tests only the sign, so S_FALSE (1) counts as success.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// Comparing raw bytes works because the fields add up to 16 bytes (4 + 2 + 2 + 8) with no padding
// between them.
inline bool operator==(const GUID& left, const GUID& right) { return std::memcmp(&left, &right, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& left, const GUID& right) { return !(left == right); }
inline BOOL IsEqualGUID(REFGUID left, REFGUID right) { return left == right ? TRUE : FALSE; }
#define IsEqualIID(left, right) IsEqualGUID(left, right)
#define IsEqualCLSID(left, right) IsEqualGUID(left, right)

inline constexpr GUID GUID_NULL = {0x00000000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// The first character lands in the lowest byte: 'H', '2', '6', '4' gives 0x34363248. Going through
// BYTE first stops a negative char from spreading sign bits over the other characters.
inline constexpr DWORD MAKEFOURCC(char first, char second, char third, char fourth) {
    return static_cast<DWORD>(static_cast<BYTE>(first)) | (static_cast<DWORD>(static_cast<BYTE>(second)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(third)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(fourth)) << 24);
}
