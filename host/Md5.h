#pragma once
// MD5 (RFC 1321) of byte strings: the payload digests of the sink and of the
// tests (ffprobe prints the same). Self-contained so the Windows build needs
// no extra library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace QuorHost {

class Md5 {
public:
    Md5();

    // Appends `size` bytes; `data` may be null only when `size` is 0.
    void Update(const uint8_t* data, size_t size);

    // Completes the digest. Update must not be called afterwards.
    std::array<uint8_t, 16> Finish();

    // The digest of one byte string as 32 lower-case hexadecimal digits.
    static std::string HexDigest(const uint8_t* data, size_t size);

private:
    static constexpr size_t kBlockSize = 64;

    void ProcessBlock(const uint8_t* block);

    std::array<uint32_t, 4> State;
    std::array<uint8_t, kBlockSize> Pending;
    size_t PendingSize = 0;
    uint64_t TotalBytes = 0;
};

}  // namespace QuorHost
