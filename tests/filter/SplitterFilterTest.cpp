// The splitter filter in a graph of the host's: its pins and their order
// for every kind of file, the input pin's media types and connection rules
// (pull only, refusals leaving nothing behind), disconnection, the class
// factory, state changes, errors on the reader thread, and what
// IMKVFileInfo tells of a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CClassFactory.h"
#include "CFileSource.h"
#include "CFilterGraph.h"
#include "CMKVParser.h"
#include "CSinkFilter.h"
#include "ComPtr.h"
#include "EbmlWriter.h"
#include "../../include/IMKVAttachments.h"
#include "../../include/IMKVFileInfo.h"
#include "../../include/MediaTypeGuids.h"
#include "ParserTestFile.h"
#include "QuorMKVSplitter.h"
#include "QuorMKVSpltInputPin.h"
#include "../../include/QuorMediaTypes.h"
#include "SparseCopy.h"
#include "StubSource.h"
#include "TextEncoding.h"

namespace QuorTest {
namespace {

// Sixty seconds, given to each WaitForCompletion and to the event waits of the deadlock test. A
// wait that runs out returns a result other than the one expected, so a stuck playback shows up as
// a failed check and not as a run that hangs.
constexpr DWORD kWatchdogMilliseconds = 60000;

// Binary mode keeps the bytes as they lie on disk. A path that cannot be opened raises nothing
// here: the stream iterator is at its end at once and the result is an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
}

std::string PinName(IPin* pin) {
    PIN_INFO info = {};
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return "<none>";
    // QueryPinInfo hands out the filter with a reference added for the caller. Without this
    // release every name asked for would leave one reference behind, and the filter would outlive
    // its rig.
    if (info.pFilter != nullptr) info.pFilter->Release();
    return QuorHost::ToUtf8(info.achName);
}

// A file of the writer with the tracks asked for, one keyframe each, and cues.
std::vector<uint8_t> FileWithTracks(bool video, bool audio, bool subtitle) {
    // Track numbers are tied to the kind and not to the position: video is 1, audio 2, subtitles
    // 3, whichever of them are present. A file with audio alone therefore has a single track whose
    // number is 2.
    FileSpec spec;
    std::vector<BlockSpec> blocks;
    if (video) {
        spec.Tracks.push_back(VideoTrack(1, "V_MPEG2"));
        blocks.push_back({1, 0, true, Bytes(100, 0x11)});
    }
    if (audio) {
        spec.Tracks.push_back(AudioTrack(2, "A_AC3"));
        blocks.push_back({2, 0, true, Bytes(50, 0x22)});
    }
    if (subtitle) {
        spec.Tracks.push_back(SubtitleTrack(3, "S_TEXT/UTF8"));
        blocks.push_back({3, 0, true, Bytes(10, 'a')});
    }
    spec.Clusters.push_back(SimpleCluster(0, blocks));
    // The cue has to name a track that exists, so it names video (1) when there is one and audio
    // (2) otherwise. Callers must ask for at least one of these two, as subtitles alone would
    // leave the cue pointing at no track.
    spec.Cues = std::vector<CueSpec>{{0, video ? 1u : 2u, 0}};
    spec.DurationTicks = 1000;
    return BuildFile(spec).Data;
}

// A graph with a source (the stub over bytes, or the host's file source),
// the splitter made through its class factory, and on request a sink per
// output pin.
class SplitterRig {
public:
    // Makes the splitter the way a COM client does, through DllGetClassObject and IClassFactory.
    // The rig holds one reference on the graph and one on the splitter, and both are given back in
    // the destructor. No source is added yet: UseStub or UseFile does that, then ConnectInput,
    // then ConnectSinks, in this order.
    SplitterRig() {
        HRESULT hr = S_OK;
        Graph = new CFilterGraph(nullptr, &hr);
        Graph->NonDelegatingAddRef();
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_QuorMKVSplitter, IID_IClassFactory,
                                    reinterpret_cast<void**>(factory.GetAddressOf())),
                  S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&Splitter)), S_OK);
        // The same object under its concrete type, for reading members such as Parser and
        // ByteStream. No reference is taken for it, so only Splitter is released at the end.
        Filter = static_cast<QuorMKVSplitter*>(Splitter);
        EXPECT_EQ(Graph->AddFilter(Splitter, QUOR_WIDE("Splitter")), S_OK);
    }
    // The order matters. The graph is stopped first, so nothing streams while pins come apart;
    // then both ends of the input connection are cut; only then are references dropped. The rig's
    // own references keep the splitter and the source alive while the graph lets go of them.
    ~SplitterRig() {
        Graph->Stop();
        // SourcePin is null in tests that never chose a source, and its peer is null when the
        // connection was refused or already undone. The peer has to be disconnected first, because
        // the source pin's own Disconnect forgets who the peer was.
        if (SourcePin() != nullptr && SourcePin()->GetConnected() != nullptr) {
            SourcePin()->GetConnected()->Disconnect();
            SourcePin()->Disconnect();
        }
        for (CSinkFilter* sink : Sinks) sink->Release();
        Graph->NonDelegatingRelease();
        Splitter->Release();
        if (Stub != nullptr) Stub->Release();
        if (File != nullptr) File->Release();
    }

    // The reference is taken before the first check. A failed ASSERT returns from this method, and
    // the destructor's Release of a non-null Stub then still has a reference to match.
    void UseStub(std::vector<uint8_t> data) {
        HRESULT hr = S_OK;
        Stub = new StubSource(std::move(data), &hr);
        Stub->AddRef();
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(Graph->AddFilter(Stub, QUOR_WIDE("Stub")), S_OK);
    }
    // The file is loaded before the filter joins the graph. As in UseStub, the reference comes
    // first, so that a failed check leaves the destructor's Release balanced.
    void UseFile(const std::string& path) {
        HRESULT hr = S_OK;
        File = new CFileSource(nullptr, &hr);
        File->AddRef();
        const QuorHost::WideText name = QuorHost::FromUtf8(path);
        ASSERT_EQ(File->Load(name.c_str(), nullptr), S_OK);
        ASSERT_EQ(Graph->AddFilter(File, QUOR_WIDE("File")), S_OK);
    }

    // The stub wins if both sources were set; null says that neither was, which the destructor
    // relies on.
    CBasePin* SourcePin() { return Stub != nullptr ? Stub->GetPin(0) : File != nullptr ? File->GetPin(0) : nullptr; }
    // Pin 0 is the input pin for the filter's whole life; output pins start at index 1 and exist
    // only while a file is connected.
    IPin* InputPin() { return Filter->GetPin(0); }
    // The null media type leaves it to the two pins to agree on one. Tests that need a particular
    // type, or the pin's own error code, call ReceiveConnection instead.
    HRESULT ConnectInput() { return Graph->ConnectDirect(SourcePin(), InputPin(), nullptr); }

    // A sink on every output pin.
    void ConnectSinks() {
        // Starting at 1 skips the input pin. Before ConnectInput the pin count is 1, so the loop
        // would do nothing and leave Sinks empty. Sinks[i] ends up behind pin i + 1, which lets
        // the tests compare dumps by index between runs.
        for (int index = 1; index < Filter->GetPinCount(); ++index) {
            HRESULT hr = S_OK;
            auto* sink = new CSinkFilter(nullptr, &hr);
            sink->AddRef();
            // Stored before the checks below, so that the destructor releases the sink even when
            // adding or connecting it fails and the method returns early.
            Sinks.push_back(sink);
            ASSERT_EQ(Graph->AddFilter(sink, QUOR_WIDE("Sink")), S_OK);
            ASSERT_EQ(Graph->ConnectDirect(Filter->GetPin(index), sink->GetPin(0), nullptr), S_OK);
        }
    }

    std::vector<std::string> PinNames() {
        std::vector<std::string> names;
        for (int index = 0; index < Filter->GetPinCount(); ++index) names.push_back(PinName(Filter->GetPin(index)));
        return names;
    }

    CFilterGraph* Graph = nullptr;
    // Holds the rig's reference on the splitter.
    IBaseFilter* Splitter = nullptr;
    // Borrowed from Splitter; it must not be released on its own.
    QuorMKVSplitter* Filter = nullptr;
    StubSource* Stub = nullptr;
    CFileSource* File = nullptr;
    // One reference each, in the order of the output pins.
    std::vector<CSinkFilter*> Sinks;
};

TEST(SplitterFilterTest, AFreshFilterHasOnlyItsInputPinAndAnswersItsInterfaces) {
    SplitterRig rig;
    EXPECT_EQ(rig.Filter->GetPinCount(), 1);
    EXPECT_EQ(PinName(rig.Filter->GetPin(0)), "Input");
    EXPECT_EQ(rig.Filter->GetPin(1), nullptr);
    EXPECT_EQ(rig.Filter->GetPin(-1), nullptr);

    struct {
        const IID& iid;
        HRESULT expected;
    } interfaces[] = {{IID_IUnknown, S_OK},         {IID_IBaseFilter, S_OK},          {IID_IMediaFilter, S_OK},
                      {IID_IPersist, S_OK},         {IID_IAMovieSetup, S_OK},         {IID_IMKVAudioControl, S_OK},
                      {IID_IMKVSubtitleControl, S_OK}, {IID_IAsyncReader, E_NOINTERFACE}, {IID_IMemInputPin, E_NOINTERFACE}};
    // A refused interface must also leave the pointer null, so both the code and the pointer are
    // compared for each entry. The ComPtr lives inside the loop body and releases each answer
    // before the next is asked for.
    for (const auto& entry : interfaces) {
        ComPtr<IUnknown> answer;
        EXPECT_EQ(rig.Splitter->QueryInterface(entry.iid, reinterpret_cast<void**>(answer.GetAddressOf())), entry.expected);
        EXPECT_EQ(answer.Get() != nullptr, entry.expected == S_OK);
    }
    EXPECT_EQ(rig.Splitter->QueryInterface(IID_IMKVAudioControl, nullptr), E_POINTER);

    // Without a file the track controls have nothing to tell.
    ComPtr<IMKVAudioControl> audio;
    ComPtr<IMKVSubtitleControl> subtitle;
    ASSERT_EQ(rig.Splitter->QueryInterface(IID_IMKVAudioControl, reinterpret_cast<void**>(audio.GetAddressOf())), S_OK);
    ASSERT_EQ(rig.Splitter->QueryInterface(IID_IMKVSubtitleControl, reinterpret_cast<void**>(subtitle.GetAddressOf())), S_OK);
    int32_t count = 7;
    EXPECT_EQ(audio->GetAudioTrackCount(&count), E_FAIL);
    EXPECT_EQ(subtitle->SelectSubtitleTrack(0), E_FAIL);

    CLSID clsid = {};
    EXPECT_EQ(rig.Splitter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_QuorMKVSplitter);
    // Registration goes through the DLL's exports, not a live filter.
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(rig.Splitter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(setup.GetAddressOf())), S_OK);
    EXPECT_EQ(setup->Register(), S_FALSE);
}

TEST(SplitterFilterTest, TheClassFactoryAggregatesOnlyThroughIUnknown) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_QuorMKVSplitter, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())),
              S_OK);
    // The pointer serves only as a non-null value. Under COM's rules an aggregated object may be
    // created only when IUnknown is asked for, and the call below asks for IBaseFilter.
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory.Get());  // any non-null outer unknown
    void* object = nullptr;
    // The base classes' answer, as Microsoft's have it: no such interface for an aggregate.
    EXPECT_EQ(factory->CreateInstance(outer, IID_IBaseFilter, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    const CLSID other = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    EXPECT_EQ(DllGetClassObject(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
}

TEST(SplitterFilterTest, OutputPinsFollowTheFileAndGoWithTheInputConnection) {
    struct {
        bool Video, Audio, Subtitle;
        std::vector<std::string> Pins;
    } cases[] = {
        {true, true, true, {"Input", "Video", "Audio", "~Subtitle"}},
        {false, true, false, {"Input", "Audio"}},
        {true, false, false, {"Input", "Video"}},
        {false, true, true, {"Input", "Audio", "~Subtitle"}},
    };
    // Each case gets a fresh rig and goes through the whole life of the output pins: they appear
    // on connecting the input in the order video, audio, subtitles, they take a sink each, and
    // they vanish on disconnecting it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pins.back());
        SplitterRig rig;
        rig.UseStub(FileWithTracks(c.Video, c.Audio, c.Subtitle));
        ASSERT_EQ(rig.ConnectInput(), S_OK);
        EXPECT_EQ(rig.PinNames(), c.Pins);
        // One past the last pin must give null and not a stale pin. With all three kinds the count
        // is 4, so index 4 is asked for.
        EXPECT_EQ(rig.Filter->GetPin(rig.Filter->GetPinCount()), nullptr);
        // Each output pin offers its kind's major type first.
        for (int index = 1; index < rig.Filter->GetPinCount(); ++index) {
            const std::string name = PinName(rig.Filter->GetPin(index));
            // Any name other than "Video" and "Audio" is taken for the subtitle pin, whose name
            // begins with a tilde.
            const GUID& major = name == "Video" ? MEDIATYPE_Video : name == "Audio" ? MEDIATYPE_Audio : QuorMedia::MEDIATYPE_Subtitle;
            CMediaType offered;
            ASSERT_EQ(static_cast<CBasePin*>(rig.Filter->GetPin(index))->GetMediaType(0, &offered), S_OK) << name;
            EXPECT_TRUE(*offered.Type() == major) << name;
        }
        rig.ConnectSinks();
        ASSERT_EQ(rig.Sinks.size(), c.Pins.size() - 1);

        // Disconnecting the input removes every output pin, disconnected from its sink.
        ASSERT_EQ(rig.InputPin()->Disconnect(), S_OK);
        // Disconnect acts on one end of a connection only, so the source's pin has to be told as
        // well. The checks that follow look at the splitter's side, which was cleared by the input
        // pin's own Disconnect.
        ASSERT_EQ(rig.SourcePin()->Disconnect(), S_OK);
        EXPECT_EQ(rig.Filter->GetPinCount(), 1);
        EXPECT_EQ(rig.Filter->Parser, nullptr);
        EXPECT_EQ(rig.Filter->ByteStream, nullptr);
        // The sinks are still alive here through the rig's references, so they can be asked. The
        // splitter has to break the downstream end too, or a sink would keep a pointer to a pin
        // that no longer exists.
        for (CSinkFilter* sink : rig.Sinks) EXPECT_FALSE(sink->InputPin()->IsConnected());
    }
}

TEST(SplitterFilterTest, TheInputPinTakesAByteStreamOfAnySourceOrOurMatroskaTypeOnly) {
    SplitterRig rig;
    auto* input = static_cast<CBasePin*>(rig.InputPin());
    const GUID otherSubtype = MEDIASUBTYPE_MPEG2_VIDEO;
    // The expected values show how GUID_NULL counts as "not stated". A stream without a subtype
    // passes, and so does a type with neither part set, but Video without a subtype fails because
    // its major type is stated and wrong.
    struct {
        const GUID& Major;
        const GUID& Sub;
        HRESULT Expected;
    } checks[] = {{MEDIATYPE_Stream, GUID_NULL, S_OK},
                  {MEDIATYPE_Stream, MEDIASUBTYPE_QuorMatroska, S_OK},
                  {MEDIATYPE_Stream, otherSubtype, S_FALSE},
                  {MEDIATYPE_Video, MEDIASUBTYPE_QuorMatroska, S_FALSE},
                  {GUID_NULL, GUID_NULL, S_OK},
                  {MEDIATYPE_Video, GUID_NULL, S_FALSE}};
    for (const auto& check : checks) {
        CMediaType type;
        type.SetType(&check.Major);
        type.SetSubtype(&check.Sub);
        // S_FALSE is the refusal and yet a success code, so the exact value is compared; a
        // SUCCEEDED test would take a refused type for an accepted one.
        EXPECT_EQ(input->CheckMediaType(&type), check.Expected);
    }
    EXPECT_EQ(input->CheckMediaType(nullptr), E_POINTER);

    // Positions 0 to 2 are the offers, 3 ends the enumeration with VFW_S_NO_MORE_ITEMS, and a
    // negative position is an error. The end marker is a success code as well. Null GUID pointers
    // mark the rows where no type is to be compared.
    struct {
        int Position;
        HRESULT Expected;
        const GUID* Major;
        const GUID* Sub;
    } proposals[] = {{0, S_OK, &MEDIATYPE_Stream, &GUID_NULL},
                     {1, S_OK, &GUID_NULL, &GUID_NULL},
                     {2, S_OK, &MEDIATYPE_Stream, &MEDIASUBTYPE_QuorMatroska},
                     {3, VFW_S_NO_MORE_ITEMS, nullptr, nullptr},
                     {-1, E_INVALIDARG, nullptr, nullptr}};
    for (const auto& proposal : proposals) {
        CMediaType type;
        EXPECT_EQ(input->GetMediaType(proposal.Position, &type), proposal.Expected) << proposal.Position;
        if (proposal.Major != nullptr) {
            EXPECT_TRUE(*type.Type() == *proposal.Major);
            EXPECT_TRUE(*type.Subtype() == *proposal.Sub);
        }
    }
    ComPtr<IMemInputPin> memInput;
    // The question itself makes the filter a pushing source's; ask it last.
    ASSERT_EQ(rig.InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(memInput.GetAddressOf())), S_OK);
    EXPECT_EQ(memInput->ReceiveCanBlock(), S_FALSE);
    // While stopped a sample is refused before it is looked at.
    EXPECT_EQ(memInput->Receive(nullptr), VFW_E_WRONG_STATE);
}

TEST(SplitterFilterTest, RefusedConnectionsLeaveNothingBehind) {
    const std::vector<uint8_t> file = FileWithTracks(true, true, false);
    // A source without IAsyncReader: refused in the connection check.
    {
        SplitterRig rig;
        rig.UseStub(file);
        // Makes the stub stop offering IAsyncReader, which the splitter needs since it pulls its
        // data. Setting it back to true further down lets the same rig show that the refusal was
        // not remembered.
        rig.Stub->OffersReader = false;
        EXPECT_EQ(rig.ConnectInput(), E_NOINTERFACE);
        EXPECT_EQ(rig.Filter->GetPinCount(), 1);
        EXPECT_EQ(rig.Filter->Parser, nullptr);
        // Nothing of the attempt stays: the next one connects and reads the file.
        rig.Stub->OffersReader = true;
        EXPECT_EQ(rig.ConnectInput(), S_OK);
        // Three pins are the input, video and audio; the file was built without subtitles.
        EXPECT_EQ(rig.Filter->GetPinCount(), 3);
    }
    // A type the pin does not take, after the reader was connected in the check.
    {
        SplitterRig rig;
        rig.UseStub(file);
        CMediaType video;
        video.SetType(&MEDIATYPE_Video);
        video.SetSubtype(&GUID_NULL);
        // The source is offered straight to the pin, so the code seen is the pin's own. After the
        // refusal neither the connection nor the ring may remain, and an ordinary connection on
        // the same rig must then succeed.
        EXPECT_EQ(rig.InputPin()->ReceiveConnection(rig.SourcePin(), &video), VFW_E_TYPE_NOT_ACCEPTED);
        EXPECT_FALSE(rig.Filter->InputPin->IsConnected());
        EXPECT_EQ(rig.Filter->InputPin->GetRing(), nullptr);
        EXPECT_EQ(rig.ConnectInput(), S_OK);
        EXPECT_EQ(rig.Filter->GetPinCount(), 3);
    }
    // Not Matroska: the header read refuses it, pins and parser gone again.
    // (A graph's connection reports it as no acceptable type.)
    {
        SplitterRig rig;
        // An EBML file starts with the bytes 1A 45 DF A3, so 4096 bytes of 0x5A cannot pass as a
        // header. The media type itself is acceptable, which means the refusal comes from reading
        // the content and not from the type check.
        rig.UseStub(std::vector<uint8_t>(4096, 0x5A));
        CMediaType stream;
        stream.SetType(&MEDIATYPE_Stream);
        stream.SetSubtype(&GUID_NULL);
        EXPECT_EQ(rig.InputPin()->ReceiveConnection(rig.SourcePin(), &stream), VFW_E_TYPE_NOT_ACCEPTED);
        EXPECT_EQ(rig.ConnectInput(), VFW_E_NO_ACCEPTABLE_TYPES);
        EXPECT_EQ(rig.Filter->GetPinCount(), 1);
        EXPECT_EQ(rig.Filter->Parser, nullptr);
        EXPECT_EQ(rig.Filter->ByteStream, nullptr);
        EXPECT_EQ(rig.Filter->InputPin->GetRing(), nullptr);
    }
}

TEST(SplitterFilterTest, OnceAskedForIMemInputPinTheFilterRefusesEveryConnection) {
    SplitterRig rig;
    rig.UseStub(FileWithTracks(true, true, false));
    ComPtr<IMemInputPin> memInput;
    ASSERT_EQ(rig.InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(memInput.GetAddressOf())), S_OK);
    CMediaType stream;
    stream.SetType(&MEDIATYPE_Stream);
    stream.SetSubtype(&GUID_NULL);
    // The second attempt shows that the refusal is lasting: having been asked for IMemInputPin,
    // the filter does not return to pulling after one failed connection. Each attempt must also
    // leave no pins, no parser and no ring behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(rig.InputPin()->ReceiveConnection(rig.SourcePin(), &stream), E_INVALIDARG) << attempt;
        EXPECT_EQ(rig.Filter->GetPinCount(), 1);
        EXPECT_EQ(rig.Filter->Parser, nullptr);
        EXPECT_EQ(rig.Filter->InputPin->GetRing(), nullptr);
    }
}

TEST(SplitterFilterTest, TheSourceFileNameComesFromTheSourceWhenItHasOne) {
    {
        SplitterRig rig;
        rig.UseFile(std::string(QUOR_MEDIA_DIR) + "/mpeg4asp_mp3.mkv");
        ASSERT_EQ(rig.ConnectInput(), S_OK);
        EXPECT_EQ(QuorHost::ToUtf8(rig.Filter->SourceFileName), std::string(QUOR_MEDIA_DIR) + "/mpeg4asp_mp3.mkv");
    }
    {
        SplitterRig rig;
        rig.UseStub(FileWithTracks(false, true, false));
        ASSERT_EQ(rig.ConnectInput(), S_OK);
        // The stub in this block has no file name to give, so the name must be the empty string,
        // with its terminator in the first place.
        EXPECT_EQ(rig.Filter->SourceFileName[0], 0);
    }
}

TEST(SplitterFilterTest, StateChangesWithoutAnInputConnectionOnlyChangeTheState) {
    SplitterRig rig;
    // Starts as a value that the first GetState has to overwrite, since Paused is expected there.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(rig.Splitter->Stop(), S_OK);  // already stopped
    EXPECT_EQ(rig.Splitter->Pause(), S_OK);
    // The timeout of 0 means that GetState may not wait. With no input connected there is nothing
    // to queue, so S_OK is expected at once, not the code for a change still under way.
    EXPECT_EQ(rig.Splitter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(rig.Splitter->Run(0), S_OK);
    EXPECT_EQ(rig.Splitter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(rig.Splitter->Stop(), S_OK);
    EXPECT_EQ(rig.Splitter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

// Pausing while running changes only the state: the run delivers what a
// run without pauses delivers, after one new segment and one discontinuity.
// A run after a stop starts over from the first Cluster.
TEST(SplitterFilterTest, PausingWhileRunningKeepsTheStreamAndARunAfterStopStartsOver) {
    const std::string path = std::string(QUOR_MEDIA_DIR) + "/ffmpeg_avc_aac_file.mkv";
    SplitterRig rig;
    rig.UseFile(path);
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    rig.ConnectSinks();
    ASSERT_EQ(rig.Sinks.size(), 3u);  // video, audio, subtitles

    // One dump per output pin from the undisturbed run 0. Run 1 is paused and resumed twenty times
    // and has to produce the same text pin by pin.
    std::vector<std::string> firstRun;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // Without the reset the events of run 0 would still be recorded in run 1, the count of
        // segments would be 2, and the dumps could not match.
        for (CSinkFilter* sink : rig.Sinks) sink->Reset();
        ASSERT_EQ(rig.Graph->Run(), S_OK);
        // The test on run is part of the loop condition, so the body never executes in run 0. Each
        // turn pauses and runs the graph without a stop in between, which must not restart the
        // stream.
        for (int toggle = 0; run == 1 && toggle < 20; ++toggle) {
            ASSERT_EQ(rig.Graph->Pause(), S_OK);
            ASSERT_EQ(rig.Graph->Run(), S_OK);
        }
        LONG code = 0;
        ASSERT_EQ(rig.Graph->WaitForCompletion(kWatchdogMilliseconds, &code), S_OK);
        ASSERT_EQ(code, EC_COMPLETE);
        for (size_t index = 0; index < rig.Sinks.size(); ++index) {
            const std::vector<SinkEvent> events = rig.Sinks[index]->Events();
            int segments = 0, discontinuities = 0, samples = 0;
            for (const SinkEvent& event : events) {
                // Each comparison adds 0 or 1. Discontinuities are counted on samples only, so an
                // event of another kind cannot add to them. Exactly one is expected for each run,
                // however often it was paused.
                segments += event.EventKind == SinkEvent::Kind::NewSegment;
                samples += event.EventKind == SinkEvent::Kind::Sample;
                discontinuities += event.EventKind == SinkEvent::Kind::Sample && event.Discontinuity;
            }
            EXPECT_EQ(segments, 1);
            EXPECT_EQ(discontinuities, 1);
            EXPECT_GT(samples, 0);
            const std::string dump = rig.Sinks[index]->Dump("pin");
            if (run == 0) {
                firstRun.push_back(dump);
            } else {
                EXPECT_EQ(dump, firstRun[index]);
            }
        }
        // The stop ends each pass, so that the next Run begins from the stopped state and
        // therefore at the first Cluster again.
        ASSERT_EQ(rig.Graph->Stop(), S_OK);
    }
}

// Every order of state changes, applied to the graph while the file plays:
// whatever came before, a stop and a run deliver the whole file once more.
TEST(SplitterFilterTest, AfterAnyOrderOfStateChangesARunFromStoppedDeliversTheWholeFile) {
    enum Change { Stop, Pause, Run };
    const std::vector<std::vector<Change>> orders = {
        {Stop}, {Pause, Stop}, {Pause, Pause, Run}, {Run, Stop, Run}, {Run, Pause, Stop},
        {Pause, Run, Pause, Run}, {Stop, Stop, Pause}, {Run, Run, Stop, Stop}, {Pause, Stop, Run, Pause, Stop},
    };
    // One rig serves every order, so whatever state an order leaves behind is carried into the
    // next. That is part of the test: playWhole has to recover from all of it.
    SplitterRig rig;
    rig.UseFile(std::string(QUOR_MEDIA_DIR) + "/mpeg2_ac3_dts_nocues.mkv");
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    rig.ConnectSinks();
    std::vector<std::string> whole;
    // Stops, clears the sinks, plays to the end and returns one dump per sink. The stop comes
    // before the reset, so that late events of the earlier playback cannot land in the new record.
    // The checks are EXPECT and not ASSERT because ASSERT needs a function that returns void.
    auto playWhole = [&]() {
        std::vector<std::string> dumps;
        rig.Graph->Stop();
        for (CSinkFilter* sink : rig.Sinks) sink->Reset();
        EXPECT_EQ(rig.Graph->Run(), S_OK);
        LONG code = 0;
        EXPECT_EQ(rig.Graph->WaitForCompletion(kWatchdogMilliseconds, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        for (CSinkFilter* sink : rig.Sinks) dumps.push_back(sink->Dump("pin"));
        return dumps;
    };
    whole = playWhole();
    ASSERT_EQ(whole.size(), 2u);  // video and audio
    // Guards the comparison below: if the first playback had delivered no samples, empty dumps
    // would equal each other and the orders would prove nothing.
    for (const std::string& dump : whole) EXPECT_NE(dump.find("\tsample\t"), std::string::npos);
    for (size_t order = 0; order < orders.size(); ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        for (Change change : orders[order]) {
            // Some orders end paused or running, and their playback may still be in progress when
            // playWhole is called.
            const HRESULT hr = change == Stop ? rig.Graph->Stop() : change == Pause ? rig.Graph->Pause() : rig.Graph->Run();
            ASSERT_EQ(hr, S_OK);
        }
        EXPECT_EQ(playWhole(), whole);
    }
}

// The file played to its end through the stub, each sink's dump, and what
// the stub saw; then stopped as soon as it runs again, after which no
// request may be left with the source.
// A renderer that, as Wine's DirectSound renderer does behind a decoder,
// asks upstream for IMediaSeeking inside EndOfStream; it lingers there first,
// so that a Stop of the splitter (holding the filter's lock, waiting for the
// queue thread) overlaps it.
class SeekingAtEndPin : public CBaseInputPin {
public:
    // A pin that accepts any type and drops every sample; only its handling of the end of the
    // stream matters.
    SeekingAtEndPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result)
        : CBaseInputPin(NAME("Seeking at end"), filter, lock, result, QUOR_WIDE("In")) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample*) override { return S_OK; }
    // Runs on the thread that delivers the end of the stream. It signals first, then lingers for
    // 200 ms, then queries the connected output pin, so a test that waits for the signal and stops
    // at once has its Stop under way when the query arrives.
    STDMETHODIMP EndOfStream() override {
        InEndOfStream.Set();
        constexpr DWORD kLingerMilliseconds = 200;
        Sleep(kLingerMilliseconds);
        ComPtr<IMediaSeeking> seeking;
        // GetConnected is the splitter's output pin. If answering needed the lock that Stop holds,
        // this call and Stop would wait for each other. The result is kept for the test, which
        // reads it once its threads have been joined.
        AnswerAtEnd = GetConnected()->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
        return S_OK;
    }
    CAMEvent InEndOfStream;
    HRESULT AnswerAtEnd = E_FAIL;  // until it is asked
};

// The smallest filter that can carry the pin above. The pin is a plain member, so it has no life
// of its own; Lock is declared before it and is therefore constructed first and destroyed last.
class SeekingAtEndSink : public CBaseFilter {
public:
    explicit SeekingAtEndSink(HRESULT* result)
        : CBaseFilter(NAME("Seeking at end"), nullptr, &Lock, GUID_NULL, result), Pin(this, &Lock, result) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &Pin : nullptr; }
    CCritSec Lock;
    SeekingAtEndPin Pin;
};

TEST(SplitterFilterTest, AStopWhileARendererAsksForSeekingAtTheEndOfStreamDoesNotDeadlock) {
    SplitterRig rig;
    rig.UseStub(FileWithTracks(false, true, false));
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    HRESULT hr = S_OK;
    auto* sink = new SeekingAtEndSink(&hr);
    // The test's own reference, given back in its last line. The sink is not in the rig's Sinks,
    // so the rig's destructor will not release it.
    sink->NonDelegatingAddRef();
    ASSERT_EQ(rig.Graph->AddFilter(sink, QUOR_WIDE("Sink")), S_OK);
    ASSERT_EQ(rig.Graph->ConnectDirect(rig.Filter->GetPin(1), &sink->Pin, nullptr), S_OK);
    // Pausing the splitter alone is enough to make it stream, and with a single short audio track
    // the end of the stream follows soon. The wait below returns once the renderer is inside
    // EndOfStream.
    ASSERT_EQ(rig.Splitter->Pause(), S_OK);
    ASSERT_TRUE(sink->Pin.InEndOfStream.Wait(kWatchdogMilliseconds));
    // The splitter alone, as a graph stops it after its renderers.
    std::thread stopper([&] { rig.Splitter->Stop(); });
    CAMEvent stopped;
    // A thread's join has no timeout. This helper does the joining and then sets an event, which
    // turns "has Stop returned" into something the test can wait for with a limit.
    std::thread watcher([&] {
        stopper.join();
        stopped.Set();
    });
    if (!stopped.Wait(kWatchdogMilliseconds)) {
        ADD_FAILURE() << "Stop and the end of stream's question deadlocked";
        // Leaves without running destructors. Joining would wait forever, and destroying a
        // std::thread that is still joinable ends the process anyway, with a less helpful message.
        std::_Exit(1);  // both threads are stuck for good
    }
    // Once the watcher has ended, the stopper has too, so Stop is complete and AnswerAtEnd can be
    // read.
    watcher.join();
    EXPECT_EQ(sink->Pin.AnswerAtEnd, S_OK);
    // Taken out of the graph before the last reference goes, so that the rig's destructor works on
    // a graph that no longer knows the sink.
    rig.Graph->RemoveFilter(sink);
    sink->NonDelegatingRelease();
}

// What is left of one playback after its rig is gone: a dump per sink in pin order, how many reads
// the stub completed out of order, and the bytes read by aligned reads.
struct StubPlay {
    std::vector<std::string> Dumps;
    int CompletedOutOfOrder = 0;
    LONGLONG BytesRead = 0;
};

// Plays the bytes once to the end on a rig of its own and copies out dumps and counters before
// running again. The second, cut-off run serves only the check that stopping leaves no request
// with the source, so its events and reads must not enter the result.
StubPlay PlayThroughStub(const std::vector<uint8_t>& file, bool newestFirst) {
    StubPlay play;
    SplitterRig rig;
    rig.UseStub(file);
    rig.Stub->CompleteNewestFirst = newestFirst;
    EXPECT_EQ(rig.ConnectInput(), S_OK);
    rig.ConnectSinks();
    EXPECT_EQ(rig.Graph->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(rig.Graph->WaitForCompletion(kWatchdogMilliseconds, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    for (CSinkFilter* sink : rig.Sinks) play.Dumps.push_back(sink->Dump("pin"));
    play.CompletedOutOfOrder = rig.Stub->CompletedOutOfOrder;
    play.BytesRead = rig.Stub->AlignedBytesRead;
    EXPECT_EQ(rig.Graph->Stop(), S_OK);
    // Started and stopped right away, to catch requests while they are still in flight.
    // Outstanding must then be 0: a request that outlived Stop could complete into a buffer nobody
    // owns any more.
    EXPECT_EQ(rig.Graph->Run(), S_OK);
    EXPECT_EQ(rig.Graph->Stop(), S_OK);
    EXPECT_EQ(rig.Stub->GetStubPin()->Outstanding(), 0u);
    return play;
}

// Reads that complete newest first: the samples still reach the parser in
// file order, so every pin delivers what it does over reads in order.
TEST(SplitterFilterTest, ReadsCompletingOutOfOrderDeliverWhatReadsInOrderDo) {
    const std::vector<uint8_t> file = ReadFile(std::string(QUOR_MEDIA_DIR) + "/ffmpeg_avc_aac_file.mkv");
    const StubPlay inOrder = PlayThroughStub(file, false);
    const StubPlay reordered = PlayThroughStub(file, true);
    // The two counter checks keep the comparison meaningful. The first playback must have had no
    // read out of order and the second at least one, or equal dumps would say nothing about
    // reordering.
    EXPECT_EQ(inOrder.CompletedOutOfOrder, 0);
    EXPECT_GT(reordered.CompletedOutOfOrder, 0) << "no read completed out of order";
    ASSERT_EQ(inOrder.Dumps.size(), 3u);  // video, audio and subtitles
    EXPECT_NE(inOrder.Dumps[0].find("\tsample\t"), std::string::npos);
    EXPECT_EQ(reordered.Dumps, inOrder.Dumps);
}

// A Void between Clusters larger than the whole input ring is jumped over
// with requests ahead in flight: the copy plays as the original, and the
// reads take in hardly more than the original's bytes.
TEST(SplitterFilterTest, AnElementLargerThanTheRingIsJumpedOverNotRead) {
    // 64 MiB, that is 64 * 1048576 = 67108864 bytes.
    constexpr uint64_t kVoidSize = 64ull << 20;
    const std::vector<uint8_t> original = ReadFile(std::string(QUOR_MEDIA_DIR) + "/ffmpeg_avc_aac_file.mkv");
    const std::string path = std::string(QUOR_TEST_SCRATCH_DIR) + "/void-after-the-first-cluster.mkv";
    SparseLayout layout;
    std::string error;
    ASSERT_TRUE(WriteSparseCopy(original, path, kVoidSize, 0, &layout, &error)) << error;
    const std::vector<uint8_t> copy = ReadFile(path);
    std::remove(path.c_str());
    // The copy is read back into memory and the file deleted before playing. Comparing the size
    // with the layout catches a short read, which would otherwise look like a file that ends
    // early.
    ASSERT_EQ(copy.size(), layout.FileSize);
    const StubPlay played = PlayThroughStub(original, false);
    const StubPlay jumped = PlayThroughStub(copy, false);
    EXPECT_EQ(jumped.Dumps, played.Dumps);
    // What was in flight when the jump was taken is read all the same.
    const LONGLONG inFlight = LONGLONG{CPullPin::kReadAheadDepth} * CMKVParser::kInputBufferSize;
    // Reading through the Void would add its whole 67108864 bytes to the count, so staying within
    // the requests in flight shows that it was skipped.
    EXPECT_LE(jumped.BytesRead, played.BytesRead + inFlight);
}

// A read failing in the middle of the file aborts the playback with the
// reader's code and ends every stream.
TEST(SplitterFilterTest, AReadErrorAbortsWithItsCodeAndEndsTheStreams) {
    SplitterRig rig;
    rig.UseStub(ReadFile(std::string(QUOR_MEDIA_DIR) + "/ffmpeg_avc_aac_file.mkv"));
    // The count starts at 0, so the first aligned read still succeeds. It is set before the input
    // is connected, and connecting must succeed all the same; the error belongs to the playback.
    rig.Stub->FailAlignedReadsFrom = 1;  // the second of the file's three pieces
    rig.Stub->FailureCode = E_ACCESSDENIED;
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    rig.ConnectSinks();
    ASSERT_EQ(rig.Graph->Run(), S_OK);
    LONG code = 0;
    HRESULT error = S_OK;
    // The wait itself succeeds, since an abort also completes the playback. What happened is in
    // the other two values: the event code, and the reader's own E_ACCESSDENIED passed through
    // unchanged.
    ASSERT_EQ(rig.Graph->WaitForCompletion(kWatchdogMilliseconds, &code, &error), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(error, E_ACCESSDENIED);
    for (CSinkFilter* sink : rig.Sinks) {
        // The end of stream follows the abort on the queue's thread.
        for (int waited = 0; waited < 2000 && (sink->Events().empty() ||
                                               sink->Events().back().EventKind != SinkEvent::Kind::EndOfStream);
             ++waited) {
            Sleep(5);
        }
        ASSERT_FALSE(sink->Events().empty());
        EXPECT_EQ(sink->Events().back().EventKind, SinkEvent::Kind::EndOfStream);
    }
}

// The TrackEntry children of Matroska v4 that the writer has no field for.
constexpr uint32_t kLanguageBcp47Id = 0x22B59D;
constexpr uint32_t kFlagForcedId = 0x55AA;
constexpr uint32_t kFlagVisualImpairedId = 0x55AC;
constexpr uint32_t kFlagTextDescriptionsId = 0x55AD;

// Video, audio with a language, a BCP 47 tag and a flag, a codec the
// splitter cannot play, and a forced, zlib-compressed subtitle track with
// text descriptions.
std::vector<uint8_t> FileOfEveryKind() {
    // Tracks are numbered 1 to 4 in the order they are added, which the tests use to derive a
    // number from a position. Only tracks 1 and 2 have blocks; the other two are there for what
    // their headers say.
    FileSpec spec;
    spec.Tracks.push_back(VideoTrack(1, "V_MPEG2"));
    spec.Tracks[0].Video->PixelWidth = 320;
    spec.Tracks[0].Video->PixelHeight = 240;
    // Matroska gives this in nanoseconds: 40000000 is 40 ms, or 25 frames a second. The value
    // comes back unchanged as FrameDuration.
    spec.Tracks[0].DefaultDuration = 40000000;
    TrackEntryFields audio = AudioTrack(2, "A_AC3");
    audio.Language = "ger";
    audio.Name = "Stereo";
    audio.ExtraChildren = {StringElement(kLanguageBcp47Id, "de-CH"), UnsignedElement(kFlagVisualImpairedId, 1)};
    spec.Tracks.push_back(audio);
    spec.Tracks.push_back(VideoTrack(3, "V_REAL/RV40"));
    TrackEntryFields subtitle = SubtitleTrack(4, "S_TEXT/UTF8");
    subtitle.ExtraChildren = {UnsignedElement(kFlagForcedId, 1), UnsignedElement(kFlagTextDescriptionsId, 1)};
    // One compression step, which the facts report as an EncodingCount of 1 and
    // GetTrackEncoding(3, 0) describes.
    subtitle.ContentEncodings = {ZlibEncoding()};
    spec.Tracks.push_back(subtitle);
    spec.Clusters.push_back(SimpleCluster(0, {{1, 0, true, Bytes(100, 0x11)}, {2, 0, true, Bytes(50, 0x22)}}));
    spec.Cues = std::vector<CueSpec>{{0, 1u, 0}};
    spec.DurationTicks = 1000;
    return BuildFile(spec).Data;
}

// The splitter's IMKVFileInfo, as a player asks for it.
ComPtr<IMKVFileInfo> FileInfoOf(SplitterRig& rig) {
    ComPtr<IMKVFileInfo> info;
    EXPECT_EQ(rig.Splitter->QueryInterface(IID_IMKVFileInfo, reinterpret_cast<void**>(info.GetAddressOf())), S_OK);
    return info;
}

// A string of the interface in UTF-8; "<code>" for any result but S_OK, which must leave no string.
std::string FileInfoString(IMKVFileInfo* info, int32_t position, int32_t which) {
    // Starts as a non-null pointer that is no string. A call that fails without clearing its
    // output is thus caught by the check for null below.
    LPWSTR text = reinterpret_cast<LPWSTR>(info);  // must be overwritten
    const HRESULT hr = info->GetTrackString(position, which, &text);
    if (hr != S_OK) {
        EXPECT_EQ(text, nullptr) << "which " << which;
        // The code is printed as a decimal number, so S_FALSE, the answer for an absent string,
        // becomes "<1>". The tables of expected strings use this form.
        return "<" + std::to_string(hr) + ">";
    }
    const std::string value = QuorHost::ToUtf8(text);
    // The string comes from COM's task allocator and belongs to the caller, so it is freed after
    // its text has been copied.
    CoTaskMemFree(text);
    return value;
}

MKV_TRACK_FACTS Track(IMKVFileInfo* info, int32_t position) {
    MKV_TRACK_FACTS facts = {};
    // The size has to be filled in before the call. It tells the interface how much of the
    // structure the caller owns, and a size that is too small is refused with E_INVALIDARG.
    facts.cbSize = sizeof facts;
    EXPECT_EQ(info->GetTrack(position, &facts), S_OK) << position;
    return facts;
}

// IMKVFileInfo as a player reads it: every TrackEntry in file order with
// what its header says, a track left out included, the choice and the
// Segment's facts.
TEST(SplitterFilterTest, FileInfoGivesEveryTrackEntryInFileOrderWithWhatItsHeaderSays) {
    SplitterRig rig;
    rig.UseStub(FileOfEveryKind());
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    const ComPtr<IMKVFileInfo> info = FileInfoOf(rig);
    int32_t count = 0;
    ASSERT_EQ(info->GetTrackCount(&count), S_OK);
    ASSERT_EQ(count, 4);

    // Index is 0 for the playable track of each kind and -1 for the RV40 entry, which has no pin.
    // That entry still takes a position of its own, so positions count every TrackEntry while
    // Index does not.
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
        const MKV_TRACK_FACTS facts = Track(info.Get(), position);
        // Holds because FileOfEveryKind numbers its tracks from 1 in file order; the interface
        // itself promises the file's number, not a position.
        EXPECT_EQ(facts.TrackNumber, static_cast<uint64_t>(position + 1));
        EXPECT_EQ(facts.TrackType, want.TrackType);
        EXPECT_EQ(facts.Index, want.Index);
        EXPECT_EQ(facts.Playable, want.Playable);
        EXPECT_EQ(facts.Chosen, want.Chosen);
        EXPECT_EQ(facts.Flags, want.Flags);
        EXPECT_EQ(facts.EncodingCount, want.EncodingCount);
        EXPECT_EQ(FileInfoString(info.Get(), position, MKV_TRACK_STRING_CODEC_ID), want.CodecId);
        EXPECT_EQ(FileInfoString(info.Get(), position, MKV_TRACK_STRING_LANGUAGE), want.Language);
        EXPECT_EQ(FileInfoString(info.Get(), position, MKV_TRACK_STRING_LANGUAGE_BCP47), want.Bcp47);
        EXPECT_EQ(FileInfoString(info.Get(), position, MKV_TRACK_STRING_NAME), want.Name);
    }
    const MKV_TRACK_FACTS video = Track(info.Get(), 0);
    EXPECT_EQ(video.Width, 320);
    EXPECT_EQ(video.Height, 240);
    EXPECT_EQ(video.FrameDuration, 40000000);
    // Only a track that cannot be played has a reason, and the one left out names its codec.
    EXPECT_EQ(FileInfoString(info.Get(), 0, MKV_TRACK_STRING_REASON), "<1>");
    EXPECT_NE(FileInfoString(info.Get(), 2, MKV_TRACK_STRING_REASON).find("V_REAL/RV40"), std::string::npos);

    MKV_CONTENT_ENCODING encoding = {};
    encoding.cbSize = sizeof encoding;
    // Position 3 is the subtitle track, and 0 is its first and only encoding.
    ASSERT_EQ(info->GetTrackEncoding(3, 0, &encoding), S_OK);
    EXPECT_EQ(encoding.Type, static_cast<uint64_t>(MKV_ENCODING_TYPE_COMPRESSION));
    EXPECT_EQ(encoding.CompressionAlgorithm, static_cast<uint64_t>(MKV_COMPRESSION_ZLIB));
    EXPECT_EQ(encoding.Scope, static_cast<uint64_t>(MKV_ENCODING_SCOPE_FRAMES));

    for (int32_t kind : {MKV_CHOICE_KIND_VIDEO, MKV_CHOICE_KIND_AUDIO, MKV_CHOICE_KIND_SUBTITLE}) {
        // Both outputs start with values that cannot be right, -1 and a pointer that is no string,
        // so a call that returns S_OK without writing them is noticed.
        int32_t rule = -1;
        LPWSTR language = reinterpret_cast<LPWSTR>(&rule);
        EXPECT_EQ(info->GetChoice(kind, &rule, &language), S_OK);
        EXPECT_EQ(rule, MKV_CHOICE_RULE_FILE) << kind;
        EXPECT_EQ(language, nullptr) << "no preference decided it";
    }

    MKV_FILE_FACTS file = {};
    file.cbSize = sizeof file;
    ASSERT_EQ(info->GetFileFacts(&file), S_OK);
    EXPECT_EQ(file.HasCues, 1);
    EXPECT_GT(file.SegmentSize, 0u);
    EXPECT_GT(file.SegmentDataStart, 0u);
    HRESULT loaded = E_FAIL;
    EXPECT_EQ(info->GetLoadResult(&loaded), S_OK);
    EXPECT_EQ(loaded, S_OK);
}

TEST(SplitterFilterTest, FileInfoFailsAsItsHeaderPromises) {
    SplitterRig rig;
    // Asked for before any file is connected and used again afterwards: the same interface pointer
    // has to follow the filter from "nothing loaded" to the loaded file.
    const ComPtr<IMKVFileInfo> info = FileInfoOf(rig);
    MKV_TRACK_FACTS facts = {};
    facts.cbSize = sizeof facts;
    MKV_FILE_FACTS file = {};
    file.cbSize = sizeof file;
    MKV_CONTENT_ENCODING encoding = {};
    encoding.cbSize = sizeof encoding;
    int32_t count = 0;
    int32_t rule = 0;
    LPWSTR text = nullptr;
    // Starts as a failure, so the S_OK checked below must have been written by the call.
    HRESULT loaded = E_FAIL;
    // Before any file: nothing to tell but the verdict, which is none yet.
    EXPECT_EQ(info->GetTrackCount(&count), E_FAIL);
    EXPECT_EQ(info->GetTrack(0, &facts), E_FAIL);
    EXPECT_EQ(info->GetFileFacts(&file), E_FAIL);
    EXPECT_EQ(info->GetChoice(MKV_CHOICE_KIND_AUDIO, &rule, nullptr), E_FAIL);
    EXPECT_EQ(info->GetLoadResult(&loaded), S_OK);
    EXPECT_EQ(loaded, S_OK);

    rig.UseStub(FileOfEveryKind());
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    MKV_TRACK_FACTS small = {};
    // Four bytes less than the first published size of the structure, so less than any caller may
    // state.
    small.cbSize = MKV_TRACK_FACTS_FIRST_SIZE - 4;
    const struct {
        const char* Call;
        HRESULT Result;
        HRESULT Expected;
    } cases[] = {
        {"GetTrackCount(null)", info->GetTrackCount(nullptr), E_POINTER},
        {"GetTrack(4)", info->GetTrack(4, &facts), E_INVALIDARG},
        {"GetTrack(-1)", info->GetTrack(-1, &facts), E_INVALIDARG},
        {"GetTrack(null)", info->GetTrack(0, nullptr), E_POINTER},
        {"GetTrack(short cbSize)", info->GetTrack(0, &small), E_INVALIDARG},
        {"GetTrackString(unknown)", info->GetTrackString(0, 99, &text), E_INVALIDARG},
        {"GetTrackString(null)", info->GetTrackString(0, MKV_TRACK_STRING_CODEC_ID, nullptr), E_POINTER},
        {"GetTrackEncoding(past the count)", info->GetTrackEncoding(3, 1, &encoding), E_INVALIDARG},
        {"GetTrackEncoding(none)", info->GetTrackEncoding(0, 0, &encoding), E_INVALIDARG},
        {"GetChoice(unknown kind)", info->GetChoice(3, &rule, nullptr), E_INVALIDARG},
        {"GetChoice(null)", info->GetChoice(MKV_CHOICE_KIND_AUDIO, nullptr, nullptr), E_POINTER},
        {"GetFileFacts(null)", info->GetFileFacts(nullptr), E_POINTER},
        {"GetLoadResult(null)", info->GetLoadResult(nullptr), E_POINTER},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Result, c.Expected) << c.Call;
    // The unknown string kind was asked for with this pointer, and a refused call must not leave
    // anything in it for the caller to free.
    EXPECT_EQ(text, nullptr);
}

TEST(SplitterFilterTest, FileInfoKeepsTheVerdictOnARefusedFile) {
    SplitterRig rig;
    const ComPtr<IMKVFileInfo> info = FileInfoOf(rig);
    rig.UseStub(std::vector<uint8_t>(4096, 0x5A));
    EXPECT_EQ(rig.ConnectInput(), VFW_E_NO_ACCEPTABLE_TYPES);
    HRESULT loaded = S_OK;
    EXPECT_EQ(info->GetLoadResult(&loaded), S_OK);
    // The load result keeps the splitter's own refusal, while the graph reported
    // VFW_E_NO_ACCEPTABLE_TYPES for the same attempt. The verdict stays readable although the file
    // is gone again, as the failing track count shows.
    EXPECT_EQ(loaded, VFW_E_TYPE_NOT_ACCEPTED);
    int32_t count = 0;
    EXPECT_EQ(info->GetTrackCount(&count), E_FAIL);
}

// ------------------------------------------------------------- attachments

// A sound font of one table and one whose directory runs past its data, as
// the sfnt layout has them: sfntVersion, numTables, then 16-byte records.
Bytes SfntFont(size_t size) {
    // Callers must pass at least 6 bytes, the length of the header that is copied without a check.
    // Everything not written stays zero.
    Bytes font(size, 0);
    const uint8_t header[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x01};  // TrueType 1.0, one table
    std::copy(std::begin(header), std::end(header), font.begin());
    const uint8_t record[] = {'n', 'a', 'm', 'e', 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 4};  // offset 28, length 4
    // The record takes bytes 12 to 27, so it is written only when 28 bytes are there. With size 32
    // its table lies at 28 to 31 and ends exactly with the data. With size 20 the header still
    // claims one table, but its record would run 8 bytes past the end.
    if (size >= 28) std::copy(std::begin(record), std::end(record), font.begin() + 12);
    return font;
}

// Gives no description, which is why the tests expect "<1>" for that string on every attachment.
Bytes AttachedFileElement(const std::string& name, const std::string& type, uint64_t uid, const Bytes& data) {
    return Master(MatroskaId::kAttachedFile,
                  {Utf8Element(MatroskaId::kFileName, name), StringElement(MatroskaId::kFileMediaType, type),
                   UnsignedElement(MatroskaId::kFileUid, uid), BinaryElement(MatroskaId::kFileData, data)});
}

// A video track with a picture description, and three attachments: a
// sound font, a cut one, and a text.
std::vector<uint8_t> FileWithAttachmentsAndPicture() {
    TrackEntryFields video = VideoTrack(1, "V_MPEG2");
    video.Video->PixelWidth = 320;
    video.Video->PixelHeight = 240;
    // Sets only some of the picture's values. Those left out, such as the transfer characteristics
    // and the field order, must come back as the values Matroska defines for an absent element.
    video.Video->ExtraChildren = {
        Master(MatroskaId::kColour, {UnsignedElement(MatroskaId::kMatrixCoefficients, 1), UnsignedElement(MatroskaId::kMaxCll, 800),
                                     Master(MatroskaId::kMasteringMetadata, {FloatElement(MatroskaId::kLuminanceMax, 1000.0)})}),
        UnsignedElement(MatroskaId::kPixelCropLeft, 4), UnsignedElement(MatroskaId::kStereoMode, 3),
        Master(MatroskaId::kProjection, {UnsignedElement(MatroskaId::kProjectionType, 2)})};
    MatroskaFileBuilder file;
    file.AddEbmlHeader();
    file.BeginSegment();
    file.Add(InfoElement({}));
    file.Add(TracksElement({video}));
    file.Add(Master(MatroskaId::kAttachments, {AttachedFileElement("sound.ttf", "font/ttf", 11, SfntFont(32)),
                                               AttachedFileElement("cut.otf", "application/octet-stream", 12, SfntFont(20)),
                                               AttachedFileElement("notes.txt", "text/plain", 13, Bytes{'h', 'i', '!'})}));
    file.Add(SimpleCluster(0, {{1, 0, true, Bytes(100, 0x11)}}));
    return file.Build();
}

ComPtr<IMKVAttachments> AttachmentsOf(SplitterRig& rig) {
    ComPtr<IMKVAttachments> attachments;
    EXPECT_EQ(rig.Splitter->QueryInterface(IID_IMKVAttachments, reinterpret_cast<void**>(attachments.GetAddressOf())), S_OK);
    return attachments;
}

// Returns the text, or the result code in angle brackets as FileInfoString does, and frees the
// string it was given.
std::string AttachmentText(IMKVAttachments* attachments, int32_t index, int32_t which) {
    LPWSTR text = nullptr;
    const HRESULT hr = attachments->GetAttachmentString(index, which, &text);
    if (hr != S_OK) return "<" + std::to_string(hr) + ">";
    const std::string value = QuorHost::ToUtf8(text);
    CoTaskMemFree(text);
    return value;
}

TEST(SplitterFilterTest, AttachmentsGiveEachFileItsStringsItsDataAndWhatBecameOfItsFont) {
    SplitterRig rig;
    const ComPtr<IMKVAttachments> attachments = AttachmentsOf(rig);
    int32_t count = -1;
    EXPECT_EQ(attachments->GetAttachmentCount(&count), E_FAIL);  // no file yet
    rig.UseStub(FileWithAttachmentsAndPicture());
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(attachments->GetAttachmentCount(&count), S_OK);
    ASSERT_EQ(count, 3);

    // The second entry is judged as a font although its media type is only
    // application/octet-stream, and it is refused for its content. The text file is no font at
    // all, so it has a state of its own and no reason.
    const struct {
        const char* Name;
        const char* Type;
        uint64_t Uid, Size;
        uint32_t FontState;
        const char* Reason;  // S_FALSE's "<1>" when none
    } expected[] = {
        {"sound.ttf", "font/ttf", 11, 32, MKV_FONT_NOT_HANDED, "this build has no GDI (the Windows DLL hands fonts to the renderers)"},
        {"cut.otf", "application/octet-stream", 12, 20, MKV_FONT_NOT_HANDED, "its table directory does not lie within its data"},
        {"notes.txt", "text/plain", 13, 3, MKV_FONT_NONE, "<1>"},
    };
    for (int32_t index = 0; index < count; ++index) {
        SCOPED_TRACE(expected[index].Name);
        MKV_ATTACHMENT_FACTS facts = {};
        facts.cbSize = sizeof facts;
        ASSERT_EQ(attachments->GetAttachment(index, &facts), S_OK);
        EXPECT_EQ(facts.Uid, expected[index].Uid);
        EXPECT_EQ(facts.Size, expected[index].Size);
        EXPECT_EQ(facts.FontState, expected[index].FontState);
        EXPECT_EQ(AttachmentText(attachments.Get(), index, MKV_ATTACHMENT_STRING_NAME), expected[index].Name);
        EXPECT_EQ(AttachmentText(attachments.Get(), index, MKV_ATTACHMENT_STRING_MEDIA_TYPE), expected[index].Type);
        EXPECT_EQ(AttachmentText(attachments.Get(), index, MKV_ATTACHMENT_STRING_DESCRIPTION), "<1>");
        EXPECT_EQ(AttachmentText(attachments.Get(), index, MKV_ATTACHMENT_STRING_FONT_REASON), expected[index].Reason);
    }

    // The data, read now through the splitter's source, in pieces.
    BYTE data[8] = {};
    // A value that no read here can return, so the count must have been written.
    uint32_t read = 99;
    EXPECT_EQ(attachments->ReadAttachment(2, 0, 2, data, &read), S_OK);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(std::string(data, data + 2), "hi");
    // The attachment holds the 3 bytes "hi!". From offset 1 only 2 of the 8 bytes asked for exist,
    // so the call delivers them with S_FALSE. Offset 3 is the end of the data and gives S_FALSE
    // with a count of 0, not an error. S_OK therefore means that the whole request was filled.
    EXPECT_EQ(attachments->ReadAttachment(2, 1, 8, data, &read), S_FALSE);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(std::string(data, data + 2), "i!");
    EXPECT_EQ(attachments->ReadAttachment(2, 3, 8, data, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    // The count pointer may be null. With S_OK the caller knows that all 8 bytes arrived.
    EXPECT_EQ(attachments->ReadAttachment(0, 0, 8, data, nullptr), S_OK);
    EXPECT_EQ(data[1], 0x01);  // the font's sfnt version 0x00010000

    MKV_ATTACHMENT_FACTS small = {};
    // One byte short of the full structure is already refused.
    small.cbSize = sizeof small - 1;
    const struct {
        const char* Call;
        HRESULT Result;
        HRESULT Expected;
    } cases[] = {
        {"GetAttachmentCount(null)", attachments->GetAttachmentCount(nullptr), E_POINTER},
        {"GetAttachment(3)", attachments->GetAttachment(3, &small), E_INVALIDARG},
        {"GetAttachment(-1)", attachments->GetAttachment(-1, &small), E_INVALIDARG},
        {"GetAttachment(short cbSize)", attachments->GetAttachment(0, &small), E_INVALIDARG},
        {"GetAttachment(null)", attachments->GetAttachment(0, nullptr), E_POINTER},
        {"GetAttachmentString(unknown)", [&] { LPWSTR text = nullptr; return attachments->GetAttachmentString(0, 9, &text); }(),
         E_INVALIDARG},
        {"GetAttachmentString(null)", attachments->GetAttachmentString(0, MKV_ATTACHMENT_STRING_NAME, nullptr), E_POINTER},
        {"ReadAttachment(null buffer)", attachments->ReadAttachment(0, 0, 4, nullptr, nullptr), E_POINTER},
        {"ReadAttachment(3)", attachments->ReadAttachment(3, 0, 4, data, nullptr), E_INVALIDARG},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Result, c.Expected) << c.Call;

    // Unloaded with the input's connection: nothing is left to tell.
    rig.SourcePin()->GetConnected()->Disconnect();
    rig.SourcePin()->Disconnect();
    // The interface pointer obtained at the start is still valid and can be called; it answers
    // E_FAIL, as it did before a file was connected.
    EXPECT_EQ(attachments->GetAttachmentCount(&count), E_FAIL);
    EXPECT_EQ(attachments->ReadAttachment(0, 0, 4, data, nullptr), E_FAIL);
}

TEST(SplitterFilterTest, TrackFactsCarryThePictureForCallersOfTheWholeStructureOnly) {
    SplitterRig rig;
    rig.UseStub(FileWithAttachmentsAndPicture());
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    const ComPtr<IMKVFileInfo> info = FileInfoOf(rig);
    MKV_TRACK_FACTS facts = {};
    facts.cbSize = sizeof facts;
    ASSERT_EQ(info->GetTrack(0, &facts), S_OK);
    EXPECT_EQ(facts.PictureFlags, static_cast<uint32_t>(MKV_PICTURE_COLOUR | MKV_PICTURE_MAX_CLL | MKV_PICTURE_CROP |
                                                        MKV_PICTURE_STEREO_MODE | MKV_PICTURE_PROJECTION));
    EXPECT_EQ(facts.MatrixCoefficients, 1u);
    EXPECT_EQ(facts.TransferCharacteristics, 2u);  // absent: unspecified
    EXPECT_EQ(facts.MaxCLL, 800u);
    // A mask with one bit per mastering value, numbered by its index in the Mastering array. The
    // file gives only the highest luminance, so exactly one bit is set, and the other entries of
    // the array carry no meaning.
    EXPECT_EQ(facts.MasteringPresent, 1u << MKV_MASTERING_LUMINANCE_MAX);
    EXPECT_DOUBLE_EQ(facts.Mastering[MKV_MASTERING_LUMINANCE_MAX], 1000.0);
    EXPECT_EQ(facts.PixelCropLeft, 4u);
    EXPECT_EQ(facts.FieldOrder, 2u);  // absent: undetermined
    EXPECT_EQ(facts.StereoMode, 3u);
    EXPECT_EQ(facts.ProjectionType, 2u);

    // A caller built with the structure's first version owns its first part only.
    std::vector<uint8_t> buffer(sizeof(MKV_TRACK_FACTS), 0xAB);
    auto* first = reinterpret_cast<MKV_TRACK_FACTS*>(buffer.data());
    // Claims the first version's size, behind which the picture's values lie. The call has to
    // succeed and fill the older part, Width included, without touching the rest.
    first->cbSize = MKV_TRACK_FACTS_FIRST_SIZE;
    ASSERT_EQ(info->GetTrack(0, first), S_OK);
    EXPECT_EQ(first->Width, 320);
    // Checks each byte from the end of the first version to the end of the structure, and stops at
    // the first one that changed, naming its offset.
    for (size_t offset = MKV_TRACK_FACTS_FIRST_SIZE; offset < buffer.size(); ++offset)
        ASSERT_EQ(buffer[offset], 0xAB) << "written at " << offset;
}

}  // namespace
}  // namespace QuorTest
