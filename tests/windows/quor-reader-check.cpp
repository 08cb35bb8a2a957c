// quor-reader-check FILE: the system's File Source (Async) read as the
// splitter's input pin reads it, without the splitter: its IAsyncReader
// asked for the splitter's input ring as the allocator, then several
// requests outstanding at once, then a flush with requests outstanding.
// One line per fact, tab-separated, for the Wine tests to compare:
//   allocator   preferred (the ring was taken) or other
//   ahead       requests made at once, and how many came back, each holding
//               the file's bytes at its times (SyncRead's)
//   flush       requests outstanding at the flush, how many WaitForNext
//               handed back while flushing (at once until its null sample,
//               then waited for) and after EndFlush, a Request while flushing
//   after       a request after EndFlush completes with the file's bytes
// The order the reads completed in goes to stderr (it is the reader's to
// choose). Exit status 0 when every step could be taken, 1 when the file
// source or its reader is missing, 2 for a wrong command line.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CMKVParser.h"
#include "CPullPin.h"
#include "CSequentialAllocator.h"
#include "ComPtr.h"
#include "DirectShowSdk.h"
#include "ReferenceTime.h"
#include "SystemPins.h"

namespace {

constexpr LONG kRequests = CPullPin::kReadAheadDepth;
// Pieces shorter than the ring's samples, so that every request of the
// check lies inside a test file (a request past the end is refused).
constexpr LONG kPieceSize = 64 * 1024;
// Bounds every wait on the reader; a wait that reaches it counts as not handed back.
constexpr DWORD kWaitLimitMilliseconds = 20000;

// Whether the sample holds what SyncRead reads at its times.
bool HoldsFileBytes(IAsyncReader* reader, IMediaSample* sample) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    BYTE* data = nullptr;
    if (FAILED(sample->GetTime(&start, &stop)) || FAILED(sample->GetPointer(&data))) return false;
    const LONG length = sample->GetActualDataLength();
    if (length <= 0 || length > (stop - start) / UNITS) return false;
    std::vector<BYTE> expected(static_cast<size_t>(length));
    if (FAILED(reader->SyncRead(start / UNITS, length, expected.data()))) return false;
    return std::memcmp(expected.data(), data, expected.size()) == 0;
}

// Releases a sample the reader handed back and forgets it among those outstanding.
void HandBack(IMediaSample* done, std::vector<IMediaSample*>* outstanding) {
    for (auto it = outstanding->begin(); it != outstanding->end(); ++it) {
        if (*it == done) {
            outstanding->erase(it);
            break;
        }
    }
    done->Release();
}

// Calls WaitForNext until a null sample or `atMost` samples, releasing
// each handed back; how many were. The first call's result in *firstResult.
LONG CollectHandedBack(IAsyncReader* reader, DWORD timeout, LONG atMost, std::vector<IMediaSample*>* outstanding,
                       HRESULT* firstResult) {
    LONG handedBack = 0;
    for (LONG waits = 0; waits < atMost; ++waits) {
        IMediaSample* done = nullptr;
        DWORD_PTR cookie = 0;
        HRESULT result = reader->WaitForNext(timeout, &done, &cookie);
        if (waits == 0 && firstResult != nullptr) *firstResult = result;
        if (done == nullptr) break;
        ++handedBack;
        HandBack(done, outstanding);
    }
    return handedBack;
}

// Takes the ring's next samples and requests the file's pieces from `firstPiece`.
LONG RequestPieces(IAsyncReader* reader, IMemAllocator* ring, LONG firstPiece, LONG count,
                   std::vector<IMediaSample*>* out) {
    LONG made = 0;
    for (LONG index = 0; index < count; ++index) {
        IMediaSample* sample = nullptr;
        if (FAILED(ring->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)) || sample == nullptr) break;
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(firstPiece + index) * kPieceSize * UNITS;
        REFERENCE_TIME stop = start + static_cast<REFERENCE_TIME>(kPieceSize) * UNITS;
        sample->SetTime(&start, &stop);
        if (FAILED(reader->Request(sample, static_cast<DWORD_PTR>(firstPiece + index)))) {
            sample->Release();
            break;
        }
        out->push_back(sample);
        ++made;
    }
    return made;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quor-reader-check FILE\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    int status = 0;
    {
        ComPtr<IBaseFilter> source;
        ComPtr<IFileSourceFilter> fileSource;
        AM_MEDIA_TYPE streamType = {};  // as the graph test loads it: the type the splitter registers
        streamType.majortype = MEDIATYPE_Stream;
        streamType.subtype = GUID_NULL;
        streamType.bFixedSizeSamples = TRUE;
        streamType.lSampleSize = 1;
        ComPtr<IAsyncReader> reader;
        if (FAILED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(source.GetAddressOf()))) ||
            FAILED(source.As(&fileSource)) || FAILED(fileSource->Load(argv[1], &streamType))) {
            std::fprintf(stderr, "quor-reader-check: no File Source (Async) for the file\n");
            CoUninitialize();
            return 1;
        }
        ComPtr<IPin> output = FirstPin(source.Get(), PINDIR_OUTPUT);
        if (!output || FAILED(output.As(&reader))) {
            std::fprintf(stderr, "quor-reader-check: the source offers no IAsyncReader\n");
            CoUninitialize();
            return 1;
        }

        HRESULT hr = S_OK;
        auto* sequential = new CSequentialAllocator(&hr);
        ComPtr<IMemAllocator> ring;
        sequential->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ring.GetAddressOf()));
        sequential->SetWindowCapacity(CMKVParser::kInputWindowLimit);
        ALLOCATOR_PROPERTIES request = {CMKVParser::kInputBufferCount, CMKVParser::kInputBufferSize, 1, 0};
        ComPtr<IMemAllocator> actual;
        hr = reader->RequestAllocator(ring.Get(), &request, actual.GetAddressOf());
        std::printf("allocator\t%s\n", SUCCEEDED(hr) && actual.Get() == ring.Get() ? "preferred" : "other");
        if (FAILED(hr) || FAILED(actual->Commit())) {
            status = 1;
        } else {
            // Several requests at once, collected in whatever order they complete.
            std::vector<IMediaSample*> samples;
            const LONG made = RequestPieces(reader.Get(), actual.Get(), 0, kRequests, &samples);
            LONG intact = 0;
            std::string order;
            for (LONG index = 0; index < made; ++index) {
                IMediaSample* done = nullptr;
                DWORD_PTR cookie = 0;
                HRESULT result = reader->WaitForNext(kWaitLimitMilliseconds, &done, &cookie);
                if (done == nullptr) break;
                order += " " + std::to_string(static_cast<unsigned long>(cookie));
                if (SUCCEEDED(result) && HoldsFileBytes(reader.Get(), done)) ++intact;
                HandBack(done, &samples);
            }
            for (IMediaSample* sample : samples) sample->Release();
            std::fprintf(stderr, "quor-reader-check: completion order%s\n", order.c_str());
            std::printf("ahead\t%ld made\t%ld intact\n", static_cast<long>(made), static_cast<long>(intact));
            samples.clear();

            // A flush with requests outstanding: what comes back, and when.
            const LONG outstanding = RequestPieces(reader.Get(), actual.Get(), kRequests, kRequests, &samples);
            reader->BeginFlush();
            // As the reference pages have it: WaitForNext until a null sample,
            // then what that left outstanding, waited for while still flushing.
            HRESULT firstResult = S_OK;
            const LONG atOnce = CollectHandedBack(reader.Get(), 0, outstanding + 1, &samples, &firstResult);
            const LONG waitedFor =
                CollectHandedBack(reader.Get(), kWaitLimitMilliseconds / 10, outstanding - atOnce, &samples, nullptr);
            std::fprintf(stderr, "quor-reader-check: flush: first WaitForNext 0x%08lX, %ld at once, %ld waited for\n",
                         static_cast<unsigned long>(firstResult), static_cast<long>(atOnce),
                         static_cast<long>(waitedFor));
            const LONG returned = atOnce + waitedFor;
            IMediaSample* refused = nullptr;
            actual->GetBuffer(&refused, nullptr, nullptr, AM_GBF_NOWAIT);
            HRESULT whileFlushing = E_FAIL;
            if (refused != nullptr) {
                REFERENCE_TIME start = 0;
                REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(kPieceSize) * UNITS;
                refused->SetTime(&start, &stop);
                whileFlushing = reader->Request(refused, 0);
                if (SUCCEEDED(whileFlushing)) {
                    IMediaSample* done = nullptr;
                    DWORD_PTR cookie = 0;
                    reader->WaitForNext(kWaitLimitMilliseconds, &done, &cookie);
                }
                refused->Release();
            }
            reader->EndFlush();
            // Any still missing after the flush.
            const LONG afterFlush =
                CollectHandedBack(reader.Get(), kWaitLimitMilliseconds / 10, outstanding - returned, &samples, nullptr);
            std::printf("flush\t%ld outstanding\t%ld handed back while flushing\t%ld after\trequest while flushing %s\n",
                        static_cast<long>(outstanding), static_cast<long>(returned), static_cast<long>(afterFlush),
                        FAILED(whileFlushing) ? "refused" : "taken");
            // Those the reader gave up without handing them back are still ours.
            for (IMediaSample* sample : samples) sample->Release();
            samples.clear();

            std::vector<IMediaSample*> after;
            bool completed = false;
            if (RequestPieces(reader.Get(), actual.Get(), 0, 1, &after) == 1) {
                IMediaSample* done = nullptr;
                DWORD_PTR cookie = 0;
                HRESULT result = reader->WaitForNext(kWaitLimitMilliseconds, &done, &cookie);
                completed = done != nullptr && SUCCEEDED(result) && HoldsFileBytes(reader.Get(), done);
                if (done != nullptr) done->Release();
            }
            std::printf("after\t%s\n", completed ? "read" : "not read");
            actual->Decommit();
        }
    }
    CoUninitialize();
    return status;
}
