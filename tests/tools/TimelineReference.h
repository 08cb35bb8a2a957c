#pragma once
// What a player must be shown of a file's timeline (the edition played, its
// ordered chapters, the segments linked to it), worked out without the code
// under test from the references scripts/make-test-files.sh writes beside
// every file of timeline/: mkvextract's chapters and tags, mkvmerge -J's
// SegmentUUID, PrevUUID, NextUUID and duration, and ffprobe's packets. The
// rules are RFC 9559's as the splitter applies them, each written where it
// is worked out (TimelineReference.cpp).
//
// Times: nanoseconds on a segment's own timeline (as ChapterTimeStart) for
// the pieces and marks, 100 ns units for the samples (as the dump).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ProbedFile.h"

namespace QuorTest {

struct TimelineChapter {
    int64_t StartNs = 0;
    int64_t EndNs = -1;  // -1: no ChapterTimeEnd
    bool Hidden = false;
    bool Enabled = true;
    std::string SegmentUuid;  // ChapterSegmentUUID in lower-case hex; empty: none
    uint64_t SegmentEditionUid = 0;
    std::string Title;  // the first ChapterDisplay's string
    std::vector<TimelineChapter> Children;
};

struct TimelineEdition {
    uint64_t Uid = 0;
    bool Ordered = false;
    bool Default = false;
    bool Hidden = false;
    std::string Display;   // the first EditionDisplay's string; empty: none
    std::string TagTitle;  // the TITLE of a Tag targeting its EditionUID; empty: none
    std::vector<TimelineChapter> Chapters;
    // The name a player's menu shows: EditionDisplay, else the TITLE tag,
    // else "Edition N" (N counting the file's editions from 1).
    std::string MenuName(size_t index) const;
};

// One file of the folder as the muxers' tools describe it.
struct TimelineSegment {
    std::string Path;
    std::string Name;  // the file name, for messages
    std::string Uuid, PrevUuid, NextUuid;  // lower-case hex; empty: none
    int64_t StoredDurationNs = 0;  // the Segment's Duration as stored
    std::vector<TimelineEdition> Editions;
    ProbedFile Probe;

    explicit TimelineSegment(const std::string& path);
    int64_t FirstClusterNs() const { return Probe.FirstClusterTime() * 100; }
    // The edition a player plays: the first with EditionFlagDefault, else
    // the first, hidden or not. -1 without chapters.
    int DefaultEdition() const;
};

// A range [StartNs, EndNs) of one segment's own timeline, played from
// VirtualStartNs on.
struct TimelinePiece {
    const TimelineSegment* Segment = nullptr;
    int64_t StartNs = 0;
    int64_t EndNs = 0;  // kWholeSegment: every frame from StartNs on
    int64_t VirtualStartNs = 0;
    std::string Origin;  // the chapter or link it comes from, for messages
};
constexpr int64_t kWholeSegment = INT64_MAX;

struct TimelineMark {
    int64_t VirtualNs = 0;
    std::string Title;
};

struct TimelinePresentation {
    std::string Error;  // empty when the references describe it
    const TimelineSegment* Open = nullptr;
    std::vector<TimelinePiece> Pieces;  // only those that play something
    std::vector<TimelineMark> Marks;    // in the order info lists them
    int64_t DurationNs = 0;
    // The segments left out (missing, or already on the path), for messages.
    std::vector<std::string> LeftOut;
    std::string Describe() const;  // the pieces and marks, one a line
};

// Every file of a folder of timeline/ with its references.
class TimelineFolder {
public:
    explicit TimelineFolder(const std::string& directory);
    const std::string& Error() const { return Failure; }
    const TimelineSegment* FindFile(const std::string& name) const;
    const TimelineSegment* FindUuid(const std::string& uuid) const;

    // What a player is shown of the file `name` when it plays edition
    // `edition` (the index among the file's editions; -1: the default one).
    TimelinePresentation Present(const std::string& name, int edition = -1) const;

private:
    void AddOrdered(const std::vector<TimelineChapter>& chapters, const TimelineSegment& open, bool linksGoOn,
                    TimelinePresentation* presentation, int64_t* now) const;
    void AddHardLinked(const TimelineSegment& open, int edition, TimelinePresentation* presentation) const;

    std::string Failure;
    std::vector<std::unique_ptr<TimelineSegment>> Segments;
};

// Compares `packets --format tsv` of a presentation with what its pieces'
// frames must give, pin by pin; empty when they agree, else the first
// difference with both sides (and the piece and source time it comes from).
std::string CompareWithPresentation(const std::string& dump, const TimelinePresentation& presentation);

}  // namespace QuorTest
