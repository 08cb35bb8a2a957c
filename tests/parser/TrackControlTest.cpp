// The audio and subtitle track control: counts, indexes, formats, languages,
// every method's checks in order, and switching with and without a new type.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "CMKVTrackControl.h"
#include "FormatBytes.h"
#include "ParserTestFile.h"
#include "ParserTestTracks.h"

namespace QuorTest {
namespace {

// Puts the tag in the first byte, so payloads of different tracks differ. ControlFile passes the
// track number as the tag.
Bytes Payload(uint8_t tag) { return {tag, 0x11, 0x22, 0x33}; }

// Takes the entry by value and returns the changed copy, which lets calls wrap a freshly built
// track inside an initializer list.
TrackEntryFields WithLanguage(TrackEntryFields track, const char* language) {
    track.Language = language;
    return track;
}

// Video 1; audio 2 (AC-3 6 ch), 3 (AAC 2 ch), 5 (AC-3 6 ch), 6 (MP3), 7 (MP2);
// subtitles 8 and 9 (UTF-8, eng and ger), 10 (UTF-8, eng again), 11 (ASS).
FileSpec ControlFile() {
    FileSpec spec;
    // The order here fixes the indexes the control takes: they count within one kind of track,
    // from 0. Audio indexes 0 to 4 are tracks 2, 3, 5, 6 and 7, and subtitle indexes 0 to 3 are
    // tracks 8 to 11. Number 4 is left out, so index and number do not run in step. Reordering or
    // inserting a track shifts the indexes the tests below use.
    spec.Tracks = {VideoTrack(1),
                   WithLanguage(SoundTrack(2, "A_AC3", 48000, 6), "ger"),
                   SoundTrack(3, "A_AAC", 48000, 2),
                   SoundTrack(5, "A_AC3", 48000, 6),
                   SoundTrack(6, "A_MPEG/L3", 44100, 2),
                   SoundTrack(7, "A_MPEG/L2", 44100, 2),
                   WithLanguage(SubtitleTrack(8), "eng"),
                   WithLanguage(SubtitleTrack(9), "ger"),
                   WithLanguage(SubtitleTrack(10), "eng"),
                   SubtitleTrack(11, "S_TEXT/ASS")};
    // Tracks 2 and 3 both have a frame, the old track's first, so a test can see which of them was
    // delivered around a switch. Tracks 5, 6, 7, 9 and 11 have none; they serve only for selection
    // and queries.
    spec.Clusters = {SimpleCluster(0, {{1, 0, true, Payload(1)},
                                       {2, 0, true, Payload(2)},
                                       {3, 0, true, Payload(3)},
                                       {8, 0, true, Payload(8)},
                                       {10, 0, true, Payload(10)}})};
    spec.Cues = std::vector<CueSpec>{{0, 1, 0}};
    spec.DurationTicks = 1000.0;
    return spec;
}

// Parses ControlFile and connects both pins, each with its first offered type, so the tests start
// from a connected state with audio track 2 and subtitle track 8 delivered.
struct ControlledFile : ParsedFile {
    ControlledFile() : ParsedFile(ControlFile()) {
        // Connected pins report their connection type.
        Audio()->Connect(Audio()->OfferedTypes[0]);
        Subtitle()->Connect(Subtitle()->OfferedTypes[0]);
    }
};

TEST(TrackControlTest, CountsAndTheCurrentTracks) {
    ControlledFile file;
    CMKVParser* parser = file.Parser.get();
    // Starts at a value that is neither a count nor an index, so an output left unwritten would
    // fail the comparison.
    int32_t value = -5;
    EXPECT_EQ(CMKVTrackControl::GetAudioTrackCount(parser, &value), S_OK);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(CMKVTrackControl::GetCurrentAudioTrack(parser, &value), S_OK);
    // The control reports an index among the audio tracks, so track 2 reads as 0. The parser's own
    // GetAudioTrack gives the track number.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(CMKVTrackControl::GetSubtitleTrackCount(parser, &value), S_OK);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(CMKVTrackControl::GetCurrentSubtitleTrack(parser, &value), S_OK);
    EXPECT_EQ(value, 0);
}

TEST(TrackControlTest, SwitchingOnAStoppedFilterSendsANewTypeOnlyWhenTheFormatDiffers) {
    ControlledFile file;
    CMKVParser* parser = file.Parser.get();
    RecordingStream& audio = *file.Audio();
    // On a stopped filter the switch takes effect within the call, so the parser's track can be
    // checked straight after it.
    file.Filter.State = FilterRunState::Stopped;

    // Index 2 is track 5. Track 2 is tagged "ger" and track 5 has no language set, yet no new type
    // is due: for audio, a language difference alone does not count as another format.
    ASSERT_EQ(CMKVTrackControl::SelectAudioTrack(parser, 2), S_OK);  // track 5: same codec, channels, rate
    // The selection asks the filter for its state with a timeout of 100, which the test filter
    // records.
    EXPECT_EQ(file.Filter.LastTimeout, 100u);
    EXPECT_EQ(parser->GetAudioTrack(), 5);
    EXPECT_EQ(audio.CountOf("ChangeMediaType"), 0);

    ASSERT_EQ(CMKVTrackControl::SelectAudioTrack(parser, 1), S_OK);  // track 3: AAC
    EXPECT_EQ(parser->GetAudioTrack(), 3);
    ASSERT_EQ(audio.ChangedTypes.size(), 1u);
    // The first field, 0xFF, is the raw AAC wave format tag, set in the usual base GUID of media
    // subtypes.
    EXPECT_EQ(GuidText(audio.ChangedTypes[0].subtype), "{000000FF-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(audio.Calls.back(), "MarkDiscontinuity");
    // The type change must come before the discontinuity mark, so the last two calls are checked
    // from the end of the log, whatever was recorded before them.
    EXPECT_EQ(audio.Calls[audio.Calls.size() - 2], "ChangeMediaType");
    // An AAC frame has 1024 samples: 1024 * 10000000 / 48000 = 213333.3 in 100 ns units, cut to a
    // whole number. The switch has to set this for the new track's sample rate.
    EXPECT_EQ(parser->GetAacFrameDuration(), 213333);
    int32_t current = -5;
    CMKVTrackControl::GetCurrentAudioTrack(parser, &current);
    EXPECT_EQ(current, 1);

    RecordingStream& subtitle = *file.Subtitle();
    // Index 2 is track 10, which is "eng" like the delivered track 8, so only the track number
    // changes.
    ASSERT_EQ(CMKVTrackControl::SelectSubtitleTrack(parser, 2), S_OK);  // same language, name and CodecPrivate
    EXPECT_EQ(subtitle.CountOf("ChangeMediaType"), 0);
    EXPECT_EQ(parser->GetSubtitleTrack(), 10);
    // From track 10 to track 9. Subtitle formats carry the language, so unlike for audio, "eng" to
    // "ger" needs a new type.
    ASSERT_EQ(CMKVTrackControl::SelectSubtitleTrack(parser, 1), S_OK);  // another language
    ASSERT_EQ(subtitle.ChangedTypes.size(), 1u);
    // The language text follows the first four bytes of the format block. Three characters are
    // compared, without the terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(subtitle.ChangedTypes[0].pbFormat + 4), 3), "ger");
    EXPECT_EQ(parser->GetSubtitleTrack(), 9);
}

// A pin connected with Media Foundation's pairing gets the new track's type
// of that pairing; a WebM WebVTT track's frames lose their identifier and
// settings lines, another track's stay whole.
TEST(TrackControlTest, ASwitchKeepsToMediaFoundationsPairingAndWebVttFramesFollowTheirTrack) {
    // An identifier line "1", a settings line "align:start", then the text "Hi". The first two
    // lines are what has to go.
    const Bytes webmCue{'1', '\n', 'a', 'l', 'i', 'g', 'n', ':', 's', 't', 'a', 'r', 't', '\n', 'H', 'i'};
    // This cue also has two line breaks, so dropping two lines from it by mistake would leave just
    // "!" and show up in the comparison.
    const Bytes plainCue{'H', 'e', 'l', 'l', 'o', '\n', 'y', 'o', 'u', '\n', '!'};
    FileSpec spec;
    // Subtitle indexes 0, 1 and 2 are tracks 2, 3 and 4. The two WebVTT tracks differ in codec ID,
    // which decides whether the leading lines are stripped.
    spec.Tracks = {VideoTrack(1), SubtitleTrack(2, "S_TEXT/UTF8"), SubtitleTrack(3, "D_WEBVTT/SUBTITLES"),
                   SubtitleTrack(4, "S_TEXT/WEBVTT")};
    spec.Clusters = {SimpleCluster(0, {{1, 0, true, Payload(1)}, {3, 10, true, webmCue}, {4, 20, true, plainCue}})};
    spec.Cues = std::vector<CueSpec>{{0, 1, 0}};
    spec.DurationTicks = 1000.0;
    ParsedFile file(spec);
    CMKVParser* parser = file.Parser.get();
    RecordingStream& subtitle = *file.Subtitle();
    // The pin offers the same track in two pairings of major type and subtype. The second is Media
    // Foundation's, and connecting with it is what the switch has to respect.
    ASSERT_EQ(subtitle.OfferedTypes.size(), 2u);
    subtitle.Connect(subtitle.OfferedTypes[1]);
    file.Filter.State = FilterRunState::Stopped;

    ASSERT_EQ(CMKVTrackControl::SelectSubtitleTrack(parser, 1), S_OK);  // D_WEBVTT/SUBTITLES
    ASSERT_EQ(subtitle.ChangedTypes.size(), 1u);
    // Major type and subtype are both checked, as a switch that fell back to the first pairing
    // would change them together.
    EXPECT_EQ(GuidText(subtitle.ChangedTypes[0].majortype), "{A6D13581-ED50-4E65-AE08-26065576AACC}");
    EXPECT_EQ(GuidText(subtitle.ChangedTypes[0].subtype), "{C886D215-F485-40BB-8DB6-FADBC619A45D}");
    ASSERT_TRUE(file.PlayFromFirstCluster());
    // Track 4 also has a frame in this cluster. One recorded frame means that only the selected
    // track was delivered.
    ASSERT_EQ(subtitle.Frames.size(), 1u);
    EXPECT_EQ(subtitle.Frames[0].Data, (Bytes{'H', 'i'}));

    ASSERT_EQ(CMKVTrackControl::SelectSubtitleTrack(parser, 2), S_OK);  // S_TEXT/WEBVTT: the same type
    // ChangedTypes keeps growing over the test, so a size still at 1 means this second switch sent
    // no type.
    EXPECT_EQ(subtitle.ChangedTypes.size(), 1u);
    ASSERT_TRUE(file.PlayFromFirstCluster());
    // The same cluster is played again and Frames is not cleared, so the new frame is the second
    // one.
    ASSERT_EQ(subtitle.Frames.size(), 2u);
    EXPECT_EQ(subtitle.Frames[1].Data, plainCue);
}

// While the filter is not stopped, a selection asks it to restart delivery
// at the current position, switching while its pins are flushed: at once
// when it does; where it cannot, the switch waits for the next frame.
// Selecting the delivered track asks nothing.
TEST(TrackControlTest, WhileRunningTheFilterRestartsDeliveryElseTheSwitchWaitsForTheNextFrame) {
    // Each row sets what the filter answers to the state query and to the restart request, and
    // which audio index is current right after the selection: 1 once switched, 0 while the old
    // track still stands.
    const struct {
        const char* Name;
        HRESULT StateResult;
        HRESULT RestartResult;
        int32_t CurrentAfterSelect;
    } cases[] = {
        {"running, restarted", S_OK, S_OK, 1},
        {"running, no restart", S_OK, E_NOTIMPL, 0},
        {"still changing state, no restart", static_cast<HRESULT>(0x00040237), E_NOTIMPL, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // A new file for each row, because restarts, calls and frames add up in the recorders and
        // the checks below count from zero.
        ControlledFile file;
        CMKVParser* parser = file.Parser.get();
        file.Filter.Result = testCase.StateResult;
        // In the row with the changing state the filter reports Stopped along with a result that
        // is a success code but not S_OK. The selection still has to take the path of a filter
        // that is not stopped, so it must look at the exact result and not just the state.
        file.Filter.State = testCase.StateResult == S_OK ? FilterRunState::Running : FilterRunState::Stopped;
        file.Filter.RestartResult = testCase.RestartResult;
        ASSERT_EQ(CMKVTrackControl::SelectAudioTrack(parser, 0), S_OK);  // the delivered one
        EXPECT_EQ(file.Filter.Restarts, 0);
        ASSERT_EQ(CMKVTrackControl::SelectAudioTrack(parser, 1), S_OK);
        // The restart is requested once in each row, also where the filter answers E_NOTIMPL.
        // SelectAudioTrack returns S_OK even then, because the switch is kept for later.
        EXPECT_EQ(file.Filter.Restarts, 1);
        int32_t current = -5;
        CMKVTrackControl::GetCurrentAudioTrack(parser, &current);
        EXPECT_EQ(current, testCase.CurrentAfterSelect);
        // The new type goes out together with the switch: already now if delivery restarted,
        // otherwise not yet.
        EXPECT_EQ(file.Audio()->CountOf("ChangeMediaType"), testCase.CurrentAfterSelect == 1 ? 1 : 0);
        ASSERT_TRUE(file.PlayFromFirstCluster());
        EXPECT_EQ(parser->GetAudioTrack(), 3);
        // Only the new track's frames, after the new type.
        ASSERT_EQ(file.Audio()->Frames.size(), 1u);
        // Track 2's frame precedes track 3's in the cluster. With one frame recorded, the old
        // track's frame was held back even where the switch was still waiting when playback began.
        EXPECT_EQ(file.Audio()->Frames[0].TrackNumber, 3);
        // This is the total for the whole row, so a switch made at once does not send its type
        // again when frames arrive.
        EXPECT_EQ(file.Audio()->CountOf("ChangeMediaType"), 1);
    }
}

TEST(TrackControlTest, FormatsAndLanguages) {
    ControlledFile file;
    CMKVParser* parser = file.Parser.get();
    // Index 2 is left out, as track 5 has the same format as index 0. MP3 and MP2 are told apart:
    // track 6 reports MP3 and track 7 MPEG.
    const struct {
        int32_t Index;
        int32_t Format;
        WORD Channels;
        DWORD Rate;
    } audioCases[] = {{0, MKV_AUDIO_FORMAT_AC3, 6, 48000}, {1, MKV_AUDIO_FORMAT_AAC, 2, 48000},
                      {3, MKV_AUDIO_FORMAT_MP3, 2, 44100}, {4, MKV_AUDIO_FORMAT_MPEG, 2, 44100}};
    for (const auto& testCase : audioCases) {
        SCOPED_TRACE(testCase.Index);
        int32_t format = -1;
        WAVEFORMATEX wave{};
        // These two members are filled beforehand to show which ones the call writes:
        // nAvgBytesPerSec goes from 99 to 0, while wFormatTag keeps its value.
        wave.wFormatTag = 0x1234;
        wave.nAvgBytesPerSec = 99;
        ASSERT_EQ(CMKVTrackControl::GetAudioTrackInfo(parser, testCase.Index, &format, &wave), S_OK);
        EXPECT_EQ(format, testCase.Format);
        EXPECT_EQ(wave.nChannels, testCase.Channels);
        EXPECT_EQ(wave.nSamplesPerSec, testCase.Rate);
        EXPECT_EQ(wave.nAvgBytesPerSec, 0u);
        EXPECT_EQ(wave.wFormatTag, 0x1234) << "not touched";
    }
    char language[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(CMKVTrackControl::GetAudioTrackLanguage(parser, 0, language), S_OK);
    // Compares four bytes, so the terminator after the three letters has to be written over the
    // last 'x'.
    EXPECT_EQ(std::memcmp(language, "ger\0", 4), 0);
    char untouched[4] = {'x', 'x', 'x', 'x'};
    // Track 3 has no language set. The call returns S_FALSE and leaves the buffer alone. S_FALSE
    // passes SUCCEEDED, so a caller must compare with S_OK before reading the buffer.
    EXPECT_EQ(CMKVTrackControl::GetAudioTrackLanguage(parser, 1, untouched), S_FALSE);
    EXPECT_EQ(std::memcmp(untouched, "xxxx", 4), 0);
    int32_t format = -1;
    EXPECT_EQ(CMKVTrackControl::GetSubtitleTrackFormat(parser, 3, &format), S_OK);
    EXPECT_EQ(format, MKV_SUBTITLE_FORMAT_ASS);
    EXPECT_EQ(CMKVTrackControl::GetSubtitleTrackLanguage(parser, 1, language), S_OK);
    EXPECT_EQ(std::memcmp(language, "ger\0", 4), 0);
}

// Several rows pass two bad arguments at once, and the result shows which check came first. Null
// outputs give E_INVALIDARG before a null parser gives E_FAIL, except that GetAudioTrackInfo
// checks its format pointer only after the parser. A bad index comes last, and its result depends
// on the kind: E_INVALIDARG for audio, E_FAIL for subtitles.
TEST(TrackControlTest, EveryMethodChecksInItsOrder) {
    ControlledFile file;
    CMKVParser* parser = file.Parser.get();
    int32_t value = 0;
    WAVEFORMATEX wave{};
    char language[4];
    using Call = std::function<HRESULT()>;
    const struct {
        const char* Name;
        // Holds the call unexecuted until the loop runs it, so a failure is reported under its
        // row's name. The lambdas capture by reference and must not outlive the locals above.
        Call Method;
        HRESULT Result;
    } cases[] = {
        {"audio count: null out before no parser", [&] { return CMKVTrackControl::GetAudioTrackCount(nullptr, nullptr); }, E_INVALIDARG},
        {"audio count: no parser", [&] { return CMKVTrackControl::GetAudioTrackCount(nullptr, &value); }, E_FAIL},
        {"current audio: null out", [&] { return CMKVTrackControl::GetCurrentAudioTrack(nullptr, nullptr); }, E_INVALIDARG},
        {"current audio: no parser", [&] { return CMKVTrackControl::GetCurrentAudioTrack(nullptr, &value); }, E_FAIL},
        {"audio info: null wave before no parser", [&] { return CMKVTrackControl::GetAudioTrackInfo(nullptr, 0, &value, nullptr); }, E_INVALIDARG},
        {"audio info: no parser before a null format", [&] { return CMKVTrackControl::GetAudioTrackInfo(nullptr, 0, nullptr, &wave); }, E_FAIL},
        {"audio info: null format", [&] { return CMKVTrackControl::GetAudioTrackInfo(parser, 0, nullptr, &wave); }, E_INVALIDARG},
        {"audio info: negative index", [&] { return CMKVTrackControl::GetAudioTrackInfo(parser, -1, &value, &wave); }, E_INVALIDARG},
        {"audio info: index 5 of 5", [&] { return CMKVTrackControl::GetAudioTrackInfo(parser, 5, &value, &wave); }, E_INVALIDARG},
        {"audio language: null buffer", [&] { return CMKVTrackControl::GetAudioTrackLanguage(nullptr, 0, nullptr); }, E_INVALIDARG},
        {"audio language: no parser", [&] { return CMKVTrackControl::GetAudioTrackLanguage(nullptr, 0, language); }, E_FAIL},
        {"audio language: out of range", [&] { return CMKVTrackControl::GetAudioTrackLanguage(parser, 5, language); }, E_INVALIDARG},
        {"select audio: no parser", [&] { return CMKVTrackControl::SelectAudioTrack(nullptr, 0); }, E_FAIL},
        {"select audio: negative", [&] { return CMKVTrackControl::SelectAudioTrack(parser, -1); }, E_INVALIDARG},
        {"select audio: index 5 of 5", [&] { return CMKVTrackControl::SelectAudioTrack(parser, 5); }, E_INVALIDARG},
        {"subtitle count: null out", [&] { return CMKVTrackControl::GetSubtitleTrackCount(nullptr, nullptr); }, E_INVALIDARG},
        {"subtitle count: no parser", [&] { return CMKVTrackControl::GetSubtitleTrackCount(nullptr, &value); }, E_FAIL},
        {"current subtitle: no parser", [&] { return CMKVTrackControl::GetCurrentSubtitleTrack(nullptr, &value); }, E_FAIL},
        {"subtitle format: null out", [&] { return CMKVTrackControl::GetSubtitleTrackFormat(nullptr, 0, nullptr); }, E_INVALIDARG},
        {"subtitle format: no parser", [&] { return CMKVTrackControl::GetSubtitleTrackFormat(nullptr, 0, &value); }, E_FAIL},
        {"subtitle format: negative", [&] { return CMKVTrackControl::GetSubtitleTrackFormat(parser, -1, &value); }, E_FAIL},
        {"subtitle language: out of range", [&] { return CMKVTrackControl::GetSubtitleTrackLanguage(parser, 4, language); }, E_FAIL},
        {"select subtitle: no parser", [&] { return CMKVTrackControl::SelectSubtitleTrack(nullptr, 0); }, E_FAIL},
        {"select subtitle: index 4 of 4", [&] { return CMKVTrackControl::SelectSubtitleTrack(parser, 4); }, E_FAIL},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        EXPECT_EQ(testCase.Method(), testCase.Result);
    }
    // No failed check changed the delivered tracks.
    EXPECT_EQ(parser->GetAudioTrack(), 2);
    // These are track numbers: audio 2 and subtitle 8 are index 0 of their kind, as at the start.
    EXPECT_EQ(parser->GetSubtitleTrack(), 8);
}

}  // namespace
}  // namespace QuorTest
