// IAMExtendedSeeking's and IAMMediaContent's answers from a parser: markers
// on the samples' timeline (a first Cluster at 100 ms moves them all back),
// the current marker with and without chapter ends, titles in the user's
// language, and every refusal.

#include <gtest/gtest.h>

#include "CMKVExtendedSeeking.h"
#include "CMKVMediaContent.h"
#include "ParserTestFile.h"

namespace QuorTest {
namespace {

using MatroskaId::kEditionEntry;
using MatroskaId::kChapterAtom;
using MatroskaId::kChapterTimeStart;
using MatroskaId::kChapterTimeEnd;
using MatroskaId::kChapterDisplay;
using MatroskaId::kChapString;
using MatroskaId::kChapLanguage;
using MatroskaId::kChapLanguageIetf;

constexpr uint64_t kMillisecond = 1000000;  // ns
constexpr REFERENCE_TIME kUnitsPerMillisecond = 10000;

Bytes Chapter(uint64_t startMs, std::optional<uint64_t> endMs, const std::string& title) {
    std::vector<Bytes> children = {UnsignedElement(kChapterTimeStart, startMs * kMillisecond)};
    if (endMs) children.push_back(UnsignedElement(kChapterTimeEnd, *endMs * kMillisecond));
    children.push_back(Master(kChapterDisplay, {Utf8Element(kChapString, title)}));
    return Master(kChapterAtom, children);
}

// Chapters at 0 (to 500 ms), 1000 (to 1500 ms) and 2000 ms; the first Cluster
// at 100 ms; a Duration of 3 s unless left out. No cues.
BuiltFile ChapterFile(bool withChapters, bool withDuration = true) {
    MatroskaFileBuilder file;
    file.AddEbmlHeader();
    file.BeginSegment();
    InfoFields info;
    if (withDuration) info.Duration = FloatValue{3000.0, 8};
    file.Add(InfoElement(info));
    file.Add(TracksElement({VideoTrack(1)}));
    if (withChapters) {
        file.Add(Master(MatroskaId::kChapters,
                        {Master(kEditionEntry, {Chapter(0, 500, "Null"), Chapter(1000, 1500, "Eins"), Chapter(2000, {}, "")})}));
    }
    file.Add(SimpleCluster(100, {{1, 0, true, {0x01, 0x02}}}));
    BuiltFile built;
    built.Data = file.Build();
    return built;
}

TEST(ChapterMarkersTest, MarkersLieOnTheSamplesTimeline) {
    ParsedFile file(ChapterFile(true));
    ASSERT_EQ(file.InitResult, S_OK);
    CMKVParser* parser = file.Parser.get();
    LONG value = 0;
    ASSERT_EQ(CMKVExtendedSeeking::GetMarkerCount(parser, &value), S_OK);
    EXPECT_EQ(value, 3);
    ASSERT_EQ(CMKVExtendedSeeking::GetCapabilities(parser, &value), S_OK);
    EXPECT_EQ(value, AM_EXSEEK_CANSEEK | AM_EXSEEK_MARKERSEEK);
    const double expectedSeconds[] = {0.0, 0.9, 1.9};  // the first before the first Cluster: at its start
    for (LONG marker = 1; marker <= 3; ++marker) {
        double seconds = -1;
        ASSERT_EQ(CMKVExtendedSeeking::GetMarkerTime(parser, marker, &seconds), S_OK);
        EXPECT_DOUBLE_EQ(seconds, expectedSeconds[marker - 1]) << marker;
    }
    BSTR name = nullptr;
    ASSERT_EQ(CMKVExtendedSeeking::GetMarkerName(parser, 2, &name), S_OK);
    EXPECT_EQ(SysStringLen(name), 4u);
    EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(name), SysStringLen(name)) == u"Eins");
    SysFreeString(name);
    ASSERT_EQ(CMKVExtendedSeeking::GetMarkerName(parser, 3, &name), S_OK);
    EXPECT_EQ(SysStringLen(name), 0u);  // untitled: an empty string, not none
    SysFreeString(name);
}

// One chapter named in English, German and (by its BCP 47 tag only) Japanese,
// and an audio track in `audioLanguage`.
BuiltFile MultilingualChapterFile(const std::string& audioLanguage) {
    MatroskaFileBuilder file;
    file.AddEbmlHeader();
    file.BeginSegment();
    file.Add(InfoElement(InfoFields{}));
    TrackEntryFields audio = AudioTrack(1);
    audio.Language = audioLanguage;
    file.Add(TracksElement({audio}));
    auto display = [](const std::string& title, const std::vector<Bytes>& languages) {
        std::vector<Bytes> children = {Utf8Element(kChapString, title)};
        children.insert(children.end(), languages.begin(), languages.end());
        return Master(kChapterDisplay, children);
    };
    file.Add(Master(MatroskaId::kChapters,
                    {Master(kEditionEntry, {Master(kChapterAtom, {UnsignedElement(kChapterTimeStart, 0),
                                                                  display("Opening", {}),
                                                                  display("Vorspann", {StringElement(kChapLanguage, "ger")}),
                                                                  display("Kaishi", {StringElement(kChapLanguage, "und"),
                                                                                     StringElement(kChapLanguageIetf, "ja")})})})}));
    file.Add(SimpleCluster(0, {{1, 0, true, {0x01, 0x02}}}));
    BuiltFile built;
    built.Data = file.Build();
    return built;
}

TEST(ChapterMarkersTest, TitlesAreInTheAudiosLanguageElseThePreferredElseTheFirst) {
    const struct {
        const char* AudioLanguage;
        std::vector<std::string> Preferences;
        std::u16string Title;
    } cases[] = {
        {"ger", {}, u"Vorspann"},           // the audio's language
        {"deu", {"ja"}, u"Vorspann"},       // in any of its forms, before any preference
        {"jpn", {}, u"Kaishi"},             // a BCP 47 tag stands for its display's language
        {"ita", {"fre", "ja"}, u"Kaishi"},  // the earliest preference a display has
        {"ita", {"fre"}, u"Opening"},       // none: the first display
        {"und", {}, u"Opening"},            // an unknown audio language matches nothing, "und" displays neither
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.AudioLanguage) + " with " + std::to_string(c.Preferences.size()) + " preferences");
        const BuiltFile built = MultilingualChapterFile(c.AudioLanguage);
        MemoryInputStream stream(built.Data);
        RecordingNotify notify;
        FakeFilterState filter;
        CMKVParser parser(&notify, &filter);
        TrackPreferences preferences;
        preferences.AudioLanguages = c.Preferences;
        ASSERT_EQ(parser.Init(&stream, preferences), S_OK);
        BSTR name = nullptr;
        ASSERT_EQ(CMKVExtendedSeeking::GetMarkerName(&parser, 1, &name), S_OK);
        EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(name), SysStringLen(name)) == c.Title);
        SysFreeString(name);
    }
}

TEST(ChapterMarkersTest, TheCurrentMarkerHoldsThePosition) {
    ParsedFile file(ChapterFile(true));
    struct {
        REFERENCE_TIME PositionMs;  // on the samples' timeline
        LONG Marker;
        HRESULT Result;
    } cases[] = {
        {0, 1, S_OK},      {399, 1, S_OK},      {400, 0, S_FALSE},  // the first ends at 500 - 100 ms
        {899, 0, S_FALSE}, {900, 2, S_OK},      {1399, 2, S_OK},
        {1400, 0, S_FALSE}, {1900, 3, S_OK},    {99999, 3, S_OK},  // the last has no end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.PositionMs);
        LONG marker = -1;
        EXPECT_EQ(CMKVExtendedSeeking::GetCurrentMarker(file.Parser.get(), c.PositionMs * kUnitsPerMillisecond, &marker), c.Result);
        EXPECT_EQ(marker, c.Marker);
    }
}

// Without cues and without a Duration a start is still found for any time,
// through the index of Clusters.
TEST(ChapterMarkersTest, AFileWithoutCuesOrDurationCanSeek) {
    ParsedFile file(ChapterFile(true, false));
    LONG value = -1;
    ASSERT_EQ(CMKVExtendedSeeking::GetCapabilities(file.Parser.get(), &value), S_OK);
    EXPECT_EQ(value, AM_EXSEEK_CANSEEK | AM_EXSEEK_MARKERSEEK);
}

TEST(ChapterMarkersTest, RefusalsInOrder) {
    ParsedFile file(ChapterFile(false));
    CMKVParser* parser = file.Parser.get();
    LONG value = -1;
    double seconds = 0;
    BSTR text = nullptr;
    EXPECT_EQ(CMKVExtendedSeeking::GetCapabilities(parser, &value), S_OK);
    EXPECT_EQ(value, AM_EXSEEK_CANSEEK);
    EXPECT_EQ(CMKVExtendedSeeking::GetMarkerTime(parser, 1, &seconds), E_INVALIDARG);
    EXPECT_EQ(CMKVExtendedSeeking::GetMarkerName(parser, 0, &text), E_INVALIDARG);
    EXPECT_EQ(CMKVMediaContent::GetTitle(parser, &text), E_NOTIMPL);
    {
        CMKVParser* none = nullptr;
        EXPECT_EQ(CMKVExtendedSeeking::GetCapabilities(none, &value), E_FAIL);
        EXPECT_EQ(CMKVExtendedSeeking::GetMarkerCount(none, &value), E_FAIL);
        EXPECT_EQ(CMKVExtendedSeeking::GetCurrentMarker(none, 0, &value), E_FAIL);
        EXPECT_EQ(CMKVExtendedSeeking::GetMarkerTime(none, 1, &seconds), E_FAIL);
        EXPECT_EQ(CMKVExtendedSeeking::GetMarkerName(none, 1, &text), E_FAIL);
        EXPECT_EQ(CMKVMediaContent::GetTitle(none, &text), E_FAIL);
        EXPECT_EQ(CMKVMediaContent::GetAuthorName(none, &text), E_FAIL);
        EXPECT_EQ(CMKVMediaContent::GetCopyright(none, &text), E_FAIL);
    }
    // A null out pointer is refused before anything else.
    EXPECT_EQ(CMKVExtendedSeeking::GetMarkerCount(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(CMKVExtendedSeeking::GetMarkerName(parser, 1, nullptr), E_POINTER);
    EXPECT_EQ(CMKVMediaContent::GetCopyright(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(value, AM_EXSEEK_CANSEEK);
}

}  // namespace
}  // namespace QuorTest
