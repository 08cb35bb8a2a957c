#pragma once
// A path for a file a graph test writes: in the build tree, and named after
// the process too, so that two runs of the suite at once (two presets, or a
// developer's run beside CI's) never write each other's files.

#include <string>

#include <unistd.h>

inline std::string ScratchFilePath(const std::string& name) {
    return std::string(QUOR_TEST_SCRATCH_DIR) + "/" + std::to_string(static_cast<long>(getpid())) + "-" + name;
}
