// Damaged inputs found by fuzzing: opening and playing them must neither
// crash nor read outside a buffer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MKVDemux.h"
#include "MemoryInputStream.h"
#include "WindowFeeder.h"

namespace {

// Plays each .mkv file of the directory named by the build macro QUOR_REGRESSION_DIR through one
// demuxer. A file is read whole into memory, opened once, and then fed again for each window limit
// with a Reset in between. The frames of the pass with limit 0 are the reference the other passes
// must match.
const std::filesystem::path kRegressionDirectory = std::filesystem::path(QUOR_REGRESSION_DIR);

TEST(RegressionInputsTest, OpenAndPlayEveryKeptInput) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kRegressionDirectory)) {
        if (entry.path().extension() != ".mkv") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // An ASSERT leaves the whole test, so an empty or unreadable file ends the run instead of
        // being skipped.
        ASSERT_FALSE(bytes.empty());
        QuorTest::MemoryInputStream stream(bytes);
        MKVDemux demux;
        TrackList tracks;
        int64_t firstCluster = 0;
        // Nothing is asserted about the outcome here; the checks below cover whatever tracks were
        // listed, even none.
        demux.Open(&stream, &tracks, &firstCluster);
        for (int32_t index = 0; index < tracks.Count; ++index) {
            const TrackInfo* track = tracks.ItemAt(index);
            EXPECT_TRUE(track->Kind == MKV_TRACK_VIDEO || track->Kind == MKV_TRACK_AUDIO || track->Kind == MKV_TRACK_SUBTITLE);
            EXPECT_NE(demux.GetTrackTimecodeScale(track->TrackNumber), 0u);
        }
        tracks.DeleteAll();
        // Collected or parsed in place, the same frames.
        std::vector<QuorTest::CollectedFrame> collected;
        for (uint64_t limit : QuorTest::kWindowLimits) {
            SCOPED_TRACE("window limit " + std::to_string(limit));
            demux.Reset();
            const QuorTest::FeedResult fed = QuorTest::FeedInWindows(demux, bytes, 65536, true, limit);
            EXPECT_FALSE(fed.Stalled);
            // Limit 0 has to come first in kWindowLimits, or earlier passes would be compared with
            // an empty list.
            if (limit == 0) collected = fed.Frames;
            EXPECT_TRUE(fed.Frames == collected);
        }
        ++inputs;
    }
    // Without this, a directory holding no .mkv file would pass untested.
    EXPECT_GT(inputs, 0);
}

}  // namespace
