// The seeking object of the output pins over the real parser of a
// writer-built file and a reader over it: what a seek hands the parser and
// where it moves the reader, the end margin of a known duration only, stop
// and relative positioning, one owner of seeking per filter, and the
// IMediaSeeking answers that need no seek.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CParserPosPassThru.h"
#include "MatroskaWriter.h"
#include "ReferenceTime.h"
#include "SplitterFixture.h"

namespace QuorTest {
namespace {

constexpr uint64_t kVideo = 1;
constexpr uint64_t kAudio = 2;
constexpr REFERENCE_TIME kHundredSeconds = 1000000000;
constexpr REFERENCE_TIME kClampedStart = kHundredSeconds - CParserPosPassThru::EndMargin;  // 999,666,333
// A file without a duration announces segments without a stop.
constexpr REFERENCE_TIME kNoStop = 0x7FFFFFFFFFFFFFFF;

// A time format we do not offer (bytes).
const GUID kByteFormat = {0x7B785571, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

Bytes Payload(uint8_t tag) { return Bytes(400, tag); }

// Clusters at 0, 40 and 80 s with a video cue point each; 100 s long when
// `withDuration`, else without a Duration element.
Bytes IndexedFile(bool withDuration) {
    auto layout = [&](const std::vector<CuePointFields>& cues) {
        MatroskaFileBuilder file;
        file.AddEbmlHeader();
        file.BeginSegment();
        file.AddSeekHead({{MatroskaId::kCues, "Cues"}});
        InfoFields info;
        if (withDuration) info.Duration = FloatValue{100000.0, 8};
        file.Add(InfoElement(info));
        file.Add(TracksElement({VideoTrack(kVideo), AudioTrack(kAudio)}));
        for (uint64_t index = 0; index < 3; ++index) {
            ClusterBuilder cluster;
            cluster.SetTimecode(index * 40000);
            cluster.AddSimpleBlock(kVideo, 0, kKeyframeFlag, Payload(uint8_t(index * 2 + 1)));
            cluster.AddSimpleBlock(kAudio, 10, kKeyframeFlag, Payload(uint8_t(index * 2 + 2)));
            file.Add(cluster.Finish(), "Cluster" + std::to_string(index));
        }
        file.Add(CuesElement(cues), "Cues");
        return file;
    };
    MatroskaFileBuilder first = layout({});
    first.Build();
    std::vector<CuePointFields> cues;
    for (uint64_t index = 0; index < 3; ++index) {
        cues.push_back({index * 40000, {{kVideo, first.SegmentPosition("Cluster" + std::to_string(index))}}});
    }
    return layout(cues).Build();
}

// A splitter with the parser's pins over the file; the first pin's seeking object.
class SeekingFixture {
public:
    explicit SeekingFixture(bool withDuration) : File(IndexedFile(withDuration)), Splitter(File) {}

    bool Open() {
        if (Splitter.Setup != S_OK || Splitter.OpenParser(File) != S_OK || Splitter.Outputs.size() != 2) return false;
        return Seeking(0, &First);
    }

    bool Seeking(size_t pin, ComPtr<IMediaSeeking>* seeking) {
        return Splitter.Outputs[pin]->QueryInterface(IID_IMediaSeeking,
                                                     reinterpret_cast<void**>(seeking->GetAddressOf())) == S_OK;
    }

    // Where the parser itself places a start, in reader units.
    REFERENCE_TIME ReaderStartFor(REFERENCE_TIME start) {
        int64_t position = -1;
        REFERENCE_TIME cueTime = -1;
        EXPECT_EQ(Splitter.OwnedParser->GetSeekPositions(start, &position, &cueTime, -1, nullptr), S_OK);
        return position * UNITS;
    }
    REFERENCE_TIME ReaderStopFor(REFERENCE_TIME stop) {
        int64_t position = -1;
        EXPECT_EQ(Splitter.OwnedParser->GetSeekPositions(-1, nullptr, nullptr, stop, &position), S_OK);
        return position * UNITS;
    }

    Bytes File;
    TestSplitter Splitter;
    ComPtr<IMediaSeeking> First;
};

TEST(ParserPosPassThruTest, SetPositionsPlacesTheParserAndTheReader) {
    const REFERENCE_TIME untouched = -2;  // "the reader keeps its range / the parser its segment"
    const struct {
        const char* Name;
        bool WithDuration;
        LONGLONG Current;
        DWORD CurrentFlags;
        LONGLONG Stop;
        DWORD StopFlags;
        REFERENCE_TIME ExpectedStart;     // GetAvailable's earliest
        REFERENCE_TIME ExpectedStop;      // GetStopPosition
        REFERENCE_TIME ParserStart;       // the parser's time base after, or untouched
        REFERENCE_TIME ParserStop;        // the parser's stop after, or untouched
        REFERENCE_TIME ReaderStartTime;   // the parser's placement of this time, or untouched (byte 0)
        REFERENCE_TIME ReaderStopTime;    // likewise for the stop, or untouched (the whole file)
        LONGLONG EarlierStop;             // a stop an earlier seek set, or 0
    } cases[] = {
        {"start at the end", true, kHundredSeconds, AM_SEEKING_AbsolutePositioning, 0, AM_SEEKING_NoPositioning,
         kClampedStart, kHundredSeconds, kClampedStart, untouched, kClampedStart, untouched, 0},
        {"start past the end", true, 2 * kHundredSeconds, AM_SEEKING_AbsolutePositioning, 0, AM_SEEKING_NoPositioning,
         kClampedStart, kHundredSeconds, kClampedStart, untouched, kClampedStart, untouched, 0},
        {"incremental is absolute", true, 450000000, AM_SEEKING_IncrementalPositioning, 0, AM_SEEKING_NoPositioning,
         450000000, kHundredSeconds, 450000000, untouched, 450000000, untouched, 0},
        {"unknown duration: start 0 stays", false, 0, AM_SEEKING_AbsolutePositioning, 0, AM_SEEKING_NoPositioning,
         0, kNoStop, 0, untouched, 0, untouched, 0},
        {"unknown duration: 50 s stays", false, 500000000, AM_SEEKING_AbsolutePositioning, 0,
         AM_SEEKING_NoPositioning, 500000000, kNoStop, 500000000, untouched, 500000000, untouched, 0},
        {"stop at the end reads to the end", true, 0, AM_SEEKING_NoPositioning, kHundredSeconds,
         AM_SEEKING_AbsolutePositioning, 0, kHundredSeconds, untouched, untouched, untouched, untouched, 0},
        {"stop inside", true, 0, AM_SEEKING_NoPositioning, 500000000, AM_SEEKING_AbsolutePositioning, 0, 500000000,
         untouched, 500000000, untouched, 500000000, 0},
        {"relative start is no change", true, 300000000, AM_SEEKING_RelativePositioning, 0,
         AM_SEEKING_NoPositioning, 0, kHundredSeconds, untouched, untouched, untouched, untouched, 0},
        // A stop replaces the earlier one; at or past the end it is the end.
        {"stop at the end lifts an earlier stop", true, 0, AM_SEEKING_NoPositioning, kHundredSeconds,
         AM_SEEKING_AbsolutePositioning, 0, kHundredSeconds, untouched, kHundredSeconds, untouched, untouched, 200000000},
        {"stop past the end lifts an earlier stop", true, 0, AM_SEEKING_NoPositioning, 2 * kHundredSeconds,
         AM_SEEKING_AbsolutePositioning, 0, 2 * kHundredSeconds, untouched, kHundredSeconds, untouched, untouched,
         200000000},
        {"stop inside replaces an earlier stop", true, 0, AM_SEEKING_NoPositioning, 500000000,
         AM_SEEKING_AbsolutePositioning, 0, 500000000, untouched, 500000000, untouched, 500000000, 200000000},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        SeekingFixture fixture(test.WithDuration);
        ASSERT_TRUE(fixture.Open());
        CMKVParser& parser = *fixture.Splitter.OwnedParser;
        const REFERENCE_TIME timeBaseBefore = parser.GetTimeBase();
        const REFERENCE_TIME stopBefore = parser.GetStopTime();
        if (test.EarlierStop != 0) {
            LONGLONG earlier = test.EarlierStop;
            ASSERT_EQ(fixture.First->SetPositions(nullptr, AM_SEEKING_NoPositioning, &earlier,
                                                  AM_SEEKING_AbsolutePositioning),
                      S_OK);
            ASSERT_EQ(parser.GetStopTime(), test.EarlierStop);
        }
        LONGLONG current = test.Current;
        LONGLONG stop = test.Stop;
        ASSERT_EQ(fixture.First->SetPositions(&current, test.CurrentFlags, &stop, test.StopFlags), S_OK);
        EXPECT_EQ(current, test.Current);  // not written back
        LONGLONG earliest = -1, latest = -1, stopPosition = -1;
        ASSERT_EQ(fixture.First->GetAvailable(&earliest, &latest), S_OK);
        EXPECT_EQ(earliest, test.ExpectedStart);
        ASSERT_EQ(fixture.First->GetStopPosition(&stopPosition), S_OK);
        EXPECT_EQ(stopPosition, test.ExpectedStop);
        EXPECT_EQ(parser.GetTimeBase(), test.ParserStart == untouched ? timeBaseBefore : test.ParserStart);
        EXPECT_EQ(parser.GetStopTime(), test.ParserStop == untouched ? stopBefore : test.ParserStop);
        const TestPullPin& reader = fixture.Splitter.Reader;
        EXPECT_EQ(reader.RangeStart(), test.ReaderStartTime == untouched ? 0 : fixture.ReaderStartFor(test.ReaderStartTime));
        EXPECT_EQ(reader.RangeStop(), test.ReaderStopTime == untouched
                                          ? static_cast<REFERENCE_TIME>(fixture.File.size()) * UNITS
                                          : fixture.ReaderStopFor(test.ReaderStopTime));
    }
}

// The video pin's object seeks; the audio pin's answers S_FALSE and the
// reader, flushed once, stays where the first seek put it. The segment is in
// the parser before the worker restarts, and the next sample's NewSegment
// carries the seek's positions.
TEST(ParserPosPassThruTest, OneObjectOwnsSeekingAndTheReaderMovesOnce) {
    SeekingFixture fixture(true);
    ASSERT_TRUE(fixture.Open());
    SinkHolder holder;
    ASSERT_EQ(holder.Setup, S_OK);
    QuorMKVSpltOutputPin* video = fixture.Splitter.Outputs[0];
    ASSERT_EQ(video->Connect(holder.Sink->InputPin(), nullptr), S_OK);
    ASSERT_EQ(holder.Sink->Pause(), S_OK);
    ASSERT_EQ(fixture.Splitter.Pause(), S_OK);
    TestPullPin& reader = fixture.Splitter.Reader;
    ASSERT_EQ(reader.Active(), S_OK);

    LONGLONG start = 450000000;
    LONGLONG stop = 900000000;
    ASSERT_EQ(fixture.First->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                          AM_SEEKING_AbsolutePositioning),
              S_OK);
    EXPECT_EQ(reader.BeginFlushes.load(), 1);
    EXPECT_EQ(reader.EndFlushes.load(), 1);
    const REFERENCE_TIME readerStart = fixture.ReaderStartFor(450000000);
    EXPECT_EQ(reader.RangeStart(), readerStart);
    EXPECT_EQ(fixture.Splitter.OwnedParser->GetTimeBase(), 450000000);
    EXPECT_EQ(fixture.Splitter.OwnedParser->GetStopTime(), 900000000);

    ComPtr<IMediaSeeking> audio;
    ASSERT_TRUE(fixture.Seeking(1, &audio));
    LONGLONG other = 100000000;
    EXPECT_EQ(audio->SetPositions(&other, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_FALSE);
    EXPECT_EQ(reader.BeginFlushes.load(), 1);
    EXPECT_EQ(reader.RangeStart(), readerStart);
    EXPECT_EQ(fixture.Splitter.OwnedParser->GetTimeBase(), 450000000);

    const Bytes frame(16, 0x42);
    ASSERT_EQ(video->GetStreamNotify()->DeliverFrame(1, frame.data(), 0, 10, TRUE, TRUE, 16), S_OK);
    video->SendAnyway();  // as the filter does after each input window
    ASSERT_TRUE(WaitForEvents(*holder.Sink, 4));  // flush, end of flush, NewSegment, sample
    const std::vector<SinkEvent> segments = EventsOf(holder.Sink->Events(), SinkEvent::Kind::NewSegment);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.back().Start, 450000000);
    EXPECT_EQ(segments.back().Stop, 900000000);
    EXPECT_EQ(reader.LastError.load(), S_OK);

    // The owner's pin disconnects: seeking is free for the other pin's object.
    ASSERT_EQ(reader.Inactive(), S_OK);
    ASSERT_EQ(fixture.Splitter.Stop(), S_OK);
    ASSERT_EQ(holder.Sink->Stop(), S_OK);
    ASSERT_EQ(video->Disconnect(), S_OK);
    ASSERT_EQ(holder.Sink->InputPin()->Disconnect(), S_OK);
    EXPECT_EQ(fixture.Splitter.ActiveSeeker.load(), nullptr);
    EXPECT_EQ(audio->SetPositions(&other, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_EQ(fixture.Splitter.OwnedParser->GetTimeBase(), 100000000);
}

TEST(ParserPosPassThruTest, FailuresMoveNothing) {
    SeekingFixture fixture(true);
    ASSERT_TRUE(fixture.Open());
    LONGLONG start = 500000000;
    EXPECT_EQ(fixture.First->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              E_INVALIDARG);
    EXPECT_EQ(fixture.First->SetPositions(&start, AM_SEEKING_NoPositioning, nullptr, AM_SEEKING_AbsolutePositioning),
              E_INVALIDARG);
    CBaseParser* parser = fixture.Splitter.Parser;
    fixture.Splitter.Parser = nullptr;
    EXPECT_EQ(fixture.First->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              E_FAIL);
    fixture.Splitter.Parser = parser;
    EXPECT_EQ(fixture.Splitter.Reader.RangeStart(), 0);
    EXPECT_EQ(fixture.Splitter.OwnedParser->GetTimeBase(), 0);
    // Nor do the start and stop the pins announce change.
    LONGLONG earliest = -1, stopPosition = -1;
    EXPECT_EQ(fixture.First->GetAvailable(&earliest, nullptr), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(fixture.First->GetStopPosition(&stopPosition), S_OK);
    EXPECT_EQ(stopPosition, kHundredSeconds);
}

TEST(ParserPosPassThruTest, AnswersThatNeedNoSeek) {
    SeekingFixture fixture(true);
    ASSERT_TRUE(fixture.Open());
    IMediaSeeking* seeking = fixture.First.Get();
    DWORD capabilities = 0;
    ASSERT_EQ(seeking->GetCapabilities(&capabilities), S_OK);
    EXPECT_EQ(capabilities, 0x37u);
    const struct {
        DWORD Asked;
        HRESULT Expected;
    } checks[] = {{AM_SEEKING_CanSeekAbsolute, S_OK},
                  {AM_SEEKING_CanGetCurrentPos, E_FAIL},
                  {AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration, S_OK},
                  {AM_SEEKING_CanPlayBackwards, E_FAIL}};
    for (const auto& check : checks) {
        DWORD asked = check.Asked;
        EXPECT_EQ(seeking->CheckCapabilities(&asked), check.Expected) << check.Asked;
        EXPECT_EQ(asked, check.Asked);
    }

    const struct {
        const GUID* Target;
        const GUID* Source;
        HRESULT Expected;
    } conversions[] = {{&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_MEDIA_TIME, S_OK},
                       {nullptr, &TIME_FORMAT_MEDIA_TIME, S_OK},
                       {&kByteFormat, &TIME_FORMAT_MEDIA_TIME, E_FAIL},
                       {&TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_NONE, E_FAIL},
                       {&TIME_FORMAT_MEDIA_TIME, nullptr, E_INVALIDARG}};
    for (const auto& conversion : conversions) {
        LONGLONG target = -9;
        EXPECT_EQ(seeking->ConvertTimeFormat(&target, conversion.Target, 12345, conversion.Source),
                  conversion.Expected);
        EXPECT_EQ(target, conversion.Expected == S_OK ? 12345 : -9);
    }

    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking->IsFormatSupported(&kByteFormat), S_FALSE);
    EXPECT_EQ(seeking->SetTimeFormat(&kByteFormat), E_INVALIDARG);
    EXPECT_EQ(seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    LONGLONG duration = 0, current = -1, stop = -1;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, kHundredSeconds);
    ASSERT_EQ(seeking->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(stop, kHundredSeconds);
    EXPECT_EQ(seeking->GetPositions(nullptr, nullptr), S_OK);
    EXPECT_EQ(seeking->GetCurrentPosition(&current), E_NOTIMPL);
    EXPECT_EQ(seeking->SetRate(1.0), E_NOTIMPL);
    LONGLONG preroll = -1;
    EXPECT_EQ(seeking->GetPreroll(&preroll), E_NOTIMPL);
    EXPECT_EQ(preroll, 0);
    // Upstream of the input pin there is nothing that seeks by IMediaPosition.
    ComPtr<IMediaPosition> position;
    ASSERT_EQ(seeking->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(position.GetAddressOf())), S_OK);
    REFTIME length = 0;
    EXPECT_EQ(position->get_Duration(&length), E_NOTIMPL);
}

}  // namespace
}  // namespace QuorTest
