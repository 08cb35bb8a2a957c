// IAMExtendedSeeking and IAMMediaContent on the splitter in its graph, for
// the files the test script writes with chapters, a title and global tags
// (mkvmerge puts its tags after the Cues): the markers as the script wrote
// them, on the timeline of the samples; seeking to one is an IMediaSeeking
// seek; a file without any of it says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ComPtr.h"
#include "RealMediaFiles.h"
#include "SplitterGraphSupport.h"
#include "TextEncoding.h"

namespace QuorTest {
namespace {

struct Marker {
    double Start;  // seconds, as the script wrote it
    const char* Title;
};

// One test case. The texts are UTF-8, as TakeText returns them, and the file name also leads to
// the packet list and names the test.
struct ChapterFile {
    const char* Name;
    std::vector<Marker> Markers;
    const char* Title;
    const char* Author;
    const char* Copyright;
};

// The split literal in the second author's name is needed: the letter after the escape is a
// hexadecimal digit, and without the break the compiler would read it as part of the escape.
const ChapterFile kChapterFiles[] = {
    {"chapters_mkvmerge.mkv",
     {{0.0, "Opening"}, {0.8, "Inside the opening"}, {2.0, "Finale \xE2\x80\x93 \xE2\x99\xAA"}},
     "Chapters from mkvmerge", "Quor Test Artist", "Public domain"},
    {"chapters_ffmpeg.mkv", {{0.0, "One"}, {1.0, "Two"}, {2.5, "Three"}}, "Chapters from ffmpeg", "Quor \xC3\x89" "crivain",
     "(c) 2026 Quor"},
};

// The samples count from the first Cluster's timecode, which in these files
// is the first video frame's (ffmpeg's audio may start earlier, inside it).
double FirstVideoSeconds(const std::string& name) {
    // The packet list lies beside the media file: chapters_ffmpeg.mkv has
    // chapters_ffmpeg.packets.json.
    const nlohmann::json packets = ReadJsonFile(MediaPath(name.substr(0, name.rfind('.')) + ".packets.json"));
    // Larger than any real time in these files; it is returned unchanged if no video packet has a
    // time.
    double first = 1e9;
    for (const auto& packet : packets["packets"]) {
        // The smallest time is taken, not the first listed, because packets come in decoding order
        // and B-frames make that differ from display order. Packets without a time are passed
        // over.
        if (packet["codec_type"] == "video" && packet.contains("pts_time"))
            first = std::min(first, std::stod(packet["pts_time"].get<std::string>()));
    }
    return first;
}

// Takes ownership of the string: it is converted first and then freed, so the caller must not use
// the BSTR afterwards.
std::string TakeText(BSTR text) {
    std::string utf8 = QuorHost::ToUtf8(text);
    SysFreeString(text);
    return utf8;
}

// The result code is dropped; a filter that lacks the interface gives a null pointer, which the
// caller has to test for.
template <class Interface>
ComPtr<Interface> Query(IBaseFilter* filter, REFIID iid) {
    ComPtr<Interface> result;
    filter->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

class SplitterChaptersTest : public ::testing::TestWithParam<ChapterFile> {};

TEST_P(SplitterChaptersTest, MarkersTitleAuthorAndCopyrightAreTheFilesOwn) {
    const ChapterFile& expected = GetParam();
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(MediaPath(expected.Name), {}, &reason), S_OK) << reason;
    ComPtr<IAMExtendedSeeking> seeking = Query<IAMExtendedSeeking>(graph.Splitter(), IID_IAMExtendedSeeking);
    ComPtr<IAMMediaContent> content = Query<IAMMediaContent>(graph.Splitter(), IID_IAMMediaContent);
    ASSERT_TRUE(seeking && content);

    LONG capabilities = 0;
    ASSERT_EQ(seeking->get_ExSeekCapabilities(&capabilities), S_OK);
    // Compared exactly: the marker bit is there because this file has markers, and the test of a
    // file without chapters expects it to be absent.
    EXPECT_EQ(capabilities, AM_EXSEEK_CANSEEK | AM_EXSEEK_MARKERSEEK);
    LONG count = 0;
    ASSERT_EQ(seeking->get_MarkerCount(&count), S_OK);
    // Has to stop the test on a mismatch, since the loop below uses this count to index the
    // expected markers.
    ASSERT_EQ(count, static_cast<LONG>(expected.Markers.size()));
    const double origin = FirstVideoSeconds(expected.Name);
    // Markers are numbered from 1 in the interface, while the vector counts from 0.
    for (LONG marker = 1; marker <= count; ++marker) {
        SCOPED_TRACE(marker);
        double seconds = -1;
        ASSERT_EQ(seeking->GetMarkerTime(marker, &seconds), S_OK);
        // Moves the script's time onto the samples' timeline, never below zero. With an origin of
        // 0.08 s, a marker at 2.0 is expected at 1.92 and one at 0.0 stays at 0.
        EXPECT_NEAR(seconds, std::max(0.0, expected.Markers[marker - 1].Start - origin), 1e-6);
        BSTR name = nullptr;
        ASSERT_EQ(seeking->GetMarkerName(marker, &name), S_OK);
        EXPECT_EQ(TakeText(name), expected.Markers[marker - 1].Title);
    }
    double seconds = 0;
    BSTR name = nullptr;
    // The numbers just outside the valid range, 0 and count + 1, are refused, and the name stays
    // null, so there is nothing to free.
    EXPECT_EQ(seeking->GetMarkerTime(0, &seconds), E_INVALIDARG);
    EXPECT_EQ(seeking->GetMarkerName(count + 1, &name), E_INVALIDARG);
    EXPECT_EQ(name, nullptr);

    BSTR text = nullptr;
    ASSERT_EQ(content->get_Title(&text), S_OK);
    EXPECT_EQ(TakeText(text), expected.Title);
    ASSERT_EQ(content->get_AuthorName(&text), S_OK);
    EXPECT_EQ(TakeText(text), expected.Author);
    ASSERT_EQ(content->get_Copyright(&text), S_OK);
    EXPECT_EQ(TakeText(text), expected.Copyright);
    EXPECT_EQ(content->get_Description(&text), E_NOTIMPL);
    // Starts at a value other than 0 so that the check shows the call wrote it.
    UINT typeInfos = 7;
    EXPECT_EQ(content->GetTypeInfoCount(&typeInfos), S_OK);
    EXPECT_EQ(typeInfos, 0u);
}

TEST_P(SplitterChaptersTest, SeekingToAMarkerMakesItTheCurrentOne) {
    const ChapterFile& expected = GetParam();
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(MediaPath(expected.Name), {}, &reason), S_OK) << reason;
    ComPtr<IAMExtendedSeeking> seeking = Query<IAMExtendedSeeking>(graph.Splitter(), IID_IAMExtendedSeeking);
    LONG current = -1;
    EXPECT_EQ(seeking->get_CurrentMarker(&current), S_OK);
    // Before any seek the position is the start, which belongs to the first marker.
    EXPECT_EQ(current, 1);
    // Goes forward to the third marker and then back to the second, so both directions are
    // covered. The second one is also where the run below begins.
    for (LONG marker : {3, 2}) {
        SCOPED_TRACE(marker);
        double seconds = 0;
        ASSERT_EQ(seeking->GetMarkerTime(marker, &seconds), S_OK);
        // Seconds become units of 100 ns, rounded to the nearest. Cutting off the fraction could
        // land one unit before the marker, where the previous one is still current.
        LONGLONG start = std::llround(seconds * 1e7);
        LONGLONG stop = 0;
        // Only the start moves; the stop position is left as it was.
        ASSERT_EQ(graph.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning), S_OK);
        ASSERT_EQ(seeking->get_CurrentMarker(&current), S_OK);
        EXPECT_EQ(current, marker);
    }
    // Played from there, the segment starts at the marker and so does the picture.
    ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
    // Stopped before the events are read, so that they are looked at after streaming has ended.
    graph.Stop();
    double seconds = 0;
    seeking->GetMarkerTime(2, &seconds);
    ASSERT_EQ(graph.OutputName(0), "Video");
    const std::vector<SinkEvent>& events = graph.Sink(0)->Events();
    const auto segment = std::find_if(events.begin(), events.end(),
                                      [](const SinkEvent& event) { return event.EventKind == SinkEvent::Kind::NewSegment; });
    ASSERT_NE(segment, events.end());
    // Both seeks were made before the run, so the first segment delivered already begins at the
    // second marker.
    EXPECT_EQ(segment->Start, std::llround(seconds * 1e7));
    const std::vector<SinkEvent> video = SamplesOf(events);
    // Preroll samples lead from the keyframe up to the marker and are not shown, so they are
    // skipped.
    const auto firstShown = std::find_if(video.begin(), video.end(), [](const SinkEvent& event) { return event.HasTime && !event.Preroll; });
    ASSERT_NE(firstShown, video.end());
    // Within a frame (25 a second): B-frames put the keyframe a frame late.
    constexpr REFERENCE_TIME kFrame = 400000;
    // Sample times count from the start of the segment, so 0 is the marker itself.
    EXPECT_GE(firstShown->Start, 0);
    // One frame at 25 a second is 10,000,000 / 25 = 400,000 units.
    EXPECT_LE(firstShown->Start, kFrame);
}

INSTANTIATE_TEST_SUITE_P(Files, SplitterChaptersTest, ::testing::ValuesIn(kChapterFiles),
                         [](const ::testing::TestParamInfo<ChapterFile>& info) {
                             // Test names may not contain a dot, so chapters_mkvmerge.mkv becomes
                             // chapters_mkvmerge.
                             std::string name = info.param.Name;
                             return name.substr(0, name.find('.'));
                         });

// A plain test, run once; the parameterized ones above are registered under the Files prefix and
// so form a separate suite.
TEST(SplitterChaptersTest, AFileWithoutChaptersTitleOrTagsSaysSo) {
    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(MediaPath("avc_aac_two_of_each.mkv"), {}, &reason), S_OK) << reason;
    ComPtr<IAMExtendedSeeking> seeking = Query<IAMExtendedSeeking>(graph.Splitter(), IID_IAMExtendedSeeking);
    ComPtr<IAMMediaContent> content = Query<IAMMediaContent>(graph.Splitter(), IID_IAMMediaContent);
    LONG value = -1;
    ASSERT_EQ(seeking->get_ExSeekCapabilities(&value), S_OK);
    EXPECT_EQ(value, AM_EXSEEK_CANSEEK);
    ASSERT_EQ(seeking->get_MarkerCount(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(seeking->get_CurrentMarker(&value), S_FALSE);
    // With markers numbered from 1, 0 stands for no current marker, and S_FALSE says the same.
    EXPECT_EQ(value, 0);
    double seconds = 0;
    // With no markers even number 1 is out of range.
    EXPECT_EQ(seeking->GetMarkerTime(1, &seconds), E_INVALIDARG);
    BSTR text = nullptr;
    EXPECT_EQ(content->get_Title(&text), E_NOTIMPL);
    EXPECT_EQ(content->get_AuthorName(&text), E_NOTIMPL);
    EXPECT_EQ(content->get_Copyright(&text), E_NOTIMPL);
    // A null pointer is answered with E_POINTER even though the file has no title to give.
    EXPECT_EQ(content->get_Title(nullptr), E_POINTER);
    EXPECT_EQ(text, nullptr);
    double speed = 0;
    EXPECT_EQ(seeking->get_PlaybackSpeed(&speed), S_OK);
    // The speed can be read, as the fixed value 1.0, but not set.
    EXPECT_EQ(speed, 1.0);
    EXPECT_EQ(seeking->put_PlaybackSpeed(2.0), E_NOTIMPL);
}

}  // namespace
}  // namespace QuorTest
