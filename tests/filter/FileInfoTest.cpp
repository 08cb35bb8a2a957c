// IMKVFileInfo as a player reads it from the splitter in a graph: every
// TrackEntry in file order with what its header says (a track left out
// included), the choice's rules, the Segment's facts, and the contract's
// errors before and after a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CClassFactory.h"
#include "CFilterGraph.h"
#include "ComPtr.h"
#include "EbmlWriter.h"
#include "ParserTestFile.h"
#include "QuorMKVSplitter.h"
#include "StubSource.h"
#include "TextEncoding.h"
#include "../../include/IMKVFileInfo.h"

namespace QuorTest {
namespace {

// The TrackEntry children of Matroska v4 that the writer has no field for.
constexpr uint32_t kLanguageBcp47Id = 0x22B59D;
constexpr uint32_t kFlagForcedId = 0x55AA;
constexpr uint32_t kFlagVisualImpairedId = 0x55AC;
constexpr uint32_t kFlagTextDescriptionsId = 0x55AD;

// Video, audio with a language, a BCP 47 tag and a flag, a codec the
// splitter cannot play, and a forced, zlib-compressed subtitle track with
// text descriptions.
std::vector<uint8_t> FileOfEveryKind() {
    // The tracks are numbered 1 to 4 in the order they are added, so a track's number is its
    // position plus one. The tests count on that, and on position 2 being the one that cannot be
    // played.
    FileSpec spec;
    spec.Tracks.push_back(VideoTrack(1, "V_MPEG2"));
    spec.Tracks[0].Video->PixelWidth = 320;
    spec.Tracks[0].Video->PixelHeight = 240;
    // Matroska gives this in nanoseconds, so 40000000 is 40 ms a frame, or 25 frames a second.
    spec.Tracks[0].DefaultDuration = 40000000;
    TrackEntryFields audio = AudioTrack(2, "A_AC3");
    audio.Language = "ger";
    audio.Name = "Stereo";
    audio.ExtraChildren = {StringElement(kLanguageBcp47Id, "de-CH"), UnsignedElement(kFlagVisualImpairedId, 1)};
    spec.Tracks.push_back(audio);
    spec.Tracks.push_back(VideoTrack(3, "V_REAL/RV40"));
    TrackEntryFields subtitle = SubtitleTrack(4, "S_TEXT/UTF8");
    subtitle.ExtraChildren = {UnsignedElement(kFlagForcedId, 1), UnsignedElement(kFlagTextDescriptionsId, 1)};
    // This is the file's only content encoding. Encoding 0 at position 3 therefore exists, while
    // encoding 1 there and encoding 0 at position 0 are both out of range.
    subtitle.ContentEncodings = {ZlibEncoding()};
    spec.Tracks.push_back(subtitle);
    // Only tracks 1 and 2 have blocks. What is reported about tracks 3 and 4 can come from nothing
    // but their headers.
    spec.Clusters.push_back(SimpleCluster(0, {{1, 0, true, Bytes(100, 0x11)}, {2, 0, true, Bytes(50, 0x22)}}));
    spec.Cues = std::vector<CueSpec>{{0, 1u, 0}};
    spec.DurationTicks = 1000;
    return BuildFile(spec).Data;
}

// A graph holding the splitter, plus a stub source once Load has been called. Before Load, Info
// answers as it does with no file. Call Load at most once for each rig: Stub is a raw pointer with
// one reference behind it, and a second call would overwrite it.
class FileInfoRig {
public:
    FileInfoRig() {
        HRESULT hr = S_OK;
        Graph = new CFilterGraph(nullptr, &hr);
        // The destructor gives this reference back with NonDelegatingRelease. Graph is a raw
        // pointer, so nothing else would.
        Graph->NonDelegatingAddRef();
        ComPtr<IClassFactory> factory;
        // The splitter is made through the DLL's own class factory entry point, as COM would do
        // it, but without needing the filter to be registered.
        EXPECT_EQ(DllGetClassObject(CLSID_QuorMKVSplitter, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())),
                  S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(Splitter.GetAddressOf())), S_OK);
        EXPECT_EQ(Graph->AddFilter(Splitter.Get(), QUOR_WIDE("Splitter")), S_OK);
        EXPECT_EQ(Splitter->QueryInterface(IID_IMKVFileInfo, reinterpret_cast<void**>(Info.GetAddressOf())), S_OK);
    }
    // The order matters. The graph is stopped before its pins are disconnected, and the pins are
    // disconnected before the filters are let go. Splitter and Stub keep references of their own,
    // so both filters outlive the graph's release.
    ~FileInfoRig() {
        Graph->Stop();
        if (Stub != nullptr) {
            // Disconnect acts only on the pin it is called on, so both ends need it. The peer goes
            // first because it can be found only while the stub's pin still knows its connection.
            // After a refused connection there is no peer and this step is skipped.
            if (IPin* peer = Stub->GetPin(0)->GetConnected()) peer->Disconnect();
            Stub->GetPin(0)->Disconnect();
        }
        Info.Reset();
        Graph->NonDelegatingRelease();
        Splitter.Reset();
        if (Stub != nullptr) Stub->Release();
    }

    // Returns what the connection attempt returned. The splitter reads the file's header while its
    // input pin is being connected, so the facts can be queried as soon as this succeeds, and the
    // graph is never run.
    HRESULT Load(std::vector<uint8_t> data) {
        HRESULT hr = S_OK;
        Stub = new StubSource(std::move(data), &hr);
        // Keeps the stub alive for the destructor, which still uses its pin after stopping the
        // graph and then drops this reference last.
        Stub->AddRef();
        EXPECT_EQ(Graph->AddFilter(Stub, QUOR_WIDE("Stub")), S_OK);
        ComPtr<IPin> input;
        EXPECT_EQ(Splitter->FindPin(QUOR_WIDE("Input"), input.GetAddressOf()), S_OK);
        return Graph->ConnectDirect(Stub->GetPin(0), input.Get(), nullptr);
    }

    // Gives the string as UTF-8, or the result code in angle brackets when it is not S_OK. S_FALSE
    // has the value 1, so an absent string reads "<1>" and can stand in the same table column as
    // real text. Pass result to get the code itself as well.
    std::string String(int32_t position, int32_t which, HRESULT* result = nullptr) {
        LPWSTR text = reinterpret_cast<LPWSTR>(this);  // must be overwritten
        const HRESULT hr = Info->GetTrackString(position, which, &text);
        if (result != nullptr) *result = hr;
        // Any result but S_OK must also have set the pointer to null. It started out non-null, so
        // a call that leaves it alone fails here.
        if (hr != S_OK) {
            EXPECT_EQ(text, nullptr) << "which " << which;
            return "<" + std::to_string(hr) + ">";
        }
        const std::string value = QuorHost::ToUtf8(text);
        // The caller owns the returned string and frees it with the COM task allocator, here once
        // the text has been copied.
        CoTaskMemFree(text);
        return value;
    }

    CFilterGraph* Graph = nullptr;
    ComPtr<IBaseFilter> Splitter;
    ComPtr<IMKVFileInfo> Info;
    StubSource* Stub = nullptr;
};

// Reads one track's facts. cbSize has to be filled in before the call, since a size that is too
// small is refused with E_INVALIDARG. The check is EXPECT, as ASSERT cannot be used in a function
// that returns a value; on failure the caller gets whatever is in the struct.
MKV_TRACK_FACTS Track(IMKVFileInfo* info, int32_t position) {
    MKV_TRACK_FACTS facts = {};
    facts.cbSize = sizeof facts;
    EXPECT_EQ(info->GetTrack(position, &facts), S_OK) << position;
    return facts;
}

TEST(FileInfoTest, EveryTrackEntryInFileOrderWithWhatItsHeaderSays) {
    FileInfoRig rig;
    ASSERT_EQ(rig.Load(FileOfEveryKind()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(rig.Info->GetTrackCount(&count), S_OK);
    // This has to stop the test on a mismatch: the loop below uses the position to index a table
    // of four rows.
    ASSERT_EQ(count, 4);

    // One row for each position. Index counts within a kind of track, not across the file, so the
    // video, audio and subtitle tracks that can be played are all 0. The track left out has -1 and
    // is neither playable nor chosen, yet keeps its place in the list.
    struct Expected {
        uint32_t TrackType;
        int32_t Index;
        int32_t Playable;
        int32_t Chosen;
        uint32_t Flags;
        uint32_t EncodingCount;
        const char* CodecId;
        const char* Language;  // "<1>" is S_FALSE: absent
        const char* Bcp47;
        const char* Name;
    } expected[] = {
        {MKV_TRACK_TYPE_VIDEO, 0, 1, 1, 0, 0, "V_MPEG2", "<1>", "<1>", "<1>"},
        {MKV_TRACK_TYPE_AUDIO, 0, 1, 1, MKV_TRACK_FLAG_VISUAL_IMPAIRED, 0, "A_AC3", "ger", "de-CH", "Stereo"},
        {MKV_TRACK_TYPE_VIDEO, -1, 0, 0, 0, 0, "V_REAL/RV40", "<1>", "<1>", "<1>"},
        {MKV_TRACK_TYPE_SUBTITLE, 0, 1, 1, MKV_TRACK_FLAG_FORCED | MKV_TRACK_FLAG_TEXT_DESCRIPTIONS, 1, "S_TEXT/UTF8", "<1>",
         "<1>", "<1>"},
    };
    for (int32_t position = 0; position < count; ++position) {
        SCOPED_TRACE("position " + std::to_string(position));
        const Expected& want = expected[position];
        const MKV_TRACK_FACTS facts = Track(rig.Info.Get(), position);
        EXPECT_EQ(facts.TrackNumber, static_cast<uint64_t>(position + 1));
        EXPECT_EQ(facts.TrackType, want.TrackType);
        EXPECT_EQ(facts.Index, want.Index);
        EXPECT_EQ(facts.Playable, want.Playable);
        EXPECT_EQ(facts.Chosen, want.Chosen);
        EXPECT_EQ(facts.Flags, want.Flags);
        EXPECT_EQ(facts.EncodingCount, want.EncodingCount);
        EXPECT_EQ(rig.String(position, MKV_TRACK_STRING_CODEC_ID), want.CodecId);
        EXPECT_EQ(rig.String(position, MKV_TRACK_STRING_LANGUAGE), want.Language);
        EXPECT_EQ(rig.String(position, MKV_TRACK_STRING_LANGUAGE_BCP47), want.Bcp47);
        EXPECT_EQ(rig.String(position, MKV_TRACK_STRING_NAME), want.Name);
    }
    const MKV_TRACK_FACTS video = Track(rig.Info.Get(), 0);
    EXPECT_EQ(video.Width, 320);
    EXPECT_EQ(video.Height, 240);
    // The value is the header's own, still in nanoseconds. In DirectShow's 100 ns units it would
    // be 400000.
    EXPECT_EQ(video.FrameDuration, 40000000);
    // Only a track that cannot be played has a reason, and the one left out names its codec.
    EXPECT_EQ(rig.String(0, MKV_TRACK_STRING_REASON), "<1>");
    EXPECT_NE(rig.String(2, MKV_TRACK_STRING_REASON).find("V_REAL/RV40"), std::string::npos);

    MKV_CONTENT_ENCODING encoding = {};
    encoding.cbSize = sizeof encoding;
    ASSERT_EQ(rig.Info->GetTrackEncoding(3, 0, &encoding), S_OK);
    EXPECT_EQ(encoding.Type, static_cast<uint64_t>(MKV_ENCODING_TYPE_COMPRESSION));
    EXPECT_EQ(encoding.CompressionAlgorithm, static_cast<uint64_t>(MKV_COMPRESSION_ZLIB));
    EXPECT_EQ(encoding.Scope, static_cast<uint64_t>(MKV_ENCODING_SCOPE_FRAMES));

    // Each kind has just one playable track and the test sets no preferences, so the file itself
    // decides all three choices.
    for (int32_t kind : {MKV_CHOICE_KIND_VIDEO, MKV_CHOICE_KIND_AUDIO, MKV_CHOICE_KIND_SUBTITLE}) {
        int32_t rule = -1;
        // Any non-null address will do here: the call has to replace it with null for the check
        // below to pass.
        LPWSTR language = reinterpret_cast<LPWSTR>(&rule);
        EXPECT_EQ(rig.Info->GetChoice(kind, &rule, &language), S_OK);
        EXPECT_EQ(rule, MKV_CHOICE_RULE_FILE) << kind;
        EXPECT_EQ(language, nullptr) << "no preference decided it";
    }

    MKV_FILE_FACTS file = {};
    file.cbSize = sizeof file;
    ASSERT_EQ(rig.Info->GetFileFacts(&file), S_OK);
    EXPECT_EQ(file.HasCues, 1);
    // The exact numbers depend on how BuildFile lays out the bytes, so the test asks only that
    // they are filled in.
    EXPECT_GT(file.SegmentSize, 0u);
    EXPECT_GT(file.SegmentDataStart, 0u);
    HRESULT loaded = E_FAIL;
    EXPECT_EQ(rig.Info->GetLoadResult(&loaded), S_OK);
    EXPECT_EQ(loaded, S_OK);
}

TEST(FileInfoTest, ErrorsAsTheHeaderPromises) {
    FileInfoRig rig;
    // The sizes are set correctly up front, so the E_FAIL answers below can come only from there
    // being no file.
    MKV_TRACK_FACTS facts = {};
    facts.cbSize = sizeof facts;
    MKV_FILE_FACTS file = {};
    file.cbSize = sizeof file;
    MKV_CONTENT_ENCODING encoding = {};
    encoding.cbSize = sizeof encoding;
    int32_t count = 0;
    int32_t rule = 0;
    LPWSTR text = nullptr;
    HRESULT loaded = E_FAIL;
    // Before any file: nothing to tell but the verdict, which is none yet.
    EXPECT_EQ(rig.Info->GetTrackCount(&count), E_FAIL);
    EXPECT_EQ(rig.Info->GetTrack(0, &facts), E_FAIL);
    EXPECT_EQ(rig.Info->GetFileFacts(&file), E_FAIL);
    EXPECT_EQ(rig.Info->GetChoice(MKV_CHOICE_KIND_AUDIO, &rule, nullptr), E_FAIL);
    EXPECT_EQ(rig.Info->GetLoadResult(&loaded), S_OK);
    EXPECT_EQ(loaded, S_OK);

    ASSERT_EQ(rig.Load(FileOfEveryKind()), S_OK);
    MKV_TRACK_FACTS small = {};
    // Four bytes short of the real struct, which is enough for GetTrack to refuse it.
    small.cbSize = sizeof small - 4;
    // The calls run while this array is being initialized, so the loop after it only compares
    // stored results. With four tracks the valid positions are 0 to 3, which makes 4 the first one
    // past the end.
    const struct {
        const char* Call;
        HRESULT Result;
        HRESULT Expected;
    } cases[] = {
        {"GetTrackCount(null)", rig.Info->GetTrackCount(nullptr), E_POINTER},
        {"GetTrack(4)", rig.Info->GetTrack(4, &facts), E_INVALIDARG},
        {"GetTrack(-1)", rig.Info->GetTrack(-1, &facts), E_INVALIDARG},
        {"GetTrack(null)", rig.Info->GetTrack(0, nullptr), E_POINTER},
        {"GetTrack(short cbSize)", rig.Info->GetTrack(0, &small), E_INVALIDARG},
        {"GetTrackString(unknown)", rig.Info->GetTrackString(0, 99, &text), E_INVALIDARG},
        {"GetTrackString(null)", rig.Info->GetTrackString(0, MKV_TRACK_STRING_CODEC_ID, nullptr), E_POINTER},
        {"GetTrackEncoding(past the count)", rig.Info->GetTrackEncoding(3, 1, &encoding), E_INVALIDARG},
        {"GetTrackEncoding(none)", rig.Info->GetTrackEncoding(0, 0, &encoding), E_INVALIDARG},
        {"GetChoice(unknown kind)", rig.Info->GetChoice(3, &rule, nullptr), E_INVALIDARG},
        {"GetChoice(null)", rig.Info->GetChoice(MKV_CHOICE_KIND_AUDIO, nullptr, nullptr), E_POINTER},
        {"GetFileFacts(null)", rig.Info->GetFileFacts(nullptr), E_POINTER},
        {"GetLoadResult(null)", rig.Info->GetLoadResult(nullptr), E_POINTER},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Result, c.Expected) << c.Call;
    EXPECT_EQ(text, nullptr);
}

// The bytes are not a Matroska file. The two codes differ on purpose: connecting reports that no
// media type was agreed on, while GetLoadResult keeps the splitter's own verdict on the file.
// There is still no track list, so the count fails as it does before any file.
TEST(FileInfoTest, ARefusedFileLeavesItsVerdict) {
    FileInfoRig rig;
    EXPECT_EQ(rig.Load(std::vector<uint8_t>(4096, 0x5A)), VFW_E_NO_ACCEPTABLE_TYPES);
    HRESULT loaded = S_OK;
    EXPECT_EQ(rig.Info->GetLoadResult(&loaded), S_OK);
    EXPECT_EQ(loaded, VFW_E_TYPE_NOT_ACCEPTED);
    int32_t count = 0;
    EXPECT_EQ(rig.Info->GetTrackCount(&count), E_FAIL);
}

}  // namespace
}  // namespace QuorTest
