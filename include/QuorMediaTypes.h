#pragma once
// The media type of a Matroska byte stream, as the splitter registers it for
// the system's file source (`regsvr32 /i:"types"`): MEDIATYPE_Stream with this
// subtype, found by the file's extension or its EBML magic. The splitter's
// input pin takes it besides MEDIATYPE_Stream with GUID_NULL.

#ifdef _WIN32
#include <objbase.h>
#else
#include "DirectShowSdk.h"
#endif

// {2CD836A7-2EDF-4D7B-8A3D-11A2F36B3FC8}
static const GUID MEDIASUBTYPE_QuorMatroska = {0x2CD836A7, 0x2EDF, 0x4D7B, {0x8A, 0x3D, 0x11, 0xA2, 0xF3, 0x6B, 0x3F, 0xC8}};
