#pragma once
// A CParserNotify that records every CreateStream call and hands out a
// RecordingStream per call, unless told to refuse a name.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CParserNotify.h"
#include "RecordingStream.h"

namespace QuorTest {

struct StreamRequest {
    std::u16string Name;
    int32_t BufferSize = 0;
    int32_t BufferCount = 0;
};

class RecordingNotify : public CParserNotify {
public:
    std::vector<StreamRequest> Requests;
    std::vector<std::u16string> RefusedNames;

    // The stream created under `name`; null when none was.
    RecordingStream* Stream(const std::u16string& name) const;
    const StreamRequest* Request(const std::u16string& name) const;

    HRESULT CreateStream(LPCWSTR name, int32_t bufferSize, int32_t bufferCount, CStreamNotify** stream) override;

private:
    std::vector<std::pair<std::u16string, std::unique_ptr<RecordingStream>>> Streams;
};

}  // namespace QuorTest
