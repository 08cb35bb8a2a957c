/*
 * Converts between WCHAR text and library paths, turning any standard exception into a false
 * return, since one escaping a noexcept function would end the process.
 */
#include "WidePath.h"

#include <exception>

bool PathFromWide(LPCWSTR text, std::filesystem::path* path) noexcept {
    if (text == nullptr || path == nullptr) {
        return false;
    }
    // The library converts UTF-16 to the face's own form, throwing where it cannot.
    try {
        *path = std::filesystem::path(std::basic_string<WCHAR>(text));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WideFromPath(const std::filesystem::path& path, std::basic_string<WCHAR>* text) noexcept {
    if (text == nullptr) {
        return false;
    }
    // The string is built in full before it is assigned, so a throw leaves *text as it was.
    try {
#ifdef _WIN32
        *text = path.wstring();
#else
        *text = path.u16string();
#endif
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
