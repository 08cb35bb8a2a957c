// Audio and subtitle track control through the splitter in its graph: the
// track lists IMKVAudioControl and IMKVSubtitleControl report (against
// mkvmerge's reading of each file), their refusals, and switches while the
// filter is stopped (at once) and while it runs (before the next frame): the
// new media type rides on the next sample (the type written out by offset),
// and the frames after the switch are the new track's, as ffprobe lists its
// packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>

#include "CClassFactory.h"
#include "CMKVParser.h"
#include "ComPtr.h"
#include "FileInputStream.h"
#include "QuorMKVSplitter.h"
#include "RealMediaFiles.h"
#include "RecordingNotify.h"
#include "SplitterGraphSupport.h"
#include "../../include/IMKVControl.h"

namespace QuorTest {
namespace {

constexpr REFERENCE_TIME kWholeFileSegmentStop = 0x7FFFFFFFFFFFFFFF;

ComPtr<IMKVAudioControl> AudioControl(IBaseFilter* splitter) {
    ComPtr<IMKVAudioControl> control;
    splitter->QueryInterface(IID_IMKVAudioControl, reinterpret_cast<void**>(control.GetAddressOf()));
    return control;
}

ComPtr<IMKVSubtitleControl> SubtitleControl(IBaseFilter* splitter) {
    ComPtr<IMKVSubtitleControl> control;
    splitter->QueryInterface(IID_IMKVSubtitleControl, reinterpret_cast<void**>(control.GetAddressOf()));
    return control;
}

// mkvinfo's element tree of a file, which shows which children each
// TrackEntry has (mkvmerge -J fills in Matroska's defaults for absent ones).
std::string MkvinfoPathOf(const std::string& name) {
    return std::string(QUOR_MEDIA_DIR) + "/" + name.substr(0, name.rfind('.')) + ".mkvinfo.txt";
}

// A track as mkvinfo shows it, as the splitter reads it: an absent Language
// or BitDepth is empty or 0, absent Channels and SamplingFrequency are
// Matroska's 1 and 8000 Hz, and only a FlagDefault of 1 present
// makes a track default. Format: the code our table gives its codec (none: a
// codec the splitter does not deliver, so not listed).
struct ListedTrack {
    std::string Type;
    std::string Codec;
    int32_t Format = -1;
    std::string Language;
    int32_t Channels = kDefaultAudioChannels;
    int32_t Rate = kDefaultSamplingRate;
    int32_t Bits = 0;
    bool Default = false;
};

int32_t AudioFormatOf(const std::string& codec) {
    if (codec == "A_MPEG/L1" || codec == "A_MPEG/L2") return MKV_AUDIO_FORMAT_MPEG;
    if (codec == "A_MPEG/L3") return MKV_AUDIO_FORMAT_MP3;
    if (codec == "A_AC3") return MKV_AUDIO_FORMAT_AC3;
    if (codec == "A_DTS") return MKV_AUDIO_FORMAT_DTS;
    if (codec.rfind("A_AAC", 0) == 0) return MKV_AUDIO_FORMAT_AAC;
    if (codec == "A_VORBIS") return MKV_AUDIO_FORMAT_VORBIS;
    if (codec == "A_OPUS") return MKV_AUDIO_FORMAT_OPUS;
    if (codec == "A_FLAC") return MKV_AUDIO_FORMAT_FLAC;
    if (codec == "A_EAC3") return MKV_AUDIO_FORMAT_EAC3;
    if (codec == "A_PCM/INT/LIT" || codec == "A_PCM/INT/BIG" || codec == "A_PCM/FLOAT/IEEE") return MKV_AUDIO_FORMAT_PCM;
    if (codec == "A_MS/ACM") return MKV_AUDIO_FORMAT_ACM;
    if (codec == "A_TRUEHD") return MKV_AUDIO_FORMAT_TRUEHD;
    if (codec == "A_ALAC") return MKV_AUDIO_FORMAT_ALAC;
    return -1;
}

int32_t SubtitleFormatOf(const std::string& codec) {
    const char* codecs[] = {"S_TEXT/ASCII", "S_TEXT/UTF8", "S_TEXT/SSA", "S_TEXT/ASS", "S_TEXT/USF", "S_HDMV/PGS", "S_VOBSUB"};
    for (int32_t code = 0; code < static_cast<int32_t>(std::size(codecs)); ++code) {
        if (codec == codecs[code]) return code;
    }
    if (codec == "S_TEXT/WEBVTT" || codec == "D_WEBVTT/SUBTITLES") return MKV_SUBTITLE_FORMAT_WEBVTT;
    return -1;
}

// The value after "NAME: " on a line of a TrackEntry (two levels deep) or of
// its Audio master (three), or nothing.
bool ValueOf(const std::string& line, const std::string& prefix, std::string* value) {
    if (line.rfind(prefix, 0) != 0) return false;
    *value = line.substr(prefix.size());
    return true;
}

std::vector<ListedTrack> ListedTracks(const std::string& mkvinfo, const std::string& type) {
    std::vector<ListedTrack> all;
    std::istringstream lines(mkvinfo);
    std::string line;
    bool inTracks = false;
    while (std::getline(lines, line)) {
        if (line.rfind("|+ ", 0) == 0) inTracks = line == "|+ Tracks";
        if (!inTracks) continue;
        std::string value;
        if (line == "| + Track") {
            all.emplace_back();
        } else if (all.empty()) {
            continue;
        } else if (ValueOf(line, "|  + Track type: ", &value)) {
            all.back().Type = value;
        } else if (ValueOf(line, "|  + Codec ID: ", &value)) {
            all.back().Codec = value;
        } else if (ValueOf(line, "|  + Language: ", &value)) {
            all.back().Language = value.substr(0, 4);
        } else if (ValueOf(line, "|  + \"Default track\" flag: ", &value)) {
            all.back().Default = value == "1";
        } else if (ValueOf(line, "|   + Channels: ", &value)) {
            all.back().Channels = std::stoi(value);
        } else if (ValueOf(line, "|   + Sampling frequency: ", &value)) {
            all.back().Rate = static_cast<int32_t>(static_cast<float>(std::stod(value)));
        } else if (ValueOf(line, "|   + Bit depth: ", &value)) {
            all.back().Bits = std::stoi(value);
        }
    }
    std::vector<ListedTrack> tracks;
    for (ListedTrack& track : all) {
        if (track.Type != type) continue;
        track.Format = type == "audio" ? AudioFormatOf(track.Codec) : SubtitleFormatOf(track.Codec);
        if (track.Format >= 0) tracks.push_back(track);
    }
    return tracks;
}

// The track the splitter delivers at first: the last one flagged default, else the first.
int32_t ChosenIndex(const std::vector<ListedTrack>& tracks) {
    int32_t chosen = tracks.empty() ? -1 : 0;
    for (size_t index = 0; index < tracks.size(); ++index) {
        if (tracks[index].Default) chosen = static_cast<int32_t>(index);
    }
    return chosen;
}

// S_OK with the language, zero-padded to 4 bytes; S_FALSE and the buffer
// untouched when the track has none.
void ExpectLanguage(HRESULT result, const char* buffer, const std::string& language) {
    if (language.empty()) {
        EXPECT_EQ(result, S_FALSE);
        EXPECT_EQ(std::string(buffer, 4), "xxxx");
        return;
    }
    EXPECT_EQ(result, S_OK);
    char expected[4] = {};
    std::memcpy(expected, language.data(), std::min<size_t>(language.size(), 4));
    EXPECT_EQ(std::string(buffer, 4), std::string(expected, 4));
}

class SplitterTrackListTest : public ::testing::TestWithParam<RealMediaFile> {};

TEST_P(SplitterTrackListTest, TheListsAreTheFilesTracksAndBadIndexesAreRefused) {
    const std::string mkvinfo = ReadTextFile(MkvinfoPathOf(GetParam().Name));
    ASSERT_NE(mkvinfo.find("|+ Tracks"), std::string::npos);
    const std::vector<ListedTrack> audio = ListedTracks(mkvinfo, "audio");
    const std::vector<ListedTrack> subtitles = ListedTracks(mkvinfo, "subtitles");
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(MediaPath(GetParam().Name), {}, &reason), S_OK) << reason;
    ComPtr<IMKVAudioControl> audioControl = AudioControl(graph.Splitter());
    ComPtr<IMKVSubtitleControl> subtitleControl = SubtitleControl(graph.Splitter());
    ASSERT_TRUE(audioControl && subtitleControl);

    int32_t value = -5;
    ASSERT_EQ(audioControl->GetAudioTrackCount(&value), S_OK);
    ASSERT_EQ(value, static_cast<int32_t>(audio.size()));
    ASSERT_EQ(audioControl->GetCurrentAudioTrack(&value), S_OK);
    EXPECT_EQ(value, ChosenIndex(audio));
    for (int32_t index = 0; index < static_cast<int32_t>(audio.size()); ++index) {
        SCOPED_TRACE("audio " + std::to_string(index));
        int32_t format = -5;
        WAVEFORMATEX wave = {};
        wave.wFormatTag = 0x1234;
        wave.nBlockAlign = 77;
        ASSERT_EQ(audioControl->GetAudioTrackInfo(index, &format, &wave), S_OK);
        EXPECT_EQ(format, audio[index].Format);
        EXPECT_EQ(wave.nChannels, audio[index].Channels);
        EXPECT_EQ(wave.nSamplesPerSec, static_cast<DWORD>(audio[index].Rate));
        EXPECT_EQ(wave.nAvgBytesPerSec, 0u);
        EXPECT_EQ(wave.wBitsPerSample, audio[index].Bits);
        EXPECT_EQ(wave.wFormatTag, 0x1234);  // not the method's to write
        EXPECT_EQ(wave.nBlockAlign, 77);
        char language[4] = {'x', 'x', 'x', 'x'};
        ExpectLanguage(audioControl->GetAudioTrackLanguage(index, language), language, audio[index].Language);
    }
    ASSERT_EQ(subtitleControl->GetSubtitleTrackCount(&value), S_OK);
    ASSERT_EQ(value, static_cast<int32_t>(subtitles.size()));
    ASSERT_EQ(subtitleControl->GetCurrentSubtitleTrack(&value), S_OK);
    EXPECT_EQ(value, ChosenIndex(subtitles));
    for (int32_t index = 0; index < static_cast<int32_t>(subtitles.size()); ++index) {
        SCOPED_TRACE("subtitle " + std::to_string(index));
        int32_t format = -5;
        ASSERT_EQ(subtitleControl->GetSubtitleTrackFormat(index, &format), S_OK);
        EXPECT_EQ(format, subtitles[index].Format);
        char language[4] = {'x', 'x', 'x', 'x'};
        ExpectLanguage(subtitleControl->GetSubtitleTrackLanguage(index, language), language,
                       subtitles[index].Language);
    }

    // Out of range: E_INVALIDARG for audio, E_FAIL for subtitles; nothing changes.
    const int32_t audioCount = static_cast<int32_t>(audio.size());
    const int32_t subtitleCount = static_cast<int32_t>(subtitles.size());
    for (int32_t bad : {-1, audioCount, audioCount + 7}) {
        SCOPED_TRACE("audio index " + std::to_string(bad));
        int32_t format = -5;
        WAVEFORMATEX wave = {};
        char language[4] = {};
        EXPECT_EQ(audioControl->SelectAudioTrack(bad), E_INVALIDARG);
        EXPECT_EQ(audioControl->GetAudioTrackInfo(bad, &format, &wave), E_INVALIDARG);
        EXPECT_EQ(format, -5);
        EXPECT_EQ(audioControl->GetAudioTrackLanguage(bad, language), E_INVALIDARG);
    }
    for (int32_t bad : {-1, subtitleCount, subtitleCount + 7}) {
        SCOPED_TRACE("subtitle index " + std::to_string(bad));
        int32_t format = -5;
        char language[4] = {};
        EXPECT_EQ(subtitleControl->SelectSubtitleTrack(bad), E_FAIL);
        EXPECT_EQ(subtitleControl->GetSubtitleTrackFormat(bad, &format), E_FAIL);
        EXPECT_EQ(format, -5);
        EXPECT_EQ(subtitleControl->GetSubtitleTrackLanguage(bad, language), E_FAIL);
    }
    EXPECT_EQ(audioControl->GetAudioTrackCount(nullptr), E_INVALIDARG);
    EXPECT_EQ(audioControl->GetCurrentAudioTrack(nullptr), E_INVALIDARG);
    EXPECT_EQ(audioControl->GetAudioTrackInfo(0, &value, nullptr), E_INVALIDARG);
    EXPECT_EQ(audioControl->GetAudioTrackLanguage(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(subtitleControl->GetSubtitleTrackCount(nullptr), E_INVALIDARG);
    EXPECT_EQ(subtitleControl->GetCurrentSubtitleTrack(nullptr), E_INVALIDARG);
    EXPECT_EQ(subtitleControl->GetSubtitleTrackFormat(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(subtitleControl->GetSubtitleTrackLanguage(0, nullptr), E_INVALIDARG);
    ASSERT_EQ(audioControl->GetCurrentAudioTrack(&value), S_OK);
    EXPECT_EQ(value, ChosenIndex(audio));
    ASSERT_EQ(subtitleControl->GetCurrentSubtitleTrack(&value), S_OK);
    EXPECT_EQ(value, ChosenIndex(subtitles));
}

std::string FileCaseName(const ::testing::TestParamInfo<RealMediaFile>& info) { return TestNameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(Muxed, SplitterTrackListTest, ::testing::ValuesIn(kRealMediaFiles), FileCaseName);

// Every method of a splitter that has no file: E_FAIL, or E_INVALIDARG where a
// null out pointer is checked first; both before any connection and after
// the input pin's connection is broken.
void ExpectNoParser(IBaseFilter* splitter) {
    ComPtr<IMKVAudioControl> audio = AudioControl(splitter);
    ComPtr<IMKVSubtitleControl> subtitle = SubtitleControl(splitter);
    ASSERT_TRUE(audio && subtitle);
    int32_t value = -5;
    int32_t format = -5;
    WAVEFORMATEX wave = {};
    char language[4] = {};
    const struct {
        const char* Call;
        HRESULT Result;
        HRESULT Expected;
    } cases[] = {
        {"GetAudioTrackCount", audio->GetAudioTrackCount(&value), E_FAIL},
        {"GetAudioTrackCount(null)", audio->GetAudioTrackCount(nullptr), E_INVALIDARG},
        {"GetCurrentAudioTrack", audio->GetCurrentAudioTrack(&value), E_FAIL},
        {"GetCurrentAudioTrack(null)", audio->GetCurrentAudioTrack(nullptr), E_INVALIDARG},
        {"GetAudioTrackInfo", audio->GetAudioTrackInfo(0, &format, &wave), E_FAIL},
        {"GetAudioTrackInfo(null format)", audio->GetAudioTrackInfo(0, nullptr, &wave), E_FAIL},
        {"GetAudioTrackInfo(null wave)", audio->GetAudioTrackInfo(0, &format, nullptr), E_INVALIDARG},
        {"GetAudioTrackLanguage", audio->GetAudioTrackLanguage(0, language), E_FAIL},
        {"GetAudioTrackLanguage(null)", audio->GetAudioTrackLanguage(0, nullptr), E_INVALIDARG},
        {"SelectAudioTrack", audio->SelectAudioTrack(0), E_FAIL},
        {"SelectAudioTrack(-1)", audio->SelectAudioTrack(-1), E_FAIL},
        {"GetSubtitleTrackCount", subtitle->GetSubtitleTrackCount(&value), E_FAIL},
        {"GetSubtitleTrackCount(null)", subtitle->GetSubtitleTrackCount(nullptr), E_INVALIDARG},
        {"GetCurrentSubtitleTrack", subtitle->GetCurrentSubtitleTrack(&value), E_FAIL},
        {"GetCurrentSubtitleTrack(null)", subtitle->GetCurrentSubtitleTrack(nullptr), E_INVALIDARG},
        {"GetSubtitleTrackFormat", subtitle->GetSubtitleTrackFormat(0, &format), E_FAIL},
        {"GetSubtitleTrackFormat(null)", subtitle->GetSubtitleTrackFormat(0, nullptr), E_INVALIDARG},
        {"GetSubtitleTrackLanguage", subtitle->GetSubtitleTrackLanguage(0, language), E_FAIL},
        {"GetSubtitleTrackLanguage(null)", subtitle->GetSubtitleTrackLanguage(0, nullptr), E_INVALIDARG},
        {"SelectSubtitleTrack", subtitle->SelectSubtitleTrack(0), E_FAIL},
    };
    for (const auto& testCase : cases) EXPECT_EQ(testCase.Result, testCase.Expected) << testCase.Call;
    EXPECT_EQ(value, -5);
    EXPECT_EQ(format, -5);
}

TEST(SplitterTrackSwitchTest, WithoutAFileEveryMethodFails) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_QuorMKVSplitter, IID_IClassFactory,
                                reinterpret_cast<void**>(factory.GetAddressOf())),
              S_OK);
    ComPtr<IBaseFilter> splitter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(splitter.GetAddressOf())), S_OK);
    {
        SCOPED_TRACE("never connected");
        ExpectNoParser(splitter.Get());
    }

    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(MediaPath("avc_aac_two_of_each.mkv"), {}, &reason), S_OK) << reason;
    ComPtr<IPin> input;
    ASSERT_EQ(graph.Splitter()->FindPin(QUOR_WIDE("Input"), input.GetAddressOf()), S_OK);
    ComPtr<IPin> source;
    ASSERT_EQ(input->ConnectedTo(source.GetAddressOf()), S_OK);
    ASSERT_EQ(source->Disconnect(), S_OK);
    ASSERT_EQ(input->Disconnect(), S_OK);
    SCOPED_TRACE("disconnected");
    ExpectNoParser(graph.Splitter());
}

// The types an output pin offers, in order.
std::vector<CMediaType> OfferedTypes(IPin* pin) {
    std::vector<CMediaType> types;
    ComPtr<IEnumMediaTypes> enumerator;
    if (FAILED(pin->EnumMediaTypes(enumerator.GetAddressOf()))) return types;
    AM_MEDIA_TYPE* type = nullptr;
    while (enumerator->Next(1, &type, nullptr) == S_OK) {
        types.emplace_back(*type);
        DeleteMediaType(type);
    }
    return types;
}

size_t PinIndex(CSplitterGraph& graph, const std::string& name) {
    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        if (graph.OutputName(index) == name) return index;
    }
    return graph.OutputCount();
}

// One selection: which pin, which index, and whether the track's format
// differs from the one delivered before (so that a new type rides along).
struct Selection {
    const char* Pin;  // "Audio" or "~Subtitle"
    int32_t Index;
    bool NewType;
};

HRESULT Select(CSplitterGraph& graph, const Selection& selection) {
    if (std::string(selection.Pin) == "Audio") return AudioControl(graph.Splitter())->SelectAudioTrack(selection.Index);
    return SubtitleControl(graph.Splitter())->SelectSubtitleTrack(selection.Index);
}

int32_t CurrentIndex(CSplitterGraph& graph, const std::string& pin) {
    int32_t index = -5;
    if (pin == "Audio") {
        AudioControl(graph.Splitter())->GetCurrentAudioTrack(&index);
    } else {
        SubtitleControl(graph.Splitter())->GetCurrentSubtitleTrack(&index);
    }
    return index;
}

// After a switch, the segment of every pin: the switched pin delivers the
// selected track's packets, its first sample carrying the track's type when
// the format differs and no type otherwise (none either when an earlier
// segment's sample carried it: `typeSent`); afterwards the pin offers and
// reports only that type. The other pins deliver what they did.
void CheckSwitchedSegments(CSplitterGraph& graph, const std::string& path, const Selection& selection,
                           const std::vector<size_t>& endFlushes, REFERENCE_TIME segmentStop, bool typeSent = false) {
    const bool audio = std::string(selection.Pin) == "Audio";
    const auto switched = ProbedStreams(path, audio ? selection.Index : -1, audio ? -1 : selection.Index);
    ASSERT_FALSE(switched.empty());
    const CMediaType trackType = WrittenOutType(path, selection.Pin, selection.Index);
    ASSERT_TRUE(trackType.IsValid());
    for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
        const std::string& name = graph.OutputName(pin);
        SCOPED_TRACE(name);
        const std::vector<SinkEvent> segment = EventsAfterFlush(graph.Sink(pin)->Events(), endFlushes[pin]);
        EXPECT_EQ(CheckSegment(segment, 0, segmentStop, switched.at(name).Samples, true), "");
        const std::vector<SinkEvent> samples = SamplesOf(segment);
        if (name != selection.Pin) {
            for (const SinkEvent& sample : samples) EXPECT_FALSE(sample.HasMediaType);
            continue;
        }
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples.front().HasMediaType, selection.NewType && !typeSent);
        if (selection.NewType && !typeSent) {
            EXPECT_TRUE(samples.front().AttachedType == trackType) << "not the selected track's type";
        }
        for (size_t index = 1; index < samples.size(); ++index) EXPECT_FALSE(samples[index].HasMediaType);
        const std::vector<CMediaType> offered = OfferedTypes(graph.OutputPin(pin));
        ASSERT_FALSE(offered.empty());
        if (selection.NewType) {
            EXPECT_EQ(offered.size(), 1u);
            EXPECT_TRUE(offered.front() == trackType);
        }
        AM_MEDIA_TYPE connection = {};
        ASSERT_EQ(graph.OutputPin(pin)->ConnectionMediaType(&connection), S_OK);
        EXPECT_TRUE(CMediaType(connection) == (selection.NewType ? trackType : offered.front()));
        FreeMediaType(connection);
    }
}

// avc_aac_two_of_each: AAC 48 kHz stereo (delivered: no track is flagged
// default, so the first) and 22.05 kHz mono; UTF-8 subtitles in English
// (delivered) and German. mpeg1_mp2_subtitles: UTF-8 in English (delivered)
// and German, ASS, SSA and USF. Today's codecs beside older ones: E-AC-3
// after AC-3 (and DTS), FLAC after Vorbis, PCM after AAC; and little-endian
// PCM after big-endian PCM of the same form, whose type is the very same.
const struct SwitchCase {
    const char* File;
    Selection Choice;
} kSwitchCases[] = {
    {"avc_aac_two_of_each.mkv", {"Audio", 1, true}},
    {"avc_aac_two_of_each.mkv", {"Audio", 0, false}},
    {"avc_aac_two_of_each.mkv", {"~Subtitle", 1, true}},
    {"avc_aac_two_of_each.mkv", {"~Subtitle", 0, false}},
    {"mpeg1_mp2_subtitles.mkv", {"~Subtitle", 1, true}},
    {"mpeg1_mp2_subtitles.mkv", {"~Subtitle", 2, true}},
    {"mpeg1_mp2_subtitles.mkv", {"~Subtitle", 3, true}},
    {"mpeg1_mp2_subtitles.mkv", {"~Subtitle", 4, true}},
    {"mpeg2_ac3_dts_nocues.mkv", {"Audio", 2, true}},
    {"vfw_vorbis_flac.mkv", {"Audio", 1, true}},
    {"ffmpeg_avc_aac_file.mkv", {"Audio", 1, true}},
    {"ffmpeg_pcm_big_endian.mkv", {"Audio", 1, false}},
};

std::string CaseName(const SwitchCase& testCase) {
    return std::string(testCase.File) + " " + testCase.Choice.Pin + " " + std::to_string(testCase.Choice.Index);
}

// Stopped: the switch is made at once, the first run delivers the new track.
TEST(SplitterTrackSwitchTest, SelectingWhileStoppedSwitchesAtOnce) {
    for (const SwitchCase& testCase : kSwitchCases) {
        SCOPED_TRACE(CaseName(testCase));
        const std::string path = MediaPath(testCase.File);
        CSplitterGraph graph;
        std::string reason;
        ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
        ASSERT_LT(PinIndex(graph, testCase.Choice.Pin), graph.OutputCount());
        ASSERT_EQ(Select(graph, testCase.Choice), S_OK);
        EXPECT_EQ(CurrentIndex(graph, testCase.Choice.Pin), testCase.Choice.Index);
        ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
        CheckSwitchedSegments(graph, path, testCase.Choice, std::vector<size_t>(graph.OutputCount(), 0),
                              kWholeFileSegmentStop);
    }
}

// Running: the request waits for the next frame. A graph that has played the
// file through delivers none until a seek to the start restarts the reader;
// then the first frame switches.
// The last timed sample a sink received: where a graph without a clock has played to.
REFERENCE_TIME LastTimedStart(CSplitterGraph& graph, const char* pin) {
    const size_t index = PinIndex(graph, pin);
    if (index >= graph.OutputCount()) return -1;
    REFERENCE_TIME last = -1;
    for (const SinkEvent& sample : SamplesOf(graph.Sink(index)->Events())) {
        if (sample.HasTime) last = sample.Start;
    }
    return last;
}

// Selecting while the graph runs switches at once: every pin is flushed and
// delivery restarts where playback is (without a clock: at the last audio
// time delivered), the switched pin's frames from there and none before it;
// a seek to the start then plays the new track whole.
TEST(SplitterTrackSwitchTest, SelectingWhileRunningFlushesAndRestartsAtThePosition) {
    for (const SwitchCase& testCase : kSwitchCases) {
        SCOPED_TRACE(CaseName(testCase));
        const std::string path = MediaPath(testCase.File);
        CSplitterGraph graph;
        std::string reason;
        ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
        const int32_t before = CurrentIndex(graph, testCase.Choice.Pin);
        ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
        REFERENCE_TIME position = LastTimedStart(graph, "Audio");
        if (position < 0) position = LastTimedStart(graph, "Video");
        std::vector<size_t> restarted = EndFlushCounts(graph);
        ASSERT_EQ(Select(graph, testCase.Choice), S_OK);
        const bool switches = before != testCase.Choice.Index;
        EXPECT_EQ(CurrentIndex(graph, testCase.Choice.Pin), testCase.Choice.Index) << "not switched at once";
        if (switches) {
            for (size_t& count : restarted) ++count;
        }
        EXPECT_EQ(EndFlushCounts(graph), restarted);
        ASSERT_TRUE(WaitForSegmentEnd(graph, restarted, kGraphWatchdogMilliseconds));
        const size_t switched = PinIndex(graph, testCase.Choice.Pin);
        ASSERT_LT(switched, graph.OutputCount());
        bool typeSent = false;
        if (switches) {
            const std::vector<SinkEvent> resumed =
                SamplesOf(EventsAfterFlush(graph.Sink(switched)->Events(), restarted[switched]));
            for (const SinkEvent& sample : resumed) {
                if (sample.HasTime) {
                    EXPECT_GE(sample.Start, position);
                }
            }
            // The new type goes with the first sample after the restart.
            if (!resumed.empty()) {
                EXPECT_EQ(resumed.front().HasMediaType, testCase.Choice.NewType);
            }
            typeSent = !resumed.empty() && resumed.front().HasMediaType;
        }
        LONGLONG start = 0;
        LONGLONG stop = 0;
        std::vector<size_t> flushes = EndFlushCounts(graph);
        ASSERT_EQ(graph.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning), S_OK);
        for (size_t& count : flushes) ++count;
        ASSERT_TRUE(WaitForSegmentEnd(graph, flushes, kGraphWatchdogMilliseconds));
        EXPECT_EQ(CurrentIndex(graph, testCase.Choice.Pin), testCase.Choice.Index);
        LONGLONG duration = 0;
        ComPtr<IMediaSeeking> seeking;
        seeking.Attach(graph.Seeking());
        ASSERT_EQ(seeking->GetStopPosition(&duration), S_OK);
        CheckSwitchedSegments(graph, path, testCase.Choice, flushes, duration, typeSent);
    }
}

// Two selections before any frame of the first is delivered: the second
// decides the type the next sample carries, not the first. Stopped, both
// switches are made at once, one after the other; the delivered type then
// matches the delivered frames.
TEST(SplitterTrackSwitchTest, TheLastOfTwoSelectionsDecidesTheType) {
    const std::string path = MediaPath("avc_aac_two_of_each.mkv");
    const CMediaType stereo = WrittenOutType(path, "Audio", 0);
    ASSERT_TRUE(stereo.IsValid());
    const auto reference = ProbedStreams(path);
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    const size_t audio = PinIndex(graph, "Audio");
    ASSERT_LT(audio, graph.OutputCount());
    ASSERT_EQ(AudioControl(graph.Splitter())->SelectAudioTrack(1), S_OK);
    ASSERT_EQ(AudioControl(graph.Splitter())->SelectAudioTrack(0), S_OK);
    EXPECT_EQ(CurrentIndex(graph, "Audio"), 0);
    ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
    const std::vector<SinkEvent> samples = SamplesOf(graph.Sink(audio)->Events());
    EXPECT_EQ(CompareSamples(samples, reference.at("Audio").Samples), "");
    ASSERT_FALSE(samples.empty());
    // The stereo track's frames: no type, or the stereo track's.
    if (samples.front().HasMediaType) {
        EXPECT_TRUE(samples.front().AttachedType == stereo) << "the first selection's type on the second's frames";
    }
    AM_MEDIA_TYPE connection = {};
    ASSERT_EQ(graph.OutputPin(audio)->ConnectionMediaType(&connection), S_OK);
    EXPECT_TRUE(CMediaType(connection) == stereo);
    FreeMediaType(connection);
}

// Back and forth between runs: each run's first sample carries the type of
// the track it delivers when that changed since the last run.
TEST(SplitterTrackSwitchTest, SwitchingBackBetweenRunsSendsTheTypeAgain) {
    const std::string path = MediaPath("avc_aac_two_of_each.mkv");
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    for (const Selection& selection : {Selection{"Audio", 1, true}, Selection{"Audio", 0, true},
                                       Selection{"Audio", 0, false}, Selection{"Audio", 1, true}}) {
        SCOPED_TRACE("index " + std::to_string(selection.Index));
        ASSERT_EQ(graph.Stop(), S_OK);
        graph.ResetSinks();
        ASSERT_EQ(Select(graph, selection), S_OK);
        ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
        CheckSwitchedSegments(graph, path, selection, std::vector<size_t>(graph.OutputCount(), 0),
                              kWholeFileSegmentStop);
    }
}

}  // namespace
}  // namespace QuorTest
