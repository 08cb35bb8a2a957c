/*
 * Measures, compares and copies zero-terminated WCHAR strings, reading a null source as an empty
 * string. The copying functions take their length from WideLength.
 */
#include "WideString.h"

size_t WideLength(LPCWSTR text) {
    size_t length = 0;
    if (text != nullptr) {
        while (text[length] != 0) {
            ++length;
        }
    }
    return length;
}

int WideCompare(LPCWSTR left, LPCWSTR right) {
    static const WCHAR empty[1] = {0};
    const WCHAR* a = left != nullptr ? left : empty;
    const WCHAR* b = right != nullptr ? right : empty;
    for (;; ++a, ++b) {
        if (*a != *b) {
            // Ordered by code unit value, without regard to language: 'Z' (90) sorts before 'a'
            // (97).
            return *a < *b ? -1 : 1;
        }
        if (*a == 0) {
            return 0;
        }
    }
}

void WideCopy(WCHAR* target, size_t capacity, LPCWSTR source) {
    if (target == nullptr || capacity == 0) {
        return;
    }
    size_t length = WideLength(source);
    // One unit stays reserved for the terminator: with capacity 4, "abcdef" is cut from 6 units to
    // 3 and the zero goes to index 3.
    if (length > capacity - 1) {
        length = capacity - 1;
    }
    for (size_t index = 0; index < length; ++index) {
        target[index] = source[index];
    }
    target[length] = 0;
}

LPWSTR WideDuplicateTask(LPCWSTR source) {
    size_t length = WideLength(source);
    // The caller owns the block and frees it with CoTaskMemFree.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    if (copy != nullptr) {
        WideCopy(copy, length + 1, source);
    }
    return copy;
}
