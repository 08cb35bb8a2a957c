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

void FileInputStream::GetSourceName(char16_t* destination) {
    if (destination == nullptr) return;
    size_t index = 0;
    for (unsigned char byte : Path) destination[index++] = byte;
    destination[index] = 0;
}

}  // namespace QuorMP
