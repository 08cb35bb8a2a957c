#pragma once
// REFERENCE_TIME counts 100-nanosecond units.

#include "DirectShowSdk.h"

constexpr LONGLONG UNITS = 10000000;  // per second
constexpr LONGLONG MILLISECONDS = UNITS / 1000;
constexpr REFERENCE_TIME MAX_TIME = 0x7FFFFFFFFFFFFFFFLL;
