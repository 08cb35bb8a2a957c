#pragma once
// The one header for what Windows, COM and the DirectShow SDK supply.
// Windows: the mingw-w64 SDK headers. Linux: our own declarations of the
// same names, values and byte layouts.

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <control.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <evcode.h>
#include <qnetwork.h>
#include <mfobjects.h>
// Wide literals in the face's WCHAR.
#define QUOR_WIDE(text) L##text
#else
#include "linux/WinTypes.h"
#include "linux/WinError.h"
#include "linux/VfwMsgs.h"
#include "linux/EvCode.h"
#include "linux/Kernel.h"
#include "linux/ComBase.h"
#include "linux/Formats.h"
#include "linux/StrmIf.h"
#include "linux/Uuids.h"
#include "linux/QNetwork.h"
#include "linux/MfObjects.h"
#define QUOR_WIDE(text) u##text
#endif

#include "ExtendedSeeking.h"
#include "FormatLayoutChecks.h"
#include "SdkConstantChecks.h"
