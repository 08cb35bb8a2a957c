// IAMStreamSelect's list as the parser answers it: which tracks are streams,
// their groups, flags, locales and names, the media type each reports, and
// what Enable switches or refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CMKVStreamSelect.h"
#include "LanguageTable.h"
#include "../../include/MediaTypeGuids.h"
#include "ParserTestFile.h"
#include "ParserTestTracks.h"

namespace QuorTest {
namespace {

// Works on a copy of the track. A null argument keeps what the track builder set, which differs
// from passing an empty string.
TrackEntryFields Labelled(TrackEntryFields track, const char* language, const char* name = nullptr) {
    if (language != nullptr) track.Language = language;
    if (name != nullptr) track.Name = name;
    return track;
}

// Dereferences the video settings unchecked, so pass only a track that has them, such as one from
// VideoTrack.
TrackEntryFields Sized(TrackEntryFields track, uint64_t width, uint64_t height) {
    track.Video->PixelWidth = width;
    track.Video->PixelHeight = height;
    return track;
}

// Video 1 (und); audio 2 (AC-3 5.1, ger), 3 (AAC stereo, fre, named), 4 (AAC
// at a rate without an AudioSpecificConfig code and no CodecPrivate: no
// type, no stream); subtitles 5 (UTF-8, no Language: Matroska's default
// English), 6 (ASS, deu); a second video 7 (jpn).
FileSpec StreamFile() {
    FileSpec spec;
    // Stream indexes follow this order but skip track 4, so they differ from track numbers:
    // indexes 0 to 5 are tracks 1, 2, 3, 5, 6 and 7. Adding or moving a track here shifts the
    // indexes used by the tests below.
    spec.Tracks = {Labelled(Sized(VideoTrack(1), 640, 360), "und"),
                   Labelled(SoundTrack(2, "A_AC3", 48000, 6), "ger"),
                   Labelled(SoundTrack(3, "A_AAC", 48000, 2), "fre", "Commentary"),
                   SoundTrack(4, "A_AAC", 22000, 2),
                   SubtitleTrack(5),
                   Labelled(SubtitleTrack(6, "S_TEXT/ASS"), "deu"),
                   Labelled(Sized(VideoTrack(7), 320, 240), "jpn")};
    // Only tracks 1 and 2 have frames, so a switch to track 3 during play has to take effect
    // without a frame of track 3 arriving.
    spec.Clusters = {SimpleCluster(0, {{1, 0, true, {0x01, 0x02}}, {2, 0, true, {0x03, 0x04}}})};
    spec.DurationTicks = 1000.0;
    return spec;
}

struct StreamEntry {
    DWORD Group;
    DWORD Flags;
    LCID Locale;
    std::u16string Name;
};

// Asks for the count, then for each index in turn. A failed count gives an empty list, which the
// callers catch by checking the size before they index into it.
std::vector<StreamEntry> ListStreams(CMKVParser* parser) {
    std::vector<StreamEntry> entries;
    DWORD count = 0;
    if (CMKVStreamSelect::Count(parser, &count) != S_OK) return entries;
    for (DWORD index = 0; index < count; ++index) {
        // The 99s match no expected value, so a field that Info leaves unwritten shows up as a
        // mismatch instead of passing as 0.
        StreamEntry entry{99, 99, 99, u""};
        WCHAR* name = nullptr;
        // Info takes flags, locale and group in that order, unlike the fields of StreamEntry. The
        // null arguments are outputs not wanted here.
        EXPECT_EQ(CMKVStreamSelect::Info(parser, static_cast<LONG>(index), nullptr, &entry.Flags, &entry.Locale, &entry.Group,
                                         &name, nullptr),
                  S_OK);
        for (const WCHAR* unit = name; unit != nullptr && *unit != 0; ++unit) entry.Name.push_back(static_cast<char16_t>(*unit));
        // The caller owns the returned name and releases it with the COM task allocator; a null
        // name is harmless here and leaves the entry's name empty.
        CoTaskMemFree(name);
        entries.push_back(entry);
    }
    return entries;
}

// The list reports both bits together for the stream playing in its group, and 0 for the others.
constexpr DWORD kEnabled = AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE;

TEST(StreamSelectTest, ListsTheDeliverableTracksInFileOrder) {
    ParsedFile file(StreamFile());
    ASSERT_EQ(file.InitResult, S_OK);
    // Groups are 0 for video, 1 for audio and 2 for subtitles, and the first track of each kind
    // starts enabled. A name is the language followed by the codec description. "und" adds no
    // language and gives locale 0. A track's own name replaces the language in the text but not
    // the locale: "Commentary" still reports French, 0x040C.
    const std::vector<StreamEntry> expected = {
        {0, kEnabled, 0, u"MPEG-2 Video 640x360"},
        {1, kEnabled, 0x0407, u"German, AC-3 5.1"},
        {1, 0, 0x040C, u"Commentary, AAC stereo"},
        {2, kEnabled, 0x0409, u"English, UTF-8 text"},
        {2, 0, 0x0407, u"German, ASS"},
        {0, 0, 0x0411, u"Japanese, MPEG-2 Video 320x240"},
    };
    const std::vector<StreamEntry> streams = ListStreams(file.Parser.get());
    ASSERT_EQ(streams.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(streams[index].Group, expected[index].Group);
        EXPECT_EQ(streams[index].Flags, expected[index].Flags);
        EXPECT_EQ(streams[index].Locale, expected[index].Locale);
        EXPECT_TRUE(streams[index].Name == expected[index].Name);
    }
}

TEST(StreamSelectTest, TheMediaTypeIsTheOneThePinOffers) {
    ParsedFile file(StreamFile());
    ASSERT_EQ(file.InitResult, S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(CMKVStreamSelect::Info(file.Parser.get(), 1, &type, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    ASSERT_NE(type, nullptr);
    // Index 1 is track 2, the audio track being delivered, so its type must equal the first one
    // offered to the audio pin.
    EXPECT_TRUE(CMediaType(*type) == file.Audio()->OfferedTypes[0]);
    // Frees the format block and the structure, both owned by the caller, before the pointer is
    // reused for the next query.
    DeleteMediaType(type);
    // A track not delivered: its type as a switch would send it.
    ASSERT_EQ(CMKVStreamSelect::Info(file.Parser.get(), 2, &type, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_TRUE(type->subtype == QuorMedia::MEDIASUBTYPE_RAW_AAC1);
    // 18 bytes of WAVEFORMATEX plus 2 make 20.
    EXPECT_EQ(type->cbFormat, 20u);  // WAVEFORMATEX and the two-byte AudioSpecificConfig built for it
    DeleteMediaType(type);
}

TEST(StreamSelectTest, EnableSwitchesAudioAndSubtitlesAndRefusesWhatCannotPlay) {
    ParsedFile file(StreamFile());
    ASSERT_EQ(file.InitResult, S_OK);
    CMKVParser* parser = file.Parser.get();
    // With the filter stopped a switch takes effect inside Enable, so the track getters can be
    // checked right after each call.
    file.Filter.State = FilterRunState::Stopped;
    struct {
        LONG Index;
        DWORD Flags;
        HRESULT Expected;
    } refusals[] = {
        {5, AMSTREAMSELECTENABLE_ENABLE, E_NOTIMPL},     // another video track
        {2, 0, E_NOTIMPL},                               // disabling: one track of each kind always plays
        {2, AMSTREAMSELECTENABLE_ENABLEALL, E_NOTIMPL},  // a whole group
        {6, AMSTREAMSELECTENABLE_ENABLE, E_INVALIDARG},
        {-1, AMSTREAMSELECTENABLE_ENABLE, E_INVALIDARG},
        {0, AMSTREAMSELECTENABLE_ENABLE, S_OK},  // the video track delivered
    };
    // All rows run against the same parser, so a refused call that still switched something would
    // show in the track checks after the loop.
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.Index);
        EXPECT_EQ(CMKVStreamSelect::Enable(parser, refusal.Index, refusal.Flags), refusal.Expected);
    }
    // The getters return track numbers, not stream indexes: audio track 2 is index 1.
    EXPECT_EQ(parser->GetAudioTrack(), 2);
    EXPECT_EQ(parser->GetVideoTrack(), 1);

    ASSERT_EQ(CMKVStreamSelect::Enable(parser, 2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    EXPECT_EQ(parser->GetAudioTrack(), 3);
    // One change in the whole test: neither the refused calls nor enabling the video track already
    // playing may send a type to the audio stream.
    EXPECT_EQ(file.Audio()->CountOf("ChangeMediaType"), 1);
    ASSERT_EQ(CMKVStreamSelect::Enable(parser, 4, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    EXPECT_EQ(parser->GetSubtitleTrack(), 6);
    // Enabling a stream clears the flags of the one it replaces in the same group: 1 gives way to
    // 2 in audio, and 3 to 4 in subtitles.
    const std::vector<StreamEntry> streams = ListStreams(parser);
    ASSERT_EQ(streams.size(), 6u);
    EXPECT_EQ(streams[1].Flags, 0u);
    EXPECT_EQ(streams[2].Flags, kEnabled);
    EXPECT_EQ(streams[3].Flags, 0u);
    EXPECT_EQ(streams[4].Flags, kEnabled);
}

TEST(StreamSelectTest, WhileRunningTheSwitchWaitsForTheNextFrame) {
    ParsedFile file(StreamFile());
    ASSERT_EQ(file.InitResult, S_OK);
    file.Filter.State = FilterRunState::Running;
    // While running, S_OK means the switch was accepted, not done: the parser still reports track
    // 2 until it is fed data.
    ASSERT_EQ(CMKVStreamSelect::Enable(file.Parser.get(), 2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    EXPECT_EQ(file.Parser->GetAudioTrack(), 2);
    ASSERT_TRUE(file.PlayFromFirstCluster());
    EXPECT_EQ(file.Parser->GetAudioTrack(), 3);
}

TEST(StreamSelectTest, WithoutAParserEveryMethodFails) {
    // The 7 shows that a failed count leaves the caller's variable untouched.
    DWORD count = 7;
    EXPECT_EQ(CMKVStreamSelect::Count(nullptr, &count), E_FAIL);
    EXPECT_EQ(count, 7u);
    // The output pointer is checked before the parser, so with both null the answer is E_POINTER,
    // not E_FAIL.
    EXPECT_EQ(CMKVStreamSelect::Count(nullptr, nullptr), E_POINTER);
    DWORD flags = 0;
    EXPECT_EQ(CMKVStreamSelect::Info(nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(CMKVStreamSelect::Enable(nullptr, 0, AMSTREAMSELECTENABLE_ENABLE), E_FAIL);
}

TEST(StreamSelectTest, LanguagesInBothFormsAndNoneUnknown) {
    // Some languages have two three-letter codes, such as "ger" and "deu", and both must find the
    // same locale and name. "FRE" shows that case does not matter.
    struct {
        const char* Code;
        LCID Locale;
        const char* Name;
    } cases[] = {{"ger", 0x0407, "German"}, {"deu", 0x0407, "German"}, {"FRE", 0x040C, "French"},
                 {"fra", 0x040C, "French"}, {"chi", 0x0404, "Chinese"}, {"zho", 0x0404, "Chinese"},
                 {"eng", 0x0409, "English"}, {"cze", 0x0405, "Czech"},  {"ces", 0x0405, "Czech"},
                 {"srp", 0x0C1A, "Serbian"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        const LanguageTable::Language* language = LanguageTable::Find(c.Code);
        ASSERT_NE(language, nullptr);
        EXPECT_EQ(language->Locale, c.Locale);
        EXPECT_STREQ(language->EnglishName, c.Name);
    }
    // The whole code must match: two letters are not enough, and "engl" does not match by its
    // first three.
    for (const char* unknown : {"und", "", "en", "xyz", "engl"}) EXPECT_EQ(LanguageTable::Find(unknown), nullptr) << unknown;
}

TEST(StreamSelectTest, CodecDescriptionsNameEveryCodec) {
    // Zeroed once and shared by the rows, which set only the three fields that the audio text
    // depends on here.
    TrackInfo track{};
    track.Kind = MKV_TRACK_AUDIO;
    struct {
        int32_t Codec;
        int32_t SubType;
        int32_t Channels;
        const char* Expected;
    } cases[] = {{MKV_CODEC_MPEG_AUDIO, 1, 2, "MP2 stereo"}, {MKV_CODEC_MPEG_AUDIO, 2, 1, "MP3 mono"},
                 {MKV_CODEC_DTS, 0, 6, "DTS 5.1"},            {MKV_CODEC_EAC3, 0, 8, "E-AC-3 7.1"},
                 {MKV_CODEC_OPUS, 0, 3, "Opus 3 channels"},  {MKV_CODEC_FLAC, 0, 2, "FLAC stereo"},
                 {MKV_CODEC_PCM, 0, 2, "PCM stereo"},        {MKV_CODEC_VORBIS, 0, 2, "Vorbis stereo"}};
    // For MPEG audio, subtype 1 reads as MP2 and 2 as MP3. Channel counts with a familiar layout
    // get its name, so 6 becomes "5.1" and 8 becomes "7.1", while 3 is written out as "3
    // channels".
    for (const auto& c : cases) {
        track.Codec = c.Codec;
        track.Audio.SubType = c.SubType;
        track.Audio.Channels = c.Channels;
        EXPECT_EQ(CMKVStreamSelect::CodecDescription(track), c.Expected);
    }
    TrackInfo video{};
    video.Kind = MKV_TRACK_VIDEO;
    video.Video.Width = 1920;
    video.Video.Height = 1080;
    for (const auto& [codec, expected] : std::vector<std::pair<int32_t, std::string>>{
             {MKV_CODEC_HEVC, "HEVC 1920x1080"}, {MKV_CODEC_AV1, "AV1 1920x1080"}, {MKV_CODEC_VP9, "VP9 1920x1080"},
             {MKV_CODEC_VP8, "VP8 1920x1080"}, {MKV_CODEC_AVC, "H.264 1920x1080"}}) {
        video.Codec = codec;
        EXPECT_EQ(CMKVStreamSelect::CodecDescription(video), expected);
    }
    // A VFW track is named by its FourCC.
    video.Codec = MKV_CODEC_VFW;
    // 40 bytes is the size of a BITMAPINFOHEADER, whose compression field, holding the FourCC,
    // starts at byte 16.
    video.Video.PrivateSize = 40;
    std::memcpy(video.Video.PrivateData + 16, "cvid", 4);
    EXPECT_EQ(CMKVStreamSelect::CodecDescription(video), "cvid 1920x1080");
}

}  // namespace
}  // namespace QuorTest
