#pragma once
// File and pin names are UTF-16 on the COM side and UTF-8 for the host's
// users (Linux paths, the tool's output).

#include <string>

#include "DirectShowSdk.h"

namespace QuorHost {

using WideText = std::basic_string<WCHAR>;

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(LPCWSTR text);
// Malformed bytes become U+FFFD.
WideText FromUtf8(const std::string& text);

}  // namespace QuorHost
