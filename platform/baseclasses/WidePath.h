#pragma once
// A path from the face's WCHAR text, as the COM side names files (UTF-16 on
// both faces), and back; Linux's paths are UTF-8, Windows' are UTF-16 already.

#include <filesystem>
#include <string>

#include "DirectShowSdk.h"

// False, and nothing written, for text that has no form in the other (an
// unpaired surrogate, a name whose bytes are not UTF-8), for nullptr, or when
// memory runs out.
bool PathFromWide(LPCWSTR text, std::filesystem::path* path) noexcept;
bool WideFromPath(const std::filesystem::path& path, std::basic_string<WCHAR>* text) noexcept;
