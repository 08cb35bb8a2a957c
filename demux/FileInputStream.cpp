/*
 * Serves a file on disk through C stdio. The constructor opens it, measures its length once and
 * rewinds; Read and Seek then share the FILE's own position. When opening fails, File stays null,
 * the length stays 0 and reads deliver nothing.
 */
#include "FileInputStream.h"

// 64-bit file offsets on both builds, for files over 2 GiB.
#ifdef _WIN32
#define QUOR_FSEEK _fseeki64
#define QUOR_FTELL _ftelli64
#else
#define QUOR_FSEEK fseeko
#define QUOR_FTELL ftello
#endif

namespace QuorMP {

FileInputStream::FileInputStream(const std::string& path) : Path(path) {
    File = std::fopen(path.c_str(), "rb");
    if (File == nullptr) return;
    if (QUOR_FSEEK(File, 0, SEEK_END) == 0) {
        const int64_t end = QUOR_FTELL(File);
        // A failed tell gives -1, which becomes length 0.
        Length = end > 0 ? end : 0;
    }
    QUOR_FSEEK(File, 0, SEEK_SET);
}

FileInputStream::~FileInputStream() {
    if (File != nullptr) std::fclose(File);
}

uint32_t FileInputStream::Read(void* destination, uint32_t count) {
    if (File == nullptr || destination == nullptr) return 0;
    return static_cast<uint32_t>(std::fread(destination, 1, count, File));
}

int64_t FileInputStream::Seek(int64_t position) {
    if (File != nullptr) QUOR_FSEEK(File, position, SEEK_SET);
    return 0;
}

// No capacity is passed: the destination must have room for one char16_t per byte of Path plus the
// terminator, which is the most this writes.
void FileInputStream::GetSourceName(char16_t* destination) {
    if (destination == nullptr) return;
    // UTF-8 to UTF-16; a malformed sequence stands as U+FFFD.
    constexpr char16_t kReplacement = 0xFFFD;
    size_t used = 0;
    for (size_t index = 0; index < Path.size();) {
        const auto lead = static_cast<unsigned char>(Path[index]);
        // The top bits of the lead byte give the sequence length; 0 marks a byte that cannot start
        // one.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && index + length <= Path.size();
        uint32_t codePoint = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        for (size_t next = 1; valid && next < length; ++next) {
            const auto byte = static_cast<unsigned char>(Path[index + next]);
            valid = (byte & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (byte & 0x3F);
        }
        if (!valid) {
            destination[used++] = kReplacement;
            // Only one byte is skipped, so a valid character right after a broken lead is still
            // decoded.
            ++index;
            continue;
        }
        index += length;
        if (codePoint > 0xFFFF) {
            // Code points above 0xFFFF need a surrogate pair: 0x1F600 becomes 0xF600, then D83D
            // and DE00.
            codePoint -= 0x10000;
            destination[used++] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
            destination[used++] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            destination[used++] = static_cast<char16_t>(codePoint);
        }
    }
    destination[used] = 0;
}

}  // namespace QuorMP
