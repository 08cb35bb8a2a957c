// The timing queries after Open: nanoseconds per tick of a track, and the cue
// points that bracket a time on a track.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "DemuxTestFile.h"

namespace QuorTest {
namespace {

// Writes files with chosen timecode scales and cue points, opens them and checks the demuxer's
// answers about time. OpenWith assembles and opens each file, and Find turns the many output
// pointers of FindCuePoints into one optional Bracket. Times are asked for in nanoseconds but come
// back in ticks of the track, so the scale tests come first and the cue tests build on them. The
// cue positions are made-up numbers that identify which cue point was chosen; none of them has to
// lead to a real Cluster.
constexpr uint64_t kNanosecondsPerSecond = 1000000000;

// An absent `cues` leaves the Cues element out, while an empty vector writes one without cue
// points; the tests tell the two apart. The Cues go before the single Cluster, so no SeekHead is
// needed to find them.
std::unique_ptr<OpenedFile> OpenWith(std::optional<uint64_t> timecodeScale, const std::vector<TrackEntryFields>& tracks,
                                     const std::optional<std::vector<CuePointFields>>& cues) {
    InfoFields info;
    info.TimecodeScale = timecodeScale;
    std::vector<Bytes> children{InfoElement(info), TracksElement(tracks)};
    if (cues) children.push_back(CuesElement(*cues));
    children.push_back(OneBlockCluster(0));
    return std::make_unique<OpenedFile>(SegmentFile(children));
}

// Works on its own copy of the entry, so it can wrap a VideoTrack or AudioTrack call directly
// inside a track list.
TrackEntryFields WithTimecodeScale(TrackEntryFields entry, std::optional<FloatValue> scale) {
    entry.TrackTimecodeScale = scale;
    return entry;
}

// ------------------------------------------------------ GetTrackTimecodeScale

TEST(CuePointsTest, TrackTimecodeScaleIsTheTrackFactorTimesTheSegmentScale) {
    // The factor is narrowed to single precision, cut to a whole number and only then multiplied
    // by the Segment's scale. So 2.7 gives 2 * 1000000, not 2700000, and 3.0 with a scale of
    // 500000 gives 1500000. Without a TimecodeScale the Segment's is 1000000 ns, one millisecond.
    const struct {
        const char* Name;
        std::optional<uint64_t> TimecodeScale;
        // The second member of FloatValue is the width in bytes at which the float is written, 4
        // or 8.
        std::optional<FloatValue> TrackTimecodeScale;
        uint64_t Expected;
    } cases[] = {
        {"no TrackTimecodeScale", std::nullopt, std::nullopt, 1000000},
        {"1.0", std::nullopt, FloatValue{1.0, 8}, 1000000},
        {"2.0", std::nullopt, FloatValue{2.0, 8}, 2000000},
        {"2.7 is truncated to 2", std::nullopt, FloatValue{2.7, 8}, 2000000},
        {"0.5 is truncated to 0", std::nullopt, FloatValue{0.5, 8}, 0},
        {"4-byte factor with a Segment scale", 500000, FloatValue{3.0, 4}, 1500000},
        // 2.9999999 rounds to 3.0 in single precision before truncation.
        {"rounded to single precision first", std::nullopt, FloatValue{2.9999999, 8}, 3000000},
        {"Segment scale alone", 40000, std::nullopt, 40000},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const auto opened = OpenWith(testCase.TimecodeScale,
                                     {WithTimecodeScale(VideoTrack(1), testCase.TrackTimecodeScale)}, std::nullopt);
        EXPECT_EQ(opened->Demux.GetTrackTimecodeScale(1), testCase.Expected);
    }
}

TEST(CuePointsTest, TrackTimecodeScaleIsZeroForUnknownTracksButKnownForRefusedCodecs) {
    const auto opened = OpenWith(std::nullopt,
                                 {VideoTrack(1), WithTimecodeScale(AudioTrack(2, "A_UNKNOWN"), FloatValue{2.0, 8}),
                                  WithTimecodeScale(AudioTrack(0x100000003ull), FloatValue{4.0, 8})},
                                 std::nullopt);
    // The entry with the unknown codec is not listed, yet its scale can still be queried below.
    EXPECT_EQ(opened->Tracks.Count, 2);
    // No entry has the number 7 or -1, and 0 is the answer for that, the same value that a factor
    // below 1 yields.
    EXPECT_EQ(opened->Demux.GetTrackTimecodeScale(7), 0u);
    EXPECT_EQ(opened->Demux.GetTrackTimecodeScale(-1), 0u);
    // The factor is stored before the CodecID is examined.
    EXPECT_EQ(opened->Demux.GetTrackTimecodeScale(2), 2000000u);
    // Track numbers compare in their low 32 bits.
    EXPECT_EQ(opened->Demux.GetTrackTimecodeScale(3), 4000000u);
}

TEST(CuePointsTest, FirstTrackEntryWithTheNumberWins) {
    const auto opened = OpenWith(std::nullopt,
                                 {WithTimecodeScale(VideoTrack(1), FloatValue{3.0, 8}),
                                  WithTimecodeScale(AudioTrack(1), FloatValue{5.0, 8})},
                                 std::nullopt);
    // The second entry with number 1 would have given 5000000.
    EXPECT_EQ(opened->Demux.GetTrackTimecodeScale(1), 3000000u);
}

TEST(CuePointsTest, TrackTimecodeScaleIsZeroWithoutTracks) {
    InfoFields info;
    // There is no Tracks element at all, so the lookup has no entry to search and still answers 0.
    OpenedFile opened(SegmentFile({InfoElement(info), OneBlockCluster(0)}));
    EXPECT_EQ(opened.Demux.GetTrackTimecodeScale(1), 0u);
}

// -------------------------------------------------------------- FindCuePoints

struct Bracket {
    // Positions are reported just as the cue point stores them, without adding the Segment's
    // offset in the file.
    uint64_t BeforePosition;
    // In ticks, not nanoseconds: a cue point at 5 s with the default scale has the time 5000.
    uint64_t BeforeTime;
    uint64_t AfterPosition;
    uint64_t AfterTime;
    bool AfterFound = false;  // a cue point of the track reached the time
};

// An empty result means that FindCuePoints returned false. AfterFound being false is a different
// outcome: a bracket was given, but its end is only the last cue point of the index.
std::optional<Bracket> Find(const MKVDemux& demux, int32_t track, uint64_t timeNs) {
    Bracket bracket{};
    if (!demux.FindCuePoints(track, timeNs, &bracket.BeforePosition, &bracket.BeforeTime, &bracket.AfterPosition,
                             &bracket.AfterTime, &bracket.AfterFound)) {
        return std::nullopt;
    }
    return bracket;
}

CuePointFields Cue(uint64_t time, uint64_t track, uint64_t position) {
    return CuePointFields{time, {CueTrackPositionFields{track, position}}};
}

struct CueCase {
    const char* Name;
    int32_t Track;
    // In nanoseconds, while the times in Expected are ticks.
    uint64_t TimeNs;
    Bracket Expected;
};

// The bracket starts as the first and last cue points of the whole index, whatever their track.
// Walking in file order, each cue point of the track before the target becomes the new "before",
// and the first one at or past it becomes "after" and ends the walk. For track 1 at 20 s, "before"
// moves up to 10000 and nothing reaches 20000, so "after" stays track 2's cue point at 15000 and
// AfterFound is false.
TEST(CuePointsTest, FindsTheCuePointsAroundATime) {
    // Track 1 at 0, 5000 and 10000 ticks; track 2 before, between and after them.
    const std::vector<CuePointFields> cues{Cue(0, 2, 100), Cue(0, 1, 110), Cue(2500, 2, 150), Cue(5000, 1, 200),
                                           Cue(10000, 1, 300), Cue(15000, 2, 400)};
    const auto opened = OpenWith(std::nullopt, {VideoTrack(1), AudioTrack(2), SubtitleTrack(3)}, cues);
    // Asserted first so that a missing index is not mistaken for a failed search.
    ASSERT_TRUE(opened->Demux.HasCues());
    const CueCase cases[] = {
        {"between two cue points", 1, 7 * kNanosecondsPerSecond, {200, 5000, 300, 10000, true}},
        {"equal to a cue time counts as after", 1, 5 * kNanosecondsPerSecond, {110, 0, 200, 5000, true}},
        {"just past a cue time", 1, 5 * kNanosecondsPerSecond + 1000000, {200, 5000, 300, 10000, true}},
        {"beyond the track's last cue point", 1, 20 * kNanosecondsPerSecond, {300, 10000, 400, 15000, false}},
        {"at 0 the first cue point of the index is before", 1, 0, {100, 0, 110, 0, true}},
        {"the other track", 2, 3 * kNanosecondsPerSecond, {150, 2500, 400, 15000, true}},
        {"a track without cue points gets the whole index", 3, 3 * kNanosecondsPerSecond, {100, 0, 400, 15000, false}},
    };
    for (const CueCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const std::optional<Bracket> found = Find(opened->Demux, testCase.Track, testCase.TimeNs);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->BeforePosition, testCase.Expected.BeforePosition);
        EXPECT_EQ(found->BeforeTime, testCase.Expected.BeforeTime);
        EXPECT_EQ(found->AfterPosition, testCase.Expected.AfterPosition);
        EXPECT_EQ(found->AfterTime, testCase.Expected.AfterTime);
        EXPECT_EQ(found->AfterFound, testCase.Expected.AfterFound);
    }
}

// Where a stop's reading ends: the first Cluster after the one holding the
// stop, which several cue points of an audio track may point into.
TEST(CuePointsTest, AStopEndsReadingAtTheNextClusterNotAtTheNextCuePoint) {
    // Cluster 100 holds 0 to 1.5 s, cluster 200 1.5 to 3 s, cluster 300 from 3 s; track 2 elsewhere.
    const std::vector<CuePointFields> cues{Cue(0, 1, 100),    Cue(500, 1, 100),  Cue(1000, 1, 100), Cue(1500, 1, 200),
                                           Cue(2000, 1, 200), Cue(2500, 1, 200), Cue(2600, 2, 900), Cue(3000, 1, 300)};
    const auto opened = OpenWith(std::nullopt, {AudioTrack(1), AudioTrack(2)}, cues);
    // A stop at 700 ms lies in Cluster 100. The cue point at 1000 is past it but still points to
    // 100, so the one at 1500 with position 200 is the answer. A stop at exactly 1500 also gives
    // 200, because a cue point at the stop counts as after it.
    const struct {
        const char* Name;
        uint64_t StopMs;
        bool Found;
        uint64_t Position;
    } cases[] = {
        {"inside the first Cluster, before a cue point of it", 700, true, 200},
        {"at the next Cluster's first cue point", 1500, true, 200},
        {"inside the second Cluster", 1700, true, 300},
        {"another track's cue point is no Cluster of this one", 2550, true, 300},
        {"beyond the last Cluster's start: to the end", 3200, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        uint64_t position = 0;
        // Starts as the opposite of what is expected, so the check fails if the call leaves it
        // untouched.
        bool found = !c.Found;
        // The call succeeds even when no later Cluster exists; only `found` tells that reading
        // goes on to the end.
        ASSERT_TRUE(opened->Demux.FindClusterAfter(1, c.StopMs * 1000000, &position, &found));
        EXPECT_EQ(found, c.Found);
        // Without a later Cluster the position has no meaning and is not compared.
        if (c.Found) {
            EXPECT_EQ(position, c.Position);
        }
    }
}

TEST(CuePointsTest, TheTargetUsesTheTracksOwnScale) {
    // Two milliseconds per tick: 7 s is tick 3500, between the cue points at 2500 and 5000.
    const auto opened = OpenWith(std::nullopt, {WithTimecodeScale(VideoTrack(1), FloatValue{2.0, 8})},
                                 std::vector<CuePointFields>{Cue(0, 1, 10), Cue(2500, 1, 20), Cue(5000, 1, 30)});
    const std::optional<Bracket> found = Find(opened->Demux, 1, 7 * kNanosecondsPerSecond);
    ASSERT_TRUE(found.has_value());
    // With the Segment's scale alone, 7 s would be tick 7000 and "before" would be the cue point
    // at 5000.
    EXPECT_EQ(found->BeforeTime, 2500u);
    EXPECT_EQ(found->AfterTime, 5000u);
}

TEST(CuePointsTest, OnlyTheFirstTrackPositionsOfACuePointCount) {
    std::vector<CuePointFields> cues;
    for (uint64_t time : {0u, 5000u, 10000u}) {
        // Positions end in 1 for track 1 and in 2 for track 2, so a result shows which of the two
        // entries it was taken from.
        cues.push_back(CuePointFields{time, {CueTrackPositionFields{1, time + 1}, CueTrackPositionFields{2, time + 2}}});
    }
    const auto opened = OpenWith(std::nullopt, {VideoTrack(1), AudioTrack(2)}, cues);
    // 7 s is tick 7000, between the cue points at 5000 and 10000.
    const std::optional<Bracket> video = Find(opened->Demux, 1, 7 * kNanosecondsPerSecond);
    ASSERT_TRUE(video.has_value());
    EXPECT_EQ(video->BeforePosition, 5001u);
    EXPECT_EQ(video->AfterPosition, 10001u);
    // Track 2 is never first, so it matches nothing: the whole index, with track 1's positions.
    const std::optional<Bracket> audio = Find(opened->Demux, 2, 7 * kNanosecondsPerSecond);
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->BeforeTime, 0u);
    EXPECT_EQ(audio->BeforePosition, 1u);
    EXPECT_EQ(audio->AfterTime, 10000u);
    EXPECT_EQ(audio->AfterPosition, 10001u);
}

TEST(CuePointsTest, CuePointsAreTakenInFileOrderNotSorted) {
    const auto opened = OpenWith(std::nullopt, {VideoTrack(1)},
                                 std::vector<CuePointFields>{Cue(0, 1, 10), Cue(9000, 1, 90), Cue(3000, 1, 30),
                                                             Cue(6000, 1, 60)});
    // 5 s: the walk stops at 9000, the first in file order that reaches it.
    const std::optional<Bracket> found = Find(opened->Demux, 1, 5 * kNanosecondsPerSecond);
    ASSERT_TRUE(found.has_value());
    // A sorted index would have given 3000 and 6000 instead.
    EXPECT_EQ(found->BeforeTime, 0u);
    EXPECT_EQ(found->AfterTime, 9000u);
    EXPECT_EQ(found->AfterPosition, 90u);
}

TEST(CuePointsTest, CuePointsWithoutTimeOrPositionsAreSkipped) {
    const auto opened = OpenWith(std::nullopt, {VideoTrack(1)},
                                 std::vector<CuePointFields>{Cue(0, 1, 10), CuePointFields{std::nullopt, {{1, 20}}},
                                                             CuePointFields{4000, {}}, Cue(6000, 1, 60)});
    const std::optional<Bracket> found = Find(opened->Demux, 1, 3 * kNanosecondsPerSecond);
    ASSERT_TRUE(found.has_value());
    // Were the cue point without a time read as time 0, it would replace the first one as "before"
    // and give 20.
    EXPECT_EQ(found->BeforePosition, 10u);
    // The cue point at 4000 is the first past tick 3000, but it has no positions, so the walk goes
    // on to 6000.
    EXPECT_EQ(found->AfterTime, 6000u);
    EXPECT_EQ(found->AfterPosition, 60u);
}

TEST(CuePointsTest, ReportsFailureWhenNoBracketCanBeGiven) {
    const std::vector<CuePointFields> usable{Cue(0, 1, 10), Cue(5000, 1, 50)};
    // The last two cases fail at the starting values of the bracket. For track 1 at 2 s nothing
    // replaces the incomplete first cue point as "before". Track 3 has no cue points, so the last
    // one of the index stays as "after" and lacks a time.
    const struct {
        const char* Name;
        std::optional<std::vector<CuePointFields>> Cues;
        int32_t Track;
    } cases[] = {
        {"no Cues element", std::nullopt, 1},
        {"a Cues element without cue points", std::vector<CuePointFields>{}, 1},
        {"a track without a TrackEntry", usable, 9},
        {"a track whose scale is 0", usable, 2},
        // The first cue point starts out as "before" and has no positions to report.
        {"the index's first cue point has no positions",
         std::vector<CuePointFields>{CuePointFields{0, {}}, Cue(5000, 1, 50)}, 1},
        {"the index's last cue point has no time",
         std::vector<CuePointFields>{Cue(0, 1, 10), CuePointFields{std::nullopt, {{1, 50}}}}, 3},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // Track 2's factor of 0.5 is cut to a scale of 0, which cannot turn nanoseconds into
        // ticks.
        const auto opened = OpenWith(std::nullopt,
                                     {VideoTrack(1), WithTimecodeScale(AudioTrack(2), FloatValue{0.5, 8}), SubtitleTrack(3)},
                                     testCase.Cues);
        EXPECT_FALSE(Find(opened->Demux, testCase.Track, 2 * kNanosecondsPerSecond).has_value());
    }
    {
        SCOPED_TRACE("null result pointers");
        const auto opened = OpenWith(std::nullopt, {VideoTrack(1)}, usable);
        // One variable serves for all four results, as only the return value matters here.
        uint64_t value = 0;
        EXPECT_FALSE(opened->Demux.FindCuePoints(1, 0, nullptr, &value, &value, &value));
        EXPECT_FALSE(opened->Demux.FindCuePoints(1, 0, &value, nullptr, &value, &value));
        EXPECT_FALSE(opened->Demux.FindCuePoints(1, 0, &value, &value, nullptr, &value));
        EXPECT_FALSE(opened->Demux.FindCuePoints(1, 0, &value, &value, &value, nullptr));
        // The same query with no null pointer succeeds, so the four failures above come from the
        // nulls. The seventh argument, which reports whether "after" was found, may be left out.
        EXPECT_TRUE(opened->Demux.FindCuePoints(1, 0, &value, &value, &value, &value));
    }
}

TEST(CuePointsTest, HasCuesOnlyForAnIndexWithCuePoints) {
    EXPECT_FALSE(OpenWith(std::nullopt, {VideoTrack(1)}, std::nullopt)->Demux.HasCues());
    EXPECT_FALSE(OpenWith(std::nullopt, {VideoTrack(1)}, std::vector<CuePointFields>{})->Demux.HasCues());
    // A cue point with time 0 and position 0 still counts as one.
    EXPECT_TRUE(OpenWith(std::nullopt, {VideoTrack(1)}, std::vector<CuePointFields>{Cue(0, 1, 0)})->Demux.HasCues());
}

}  // namespace
}  // namespace QuorTest
