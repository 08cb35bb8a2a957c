/*
 * Makes an unnamed, initially unsignalled event and closes it on destruction; success leaves the
 * result untouched.
 */
#include "CAMEvent.h"

CAMEvent::CAMEvent(BOOL manualReset, HRESULT* result) : m_hEvent(CreateEvent(nullptr, manualReset, FALSE, nullptr)) {
    if (m_hEvent == nullptr && result != nullptr) {
        *result = E_OUTOFMEMORY;
    }
}

CAMEvent::~CAMEvent() {
    if (m_hEvent != nullptr) {
        CloseHandle(m_hEvent);
    }
}
