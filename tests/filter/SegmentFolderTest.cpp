// The search of the open file's folder for linked segments: which entries
// are candidates, what each probe finds and reads, that nothing is read
// before a link asks and no header twice, folders that cannot be listed,
// the cap on candidates, and reports taken while a search reads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "MatroskaWriter.h"
#include "SegmentFolder.h"
#include "SegmentProbe.h"

namespace QuorTest {
namespace {

namespace fs = std::filesystem;
using Probe = SegmentFolder::Probe;
using Field = SegmentFolder::Field;

// A UUID of 16 equal bytes.
std::string Uuid(char fill) { return std::string(16, fill); }
Bytes UuidBytes(const std::string& uuid) { return Bytes(uuid.begin(), uuid.end()); }

struct SegmentFields {
    std::string DocType = "matroska";
    Bytes SegmentUuid;  // each left out when empty
    Bytes PrevUuid;
    Bytes NextUuid;
    size_t VoidBeforeInfo = 0;  // Void between the SeekHead and the Info
    double DurationMs = 0;      // none when 0
};

// A small whole file: a SeekHead naming the Info, the Info with the UUIDs, one track and one Cluster.
Bytes SegmentFile(const SegmentFields& fields, size_t* infoDataSize = nullptr) {
    InfoFields info;
    info.TimecodeScale = 1000000;
    if (fields.DurationMs > 0) info.Duration = FloatValue{fields.DurationMs, 8};
    if (!fields.SegmentUuid.empty()) info.ExtraChildren.push_back(Element(MatroskaId::kSegmentUuid, fields.SegmentUuid));
    if (!fields.PrevUuid.empty()) info.ExtraChildren.push_back(Element(MatroskaId::kPrevUuid, fields.PrevUuid));
    if (!fields.NextUuid.empty()) info.ExtraChildren.push_back(Element(MatroskaId::kNextUuid, fields.NextUuid));
    const Bytes infoElement = InfoElement(info);
    if (infoDataSize != nullptr) *infoDataSize = infoElement.size() - 5;  // a 4-byte ID and a 1-byte size
    MatroskaFileBuilder file;
    EbmlHeaderFields header;
    header.DocType = fields.DocType;
    file.AddEbmlHeader(header);
    file.BeginSegment();
    file.AddSeekHead({{MatroskaId::kInfo, "Info"}});
    if (fields.VoidBeforeInfo > 0) file.Add(Element(MatroskaId::kVoid, Bytes(fields.VoidBeforeInfo, 0)));
    file.Add(infoElement, "Info");
    file.Add(TracksElement({VideoTrack(1)}));
    ClusterBuilder cluster;
    cluster.SetTimecode(0);
    cluster.AddSimpleBlock(1, 0, kKeyframeFlag, {0x00, 0x01, 0x02});
    file.Add(cluster.Finish());
    return file.Build();
}

Bytes SegmentWithUuid(const std::string& uuid) {
    SegmentFields fields;
    fields.SegmentUuid = UuidBytes(uuid);
    return SegmentFile(fields);
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
}

std::u16string Wide(const fs::path& path) { return path.u16string(); }
std::string NameOf(const std::u16string& path) { return fs::path(path).filename().string(); }

// A fresh folder per test (ctest runs the cases as parallel processes).
class SegmentFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        Folder = fs::path(QUOR_TEST_SCRATCH_DIR) / (std::string("SegmentFolderTest.") + test->name());
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }

    fs::path Folder;
};

// The open file names the next part; the folder holds parts, files that are
// not, entries that are not files and files that are not candidates.
class PopulatedFolder : public SegmentFolderTest {
protected:
    void SetUp() override {
        SegmentFolderTest::SetUp();
        SegmentFields open;
        open.SegmentUuid = UuidBytes(Uuid('O'));
        open.NextUuid = UuidBytes(Uuid('B'));
        WriteFile(Folder / "open.mkv", SegmentFile(open));
        SegmentFields next;
        next.SegmentUuid = UuidBytes(Uuid('B'));
        next.PrevUuid = UuidBytes(Uuid('O'));
        next.DurationMs = 2500;
        WriteFile(Folder / "b.mkv", SegmentFile(next));
        WriteFile(Folder / "C.MKA", SegmentWithUuid(Uuid('C')));
        SegmentFields webm;
        webm.DocType = "webm";
        webm.SegmentUuid = UuidBytes(Uuid('D'));
        webm.NextUuid = UuidBytes(Uuid('C'));
        WriteFile(Folder / "d.webm", SegmentFile(webm));
        SegmentFields far;  // the Info beyond the probe's first block, found through the SeekHead
        far.SegmentUuid = UuidBytes(Uuid('E'));
        far.VoidBeforeInfo = 40000;
        far.DurationMs = 7000.5;
        WriteFile(Folder / "e.mks", SegmentFile(far, &FarInfoDataSize));
        WriteFile(Folder / "f.mk3d", SegmentFile(SegmentFields{}));  // no UUID at all
        SegmentFields odd;
        odd.SegmentUuid = Bytes(15, 'G');  // not a UUID
        WriteFile(Folder / "g.MkV", SegmentFile(odd));
        WriteFile(Folder / "not-matroska.mkv", Bytes(50000, 0x5A));
        WriteFile(Folder / "empty.mkv", Bytes());
        fs::create_directories(Folder / "folder.mkv");
        WriteFile(Folder / "folder.mkv" / "h.mkv", SegmentWithUuid(Uuid('H')));
        fs::create_directories(Folder / "sub");
        WriteFile(Folder / "sub" / "i.mkv", SegmentWithUuid(Uuid('I')));
        WriteFile(Folder / "j.mp4", SegmentWithUuid(Uuid('J')));
        WriteFile(Folder / "k.mkv.part", SegmentWithUuid(Uuid('K')));
        fs::create_symlink("gone.mkv", Folder / "dangling.mkv");  // a part on a drive not mounted
        fs::create_symlink("open.mkv", Folder / "alias.mkv");     // the open file by another name
        ASSERT_EQ(mkfifo((Folder / "pipe.mkv").c_str(), 0644), 0);  // opened as a file, it would wait
        WriteFile(Folder / "\xff.mkv", SegmentWithUuid(Uuid('X')));  // no UTF-16 form
    }

    size_t FarInfoDataSize = 0;
};

TEST_F(PopulatedFolder, FindsTheFolderSegmentsByTheirUuids) {
    SegmentFolder folder(Wide(Folder / "open.mkv").c_str());
    const struct {
        const char* Name;
        std::string Uuid;
        Field Compared;
        const char* Expected;  // nullptr: none
    } cases[] = {
        {"the next part", Uuid('B'), Field::SegmentUuid, "b.mkv"},
        {"an upper-case extension", Uuid('C'), Field::SegmentUuid, "C.MKA"},
        {"WebM", Uuid('D'), Field::SegmentUuid, "d.webm"},
        {"the Info through the SeekHead", Uuid('E'), Field::SegmentUuid, "e.mks"},
        {"the part that names the open one as its previous", Uuid('O'), Field::PrevUuid, "b.mkv"},
        {"the part that names C as its next", Uuid('C'), Field::NextUuid, "d.webm"},
        {"the open file is not a candidate, by either name", Uuid('O'), Field::SegmentUuid, nullptr},
        {"not in a folder named .mkv", Uuid('H'), Field::SegmentUuid, nullptr},
        {"not in a sub-folder", Uuid('I'), Field::SegmentUuid, nullptr},
        {"not another extension", Uuid('J'), Field::SegmentUuid, nullptr},
        {"not a partial download", Uuid('K'), Field::SegmentUuid, nullptr},
        {"not a name without a UTF-16 form", Uuid('X'), Field::SegmentUuid, nullptr},
        {"a UUID no file has", Uuid('Q'), Field::SegmentUuid, nullptr},
        {"15 bytes are no UUID", std::string(15, 'G'), Field::SegmentUuid, nullptr},
        {"nor are none", std::string(), Field::NextUuid, nullptr},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        SegmentFolder::Candidate found;
        const bool matched = folder.Find(testCase.Uuid, testCase.Compared, &found);
        EXPECT_EQ(matched, testCase.Expected != nullptr);
        if (matched && testCase.Expected != nullptr) {
            EXPECT_EQ(found.Path, Wide(Folder / testCase.Expected));
            EXPECT_EQ(found.Found, Probe::Matroska);
        }
    }
}

// After a search that found nothing, every candidate's probe, in name
// order; each reads its first 16 KiB (the whole file when smaller), and the
// Info beyond them only where the SeekHead says it lies.
TEST_F(PopulatedFolder, ReportsWhatEachCandidateIsAndWhatItsProbeRead) {
    SegmentFolder folder(Wide(Folder / "open.mkv").c_str());
    SegmentFolder::Candidate found;
    ASSERT_FALSE(folder.Find(Uuid('Q'), Field::SegmentUuid, &found));
    const SegmentFolder::Report report = folder.Snapshot();
    EXPECT_EQ(report.State, SegmentFolder::Listing::Listed);
    EXPECT_EQ(report.Problem, "");
    EXPECT_EQ(report.LeftOut, 1u);  // the name without a UTF-16 form
    EXPECT_FALSE(report.EntriesCut);
    const uint64_t farBytes = SegmentProbe::kProbeBytes + 12 + FarInfoDataSize;  // the block, the Info's longest header, its data
    const struct {
        const char* Name;
        Probe Found;
        std::string SegmentUuid;
        std::string PrevUuid;
        std::string NextUuid;
        int64_t DurationNs;
        uint64_t BytesRead;  // 0: the file's size
    } expected[] = {
        {"C.MKA", Probe::Matroska, Uuid('C'), "", "", 0, 0},
        {"b.mkv", Probe::Matroska, Uuid('B'), Uuid('O'), "", 2500000000, 0},
        {"d.webm", Probe::Matroska, Uuid('D'), "", Uuid('C'), 0, 0},
        {"dangling.mkv", Probe::Unreadable, "", "", "", 0, 0},
        {"e.mks", Probe::Matroska, Uuid('E'), "", "", 7000500000, farBytes},
        {"empty.mkv", Probe::Empty, "", "", "", 0, 0},
        {"f.mk3d", Probe::Matroska, "", "", "", 0, 0},
        {"g.MkV", Probe::Matroska, "", "", "", 0, 0},
        {"not-matroska.mkv", Probe::NotMatroska, "", "", "", 0, SegmentProbe::kProbeBytes},
    };
    ASSERT_EQ(report.Candidates.size(), std::size(expected));
    for (size_t index = 0; index < std::size(expected); ++index) {
        const SegmentFolder::Candidate& candidate = report.Candidates[index];
        SCOPED_TRACE(expected[index].Name);
        EXPECT_EQ(candidate.Path, Wide(Folder / expected[index].Name));
        EXPECT_EQ(candidate.Found, expected[index].Found);
        EXPECT_EQ(candidate.SegmentUuid, expected[index].SegmentUuid);
        EXPECT_EQ(candidate.PrevUuid, expected[index].PrevUuid);
        EXPECT_EQ(candidate.NextUuid, expected[index].NextUuid);
        EXPECT_EQ(candidate.DurationNs, expected[index].DurationNs);
        std::error_code error;
        const uint64_t size = fs::file_size(Folder / expected[index].Name, error);
        EXPECT_EQ(candidate.BytesRead, expected[index].BytesRead != 0 ? expected[index].BytesRead : error ? 0 : size);
        std::printf("probe of %-17s read %6llu of %6llu bytes\n", expected[index].Name,
                    static_cast<unsigned long long>(candidate.BytesRead),
                    static_cast<unsigned long long>(error ? 0 : size));
    }
}

// Nothing is listed until a link asks, headers are read in name order only
// as far as the search needs, and none is read a second time: a file
// changed after its probe is still known by what the probe found.
TEST_F(PopulatedFolder, ReadsNothingBeforeALinkAsksAndNoHeaderTwice) {
    SegmentFolder folder(Wide(Folder / "open.mkv").c_str());
    EXPECT_EQ(folder.Snapshot().State, SegmentFolder::Listing::NotYet);
    SegmentFolder::Candidate found;
    EXPECT_FALSE(folder.Find(std::string(15, 'B'), Field::SegmentUuid, &found));
    EXPECT_EQ(folder.Snapshot().State, SegmentFolder::Listing::NotYet);  // no UUID, no search

    ASSERT_TRUE(folder.Find(Uuid('B'), Field::SegmentUuid, &found));
    SegmentFolder::Report report = folder.Snapshot();
    ASSERT_EQ(report.State, SegmentFolder::Listing::Listed);
    std::vector<std::string> probed;
    for (const SegmentFolder::Candidate& candidate : report.Candidates) {
        if (candidate.Found != Probe::NotYet) probed.push_back(NameOf(candidate.Path));
    }
    EXPECT_EQ(probed, (std::vector<std::string>{"C.MKA", "b.mkv"}));

    WriteFile(Folder / "b.mkv", SegmentWithUuid(Uuid('Z')));
    EXPECT_TRUE(folder.Find(Uuid('B'), Field::SegmentUuid, &found));
    EXPECT_EQ(NameOf(found.Path), "b.mkv");
    EXPECT_FALSE(folder.Find(Uuid('Z'), Field::SegmentUuid, &found));
    report = folder.Snapshot();
    for (const SegmentFolder::Candidate& candidate : report.Candidates) {
        EXPECT_NE(candidate.Found, Probe::NotYet) << NameOf(candidate.Path);
    }
}

TEST_F(SegmentFolderTest, CandidatesAreNamedAsMatroskaFilesAre) {
    const struct {
        const char* Name;
        bool Candidate;
    } names[] = {
        {"a.mkv", true},   {"b.MKV", true},   {"c.Mka", true},    {"d.mks", true},  {"e.MK3D", true},
        {"f.webm", true},  {"g.WebM", true},  {"h.mkv.part", false}, {"i.mp4", false}, {"jmkv", false},
        {".mkv", false},   {"k.mkvx", false}, {"l.mk", false},    {"m.mk3", false}, {"n.web", false},
    };
    char fill = 'a';
    for (const auto& name : names) WriteFile(Folder / name.Name, SegmentWithUuid(Uuid(fill++)));
    WriteFile(Folder / "open.mkv", Bytes());
    SegmentFolder folder(Wide(Folder / "open.mkv").c_str());
    fill = 'a';
    for (const auto& name : names) {
        SCOPED_TRACE(name.Name);
        SegmentFolder::Candidate found;
        EXPECT_EQ(folder.Find(Uuid(fill++), Field::SegmentUuid, &found), name.Candidate);
    }
}

TEST_F(SegmentFolderTest, AFolderThatCannotBeListedFindsNothing) {
    WriteFile(Folder / "file", Bytes(10, 0));
    const struct {
        const char* Name;
        std::u16string OpenFile;
        bool NullPath;
    } cases[] = {
        {"a missing folder", Wide(Folder / "missing" / "open.mkv"), false},
        {"a file where the folder should be", Wide(Folder / "file" / "open.mkv"), false},
        {"an empty path", u"", false},
        {"no path", u"", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        SegmentFolder folder(testCase.NullPath ? nullptr : testCase.OpenFile.c_str());
        SegmentFolder::Candidate found;
        EXPECT_FALSE(folder.Find(Uuid('B'), Field::SegmentUuid, &found));
        const SegmentFolder::Report report = folder.Snapshot();
        EXPECT_EQ(report.State, SegmentFolder::Listing::Failed);
        EXPECT_NE(report.Problem, "");
        EXPECT_TRUE(report.Candidates.empty());
    }
}

// A path as a player may hold it, relative to the working folder, finds
// paths relative to it too.
TEST_F(SegmentFolderTest, ARelativePathFindsRelativePaths) {
    WriteFile(Folder / "open.mkv", SegmentWithUuid(Uuid('O')));
    WriteFile(Folder / "part2.mkv", SegmentWithUuid(Uuid('B')));
    const fs::path previous = fs::current_path();
    fs::current_path(Folder);
    SegmentFolder folder(u"open.mkv");
    SegmentFolder::Candidate found;
    const bool matched = folder.Find(Uuid('B'), Field::SegmentUuid, &found);
    fs::current_path(previous);
    ASSERT_TRUE(matched);
    EXPECT_EQ(found.Path, u"part2.mkv");
}

// Of more candidates than are looked at, the first by name are; a part
// beyond them is not found, and the report says how many were left out.
TEST_F(SegmentFolderTest, LooksAtTheFirstCandidatesByNameOnly) {
    for (size_t index = 0; index < SegmentFolder::kMostCandidates; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "n%04zu.mkv", index);
        WriteFile(Folder / name, Bytes());
    }
    WriteFile(Folder / "a.mkv", SegmentWithUuid(Uuid('A')));
    WriteFile(Folder / "z.mkv", SegmentWithUuid(Uuid('Z')));
    SegmentFolder folder(Wide(Folder / "open.mkv").c_str());
    SegmentFolder::Candidate found;
    EXPECT_TRUE(folder.Find(Uuid('A'), Field::SegmentUuid, &found));
    EXPECT_FALSE(folder.Find(Uuid('Z'), Field::SegmentUuid, &found));
    const SegmentFolder::Report report = folder.Snapshot();
    ASSERT_EQ(report.Candidates.size(), SegmentFolder::kMostCandidates);
    EXPECT_EQ(report.LeftOut, 2u);  // the last empty file and z.mkv
    EXPECT_EQ(NameOf(report.Candidates.back().Path), "n0998.mkv");
}

// The graph thread's report while the reader thread searches: every
// candidate it shows is either not yet probed or probed whole.
TEST_F(SegmentFolderTest, AReportDuringASearchShowsWholeProbesOnly) {
    constexpr int kParts = 200;
    for (int index = 0; index < kParts; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "part%03d.mkv", index);
        WriteFile(Folder / name, SegmentWithUuid(Uuid(static_cast<char>(index))));
    }
    SegmentFolder folder(Wide(Folder / "open.mkv").c_str());
    std::atomic<bool> searching{true};
    std::thread search([&] {
        SegmentFolder::Candidate found;
        EXPECT_FALSE(folder.Find(Uuid('\xFF'), Field::SegmentUuid, &found));
        searching = false;
    });
    bool torn = false;
    do {
        const SegmentFolder::Report report = folder.Snapshot();
        for (const SegmentFolder::Candidate& candidate : report.Candidates) {
            const bool whole = candidate.Found == Probe::NotYet
                                   ? candidate.BytesRead == 0 && candidate.SegmentUuid.empty()
                                   : candidate.Found == Probe::Matroska && candidate.SegmentUuid.size() == 16 &&
                                         candidate.BytesRead > 0;
            torn = torn || !whole;
        }
    } while (searching);
    search.join();
    EXPECT_FALSE(torn);
    const SegmentFolder::Report last = folder.Snapshot();
    ASSERT_EQ(last.Candidates.size(), static_cast<size_t>(kParts));
    for (const SegmentFolder::Candidate& candidate : last.Candidates) EXPECT_EQ(candidate.Found, Probe::Matroska);
}

}  // namespace
}  // namespace QuorTest
