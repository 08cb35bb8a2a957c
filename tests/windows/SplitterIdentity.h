#pragma once
// What the Windows tests expect the registered splitter to be, written out
// here rather than taken from the filter, so that a DLL registering another
// identity fails them.

#include "DirectShowSdk.h"

// {D1FE9F62-5BFE-4B4A-AEE7-90D54E6F98F0}
constexpr CLSID kExpectedSplitterClsid = {0xD1FE9F62, 0x5BFE, 0x4B4A, {0xAE, 0xE7, 0x90, 0xD5, 0x4E, 0x6F, 0x98, 0xF0}};
constexpr WCHAR kExpectedSplitterName[] = L"Quor Matroska Splitter";
