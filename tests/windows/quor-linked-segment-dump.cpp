// quor-linked-segment-dump FILE: what the search for linked segments finds
// beside FILE (SegmentFolder, asked for a UUID no file has, so that every
// candidate is probed), and each Matroska candidate read whole through a
// CLinkedFileReader: by requests four ahead, then synchronously, then a
// flush with two requests outstanding. Built for Windows it runs on the
// face's own file API (CreateFileW, ReadFile, the wide directory listing);
// built for Linux on open, pread and readdir; the two outputs must be equal.
// Lines, tab-separated:
//   listing    the state, what was left out, the problem (empty when none)
//   candidate  the name, what its probe found, its SegmentUUID, PrevUUID and
//              NextUUID in hexadecimal (- when absent), its Duration in ns,
//              the bytes it read
//   read       the name, the length, the MD5 of the requests' bytes, how the
//              last request ended, the MD5 of SyncRead's
//   flush      the name, what WaitForNext handed back while flushing
// Exit status 0, 1 when the reader failed where it should not, 2 for a
// wrong command line.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CLinkedFileReader.h"
#include "ComPtr.h"
#include "Md5.h"
#include "ReferenceTime.h"
#include "SegmentFolder.h"
#include "WidePath.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr LONG kPieceSize = 65536;
constexpr int kAhead = 4;
constexpr DWORD kWaitLimitMilliseconds = 20000;

const char* ProbeName(SegmentFolder::Probe probe) {
    switch (probe) {
        case SegmentFolder::Probe::NotYet: return "not-yet";
        case SegmentFolder::Probe::Unreadable: return "unreadable";
        case SegmentFolder::Probe::Empty: return "empty";
        case SegmentFolder::Probe::NotMatroska: return "not-matroska";
        case SegmentFolder::Probe::Matroska: return "matroska";
    }
    return "?";
}

std::string Hex(const std::string& bytes) {
    if (bytes.empty()) return "-";
    std::string text;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string HexDigest(QuorHost::Md5& digest) {
    const std::array<uint8_t, 16> sum = digest.Finish();
    return Hex(std::string(sum.begin(), sum.end()));
}

std::string NameOf(const std::basic_string<WCHAR>& path) {
    std::filesystem::path name;
    return PathFromWide(path.c_str(), &name) ? name.filename().string() : "?";
}

// A sample of `allocator` asking for [start, start + length).
IMediaSample* SampleFor(IMemAllocator* allocator, LONGLONG start, LONGLONG length) {
    IMediaSample* sample = nullptr;
    if (FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0))) return nullptr;
    REFERENCE_TIME startTime = start * UNITS;
    REFERENCE_TIME stopTime = (start + length) * UNITS;
    sample->SetTime(&startTime, &stopTime);
    return sample;
}

// The file read by requests kAhead ahead, each handed back in order.
bool ReadByRequests(IAsyncReader* reader, IMemAllocator* allocator, LONGLONG length, std::string* digest,
                    std::string* lastResult) {
    QuorHost::Md5 md5;
    LONGLONG requested = 0;
    int outstanding = 0;
    HRESULT last = S_OK;
    while (requested < length || outstanding > 0) {
        while (outstanding < kAhead && requested < length) {
            IMediaSample* sample = SampleFor(allocator, requested, kPieceSize);
            if (sample == nullptr || FAILED(reader->Request(sample, static_cast<DWORD_PTR>(requested)))) return false;
            requested += kPieceSize;
            ++outstanding;
        }
        IMediaSample* sample = nullptr;
        DWORD_PTR cookie = 0;
        last = reader->WaitForNext(kWaitLimitMilliseconds, &sample, &cookie);
        if (sample == nullptr || FAILED(last)) return false;
        --outstanding;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        md5.Update(data, static_cast<size_t>(sample->GetActualDataLength()));
        sample->Release();
    }
    *digest = HexDigest(md5);
    *lastResult = last == S_OK ? "S_OK" : last == S_FALSE ? "S_FALSE" : "other";
    return true;
}

bool ReadBySyncRead(IAsyncReader* reader, LONGLONG length, std::string* digest) {
    QuorHost::Md5 md5;
    std::vector<BYTE> piece(kPieceSize);
    for (LONGLONG position = 0; position < length; position += kPieceSize) {
        const LONG wanted = static_cast<LONG>(length - position < kPieceSize ? length - position : kPieceSize);
        if (reader->SyncRead(position, wanted, piece.data()) != S_OK) return false;
        md5.Update(piece.data(), static_cast<size_t>(wanted));
    }
    *digest = HexDigest(md5);
    return true;
}

// Two requests outstanding at BeginFlush: how each comes back, then what follows.
std::string Flush(IAsyncReader* reader, IMemAllocator* allocator) {
    std::string seen;
    for (int index = 0; index < 2; ++index) {
        IMediaSample* sample = SampleFor(allocator, 0, 1);
        if (sample == nullptr || FAILED(reader->Request(sample, static_cast<DWORD_PTR>(index)))) return "request failed";
    }
    reader->BeginFlush();
    for (int index = 0; index < 3; ++index) {
        IMediaSample* sample = nullptr;
        DWORD_PTR cookie = 0;
        const HRESULT hr = reader->WaitForNext(kWaitLimitMilliseconds, &sample, &cookie);
        seen += index == 0 ? "" : ",";
        seen += sample == nullptr ? "null" : "sample" + std::to_string(cookie);
        seen += hr == VFW_E_WRONG_STATE ? ":wrong-state" : ":other";
        if (sample != nullptr) sample->Release();
    }
    reader->EndFlush();
    return seen;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quor-linked-segment-dump FILE\n");
        return 2;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same bytes as on Linux
#endif
#ifdef _WIN32
    // The standard allocator comes from COM on Windows.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::fprintf(stderr, "quor-linked-segment-dump: COM cannot be initialised\n");
        return 1;
    }
#endif
    std::basic_string<WCHAR> openFile;
    if (!WideFromPath(std::filesystem::path(argv[1]), &openFile)) {
        std::fprintf(stderr, "quor-linked-segment-dump: the path has no UTF-16 form\n");
        return 2;
    }
    SegmentFolder folder(openFile.c_str());
    SegmentFolder::Candidate found;
    folder.Find(std::string(16, '\xFF'), SegmentFolder::Field::SegmentUuid, &found);
    const SegmentFolder::Report report = folder.Snapshot();
    const char* state = report.State == SegmentFolder::Listing::Listed ? "listed"
                        : report.State == SegmentFolder::Listing::Failed ? "failed"
                                                                          : "not-yet";
    std::printf("listing\t%s\t%zu\t%s\n", state, report.LeftOut, report.Problem.c_str());
    int status = 0;
    for (const SegmentFolder::Candidate& candidate : report.Candidates) {
        const std::string name = NameOf(candidate.Path);
        std::printf("candidate\t%s\t%s\t%s\t%s\t%s\t%lld\t%llu\n", name.c_str(), ProbeName(candidate.Found),
                    Hex(candidate.SegmentUuid).c_str(), Hex(candidate.PrevUuid).c_str(), Hex(candidate.NextUuid).c_str(),
                    static_cast<long long>(candidate.DurationNs), static_cast<unsigned long long>(candidate.BytesRead));
        if (candidate.Found != SegmentFolder::Probe::Matroska) continue;
        ComPtr<IAsyncReader> reader;
        ComPtr<IMemAllocator> allocator;
        ALLOCATOR_PROPERTIES wanted = {kAhead + 2, kPieceSize, 1, 0};
        LONGLONG length = 0;
        LONGLONG available = 0;
        std::string byRequests;
        std::string lastResult;
        std::string bySyncRead;
        if (FAILED(CLinkedFileReader::Open(candidate.Path.c_str(), reader.GetAddressOf())) ||
            FAILED(reader->Length(&length, &available)) ||
            FAILED(reader->RequestAllocator(nullptr, &wanted, allocator.GetAddressOf())) || FAILED(allocator->Commit()) ||
            !ReadByRequests(reader.Get(), allocator.Get(), length, &byRequests, &lastResult) ||
            !ReadBySyncRead(reader.Get(), length, &bySyncRead)) {
            std::fprintf(stderr, "quor-linked-segment-dump: %s could not be read whole\n", name.c_str());
            status = 1;
            continue;
        }
        std::printf("read\t%s\t%lld\t%s\t%s\t%s\n", name.c_str(), static_cast<long long>(length), byRequests.c_str(),
                    lastResult.c_str(), bySyncRead.c_str());
        std::printf("flush\t%s\t%s\n", name.c_str(), Flush(reader.Get(), allocator.Get()).c_str());
        allocator->Decommit();
    }
    return status;
}
