#include "MSInputStream.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "ComPtr.h"

namespace {

// SyncRead takes its byte count as a LONG.
constexpr int64_t kLargestSyncRead = std::numeric_limits<LONG>::max();

static_assert(sizeof(WCHAR) == sizeof(char16_t), "file names are UTF-16 on both faces");

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

MSInputStream::MSInputStream(IAsyncReader* reader, LPCWSTR sourceName)
    : Reader(reader), Length(AvailableLength(reader)) {
    size_t copied = 0;
    if (sourceName != nullptr) {
        while (copied < MAX_PATH - 1 && sourceName[copied] != 0) {
            SourceName[copied] = static_cast<char16_t>(sourceName[copied]);
            ++copied;
        }
        // A cut between the halves of a surrogate pair would leave half a character.
        if (copied == MAX_PATH - 1 && sourceName[copied] != 0 && IsHighSurrogate(SourceName[copied - 1])) {
            --copied;
        }
    }
    SourceName[copied] = 0;
}

int64_t MSInputStream::AvailableLength(IAsyncReader* reader) {
    if (reader == nullptr) {
        return 0;
    }
    ComPtr<IAsyncReader> held(reader);
    LONGLONG total = 0;
    LONGLONG available = 0;
    if (FAILED(held->Length(&total, &available)) || available < 0) {
        return 0;
    }
    return available;
}

uint32_t MSInputStream::Read(void* destination, uint32_t count) {
    if (Reader == nullptr || destination == nullptr || count == 0 || Position < 0) {
        return 0;
    }
    // The room left before the position would overflow, then the clamp to
    // the known length; both before anything is read.
    int64_t wanted = std::min<int64_t>({count, kLargestSyncRead, std::numeric_limits<int64_t>::max() - Position});
    if (Length != 0) {
        if (Position >= Length) {
            return 0;
        }
        wanted = std::min(wanted, Length - Position);
    }
    if (wanted == 0) {
        return 0;
    }
    ComPtr<IAsyncReader> reader(Reader);
    // S_OK alone means every byte arrived: S_FALSE is a short read at the
    // end, and no other result says how much of the buffer was filled.
    if (reader->SyncRead(Position, static_cast<LONG>(wanted), static_cast<BYTE*>(destination)) != S_OK) {
        return 0;
    }
    Position += wanted;
    return static_cast<uint32_t>(wanted);
}

int64_t MSInputStream::Seek(int64_t position) {
    Position = position;
    return 0;
}

int64_t MSInputStream::GetLength() { return AvailableLength(Reader); }

void MSInputStream::GetSourceName(char16_t* destination) {
    if (destination == nullptr) {
        return;
    }
    size_t index = 0;
    do {
        destination[index] = SourceName[index];
    } while (SourceName[index++] != 0);
}
