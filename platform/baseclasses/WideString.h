#pragma once
// Helpers for the face's WCHAR strings (pin, filter and file names), which
// the standard library cannot handle on both faces alike.

#include <cstddef>

#include "DirectShowSdk.h"

// Number of code units before the terminating zero; 0 for nullptr.
size_t WideLength(LPCWSTR text);
// Like strcmp; nullptr sorts as the empty string.
int WideCompare(LPCWSTR left, LPCWSTR right);
// Copies at most `capacity` - 1 units and always terminates (capacity > 0).
void WideCopy(WCHAR* target, size_t capacity, LPCWSTR source);
// A copy in task memory (CoTaskMemAlloc); nullptr when memory runs out.
LPWSTR WideDuplicateTask(LPCWSTR source);
