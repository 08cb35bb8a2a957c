#pragma once
// `quor-mkv extract FILE DIR`: plays the file and writes each output pin's
// payload, every sample's bytes back to back, to DIR/PIN.CODEC (the pin's
// name without its tilde, the codec named after the pin's subtype).

#include <string>

#include "DirectShowSdk.h"

namespace QuorTool {

struct ExtractOptions {
    std::string Path;
    std::string Directory;
};

int RunExtract(const ExtractOptions& options);

// The payload file's name for a pin and the subtype it connects with.
std::string PayloadFileName(const std::string& pinName, const GUID& subtype);

}  // namespace QuorTool
