// A linked segment is opened as the open file is, through MSInputStream
// over a CLinkedFileReader: the header of every real-muxer test file read
// that way gives what the same file gives read directly from disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CLinkedFileReader.h"
#include "ComPtr.h"
#include "FileInputStream.h"
#include "MKVDemux.h"
#include "MSInputStream.h"

namespace QuorTest {
namespace {

namespace fs = std::filesystem;

// What one way of opening a file produced. The tracks in the list are freed by the DeleteAll in
// the destructor, which runs before the members themselves are destroyed, so Demux still exists at
// that point.
struct Opened {
    bool Succeeded = false;
    int64_t FirstClusterPosition = -1;
    TrackList Tracks;
    MKVDemux Demux;
    ~Opened() { Tracks.DeleteAll(); }
};

// WebM has to be accepted before Open is called, because the test files include .webm. The outcome
// is stored, not asserted, so that a refused file can be compared too.
void Open(QuorMP::InputStream* stream, Opened* result) {
    result->Demux.SetAcceptWebM(true);
    result->Succeeded = result->Demux.Open(stream, &result->Tracks, &result->FirstClusterPosition);
}

// Searches the media directory and everything below it. The extension match is case-sensitive, so
// a file ending in ".MKV" would be passed over. A missing directory throws from the iterator.
std::vector<fs::path> MatroskaTestFiles() {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(QUOR_MEDIA_DIR)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".mkv" || extension == ".webm" || extension == ".mka")) {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no defined order; sorting makes each run go through the files in the
    // same sequence.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(LinkedFileDemuxTest, EveryTestFileOpensAsFromDisk) {
    const std::vector<fs::path> files = MatroskaTestFiles();
    ASSERT_FALSE(files.empty()) << "no test files in " << QUOR_MEDIA_DIR;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        QuorMP::FileInputStream direct(file.string());
        ASSERT_TRUE(direct.IsOpen());
        Opened fromDisk;
        Open(&direct, &fromDisk);

        // Both the reader and the stream take the path as UTF-16, and the stream has to give the
        // same name back.
        const std::u16string name = file.u16string();
        ComPtr<IAsyncReader> reader;
        ASSERT_EQ(CLinkedFileReader::Open(name.c_str(), reader.GetAddressOf()), S_OK);
        // Declared outside the block so that it outlives the stream. The comparisons below
        // therefore use only what the demuxer and the track list kept after the stream was gone.
        Opened throughReader;
        {
            MSInputStream stream(reader.Get(), name.c_str());
            EXPECT_EQ(stream.GetLength(), direct.GetLength());
            Open(&stream, &throughReader);
            char16_t sourceName[MAX_PATH];
            stream.GetSourceName(sourceName);
            EXPECT_EQ(std::u16string(sourceName), name);
        }

        // The two ways are compared with each other, not with true: a file that both refuse
        // passes, and one that only one of them opens does not.
        EXPECT_EQ(throughReader.Succeeded, fromDisk.Succeeded);
        EXPECT_EQ(throughReader.FirstClusterPosition, fromDisk.FirstClusterPosition);
        EXPECT_EQ(throughReader.Demux.GetSegmentDataStart(), fromDisk.Demux.GetSegmentDataStart());
        EXPECT_EQ(throughReader.Demux.GetTimecodeScale(), fromDisk.Demux.GetTimecodeScale());
        EXPECT_EQ(throughReader.Demux.GetDuration(), fromDisk.Demux.GetDuration());
        EXPECT_EQ(throughReader.Demux.HasCues(), fromDisk.Demux.HasCues());
        EXPECT_EQ(throughReader.Demux.GetAttachments().size(), fromDisk.Demux.GetAttachments().size());
        // The counts must match before the loop, which reads both lists with the same index.
        ASSERT_EQ(throughReader.Tracks.Count, fromDisk.Tracks.Count);
        for (int32_t index = 0; index < fromDisk.Tracks.Count; ++index) {
            SCOPED_TRACE(index);
            const TrackInfo& expected = *fromDisk.Tracks.ItemAt(index);
            const TrackInfo& actual = *throughReader.Tracks.ItemAt(index);
            EXPECT_EQ(actual.Kind, expected.Kind);
            EXPECT_EQ(actual.TrackNumber, expected.TrackNumber);
            EXPECT_EQ(actual.Codec, expected.Codec);
        }
        const auto& expectedEntries = fromDisk.Demux.GetTrackEntries();
        const auto& actualEntries = throughReader.Demux.GetTrackEntries();
        // Stops here on a mismatch for the same reason: the index runs over the expected entries
        // and is used on both.
        ASSERT_EQ(actualEntries.size(), expectedEntries.size());
        for (size_t index = 0; index < expectedEntries.size(); ++index) {
            EXPECT_EQ(actualEntries[index].TrackNumber, expectedEntries[index].TrackNumber);
            EXPECT_EQ(actualEntries[index].CodecId, expectedEntries[index].CodecId);
        }
    }
}

}  // namespace
}  // namespace QuorTest
