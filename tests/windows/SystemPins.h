#pragma once
// Pin look-ups the Windows test programs share on the system's filters.

#include <string>

#include "ComPtr.h"
#include "DirectShowSdk.h"
#include "TextEncoding.h"

// The first pin of `filter` in `direction`, with a reference; null when it has none.
inline ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    ComPtr<IPin> found;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.GetAddressOf()))) return found;
    IPin* pin = nullptr;
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION pinDirection = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction) found = pin;
        pin->Release();
    }
    return found;
}

inline std::string PinName(IPin* pin) {
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info))) return std::string();
    if (info.pFilter != nullptr) info.pFilter->Release();
    return QuorHost::ToUtf8(info.achName);
}
