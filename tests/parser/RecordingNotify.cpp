/*
 * Logs a stream request before deciding on it, so a refused name appears in Requests but has no
 * stream; both lookups return the first match for a name.
 */
#include "RecordingNotify.h"

#include <algorithm>

namespace QuorTest {

RecordingStream* RecordingNotify::Stream(const std::u16string& name) const {
    for (const auto& entry : Streams) {
        if (entry.first == name) return entry.second.get();
    }
    return nullptr;
}

const StreamRequest* RecordingNotify::Request(const std::u16string& name) const {
    for (const StreamRequest& request : Requests) {
        if (request.Name == name) return &request;
    }
    return nullptr;
}

HRESULT RecordingNotify::CreateStream(LPCWSTR name, int32_t bufferSize, int32_t bufferCount, CStreamNotify** stream) {
    std::u16string text;
    for (const WCHAR* unit = name; *unit != 0; ++unit) text.push_back(static_cast<char16_t>(*unit));
    Requests.push_back({text, bufferSize, bufferCount});
    // A refusal leaves *stream unwritten.
    if (std::find(RefusedNames.begin(), RefusedNames.end(), text) != RefusedNames.end()) return E_OUTOFMEMORY;
    // The stream lives behind a unique_ptr, so pointers handed out earlier survive when the vector
    // grows.
    Streams.emplace_back(text, std::make_unique<RecordingStream>());
    *stream = Streams.back().second.get();
    return S_OK;
}

}  // namespace QuorTest
