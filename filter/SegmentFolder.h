#pragma once
// The Matroska files beside the open file, searched for the segment a link
// names (a ChapterSegmentUUID, a PrevUUID or NextUUID). Nothing is read until
// a link asks: the first Find lists the folder, and each candidate's header
// is read once (SegmentProbe through a CLinkedFileReader, the byte source
// the segment would be played through), in name order and only as far as
// the search needs, so a link to the first part never reads the tenth.
//
// Candidates: the entries of the open file's own folder (never a sub-folder
// or any other) named *.mkv, *.mka, *.mks, *.mk3d or *.webm in any case,
// that are regular files or links to one (a link whose target is missing is
// kept, to be reported unreadable), but not the open file itself; sorted by
// name (the system's code units), the first kMostCandidates looked at.
// Paths are data: they are opened, never handed to a shell or a command.
//
// Threads: Find may be called from any thread; searches are taken one at a
// time. Report may be called from any thread at any time, also while a Find
// reads (it never waits for the disk). Nothing here throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CCritSec.h"
#include "DirectShowSdk.h"

class SegmentFolder {
public:
    // The most files of the folder whose headers are read; beyond them (by
    // name) a link is not followed. A season in one folder is far fewer.
    static constexpr size_t kMostCandidates = 1000;
    // The most entries of the folder looked at, of any name: a folder of a
    // million other files is not walked to the end.
    static constexpr size_t kMostEntries = 100000;

    enum class Probe {
        NotYet,       // listed, its header not read: no search needed it yet
        Unreadable,   // it could not be opened (missing link target, no permission, not a regular file any more)
        Empty,        // 0 bytes
        NotMatroska,  // no EBML header of DocType matroska or webm followed by a Segment
        Matroska,     // its UUIDs and Duration as found (each may be absent)
    };

    struct Candidate {
        // The open file's folder joined with the file's name: relative when
        // the open file's path is, as CLinkedFileReader::Open takes it.
        std::basic_string<WCHAR> Path;
        Probe Found = Probe::NotYet;
        // The Segment's UUIDs, 16 bytes each; empty when absent or of another size.
        std::string SegmentUuid;
        std::string PrevUuid;
        std::string NextUuid;
        int64_t DurationNs = 0;  // the Info's Duration; 0 when absent
        uint64_t BytesRead = 0;  // what the probe read of the file
    };

    enum class Listing {
        NotYet,  // no Find has asked
        Listed,  // the candidates are known (there may be none)
        Failed,  // the folder could not be listed: Problem says why
    };

    struct Report {
        Listing State = Listing::NotYet;
        // Why the listing failed or stopped early, in the system's words; empty when it did not.
        std::string Problem;
        // Files named as candidates but not looked at: beyond kMostCandidates
        // by name, or whose names have no WCHAR form (not UTF-8 on Linux).
        size_t LeftOut = 0;
        bool EntriesCut = false;  // the folder has more than kMostEntries entries; those beyond were not seen
        std::vector<Candidate> Candidates;  // sorted by name
    };

    // Which of a candidate's UUIDs a search compares with the one asked for.
    enum class Field {
        SegmentUuid,  // the segment a ChapterSegmentUUID, PrevUUID or NextUUID names
        PrevUuid,     // a segment that names the given one as the one before it: it follows that one
        NextUuid,     // a segment that names the given one as the one after it: it comes before that one
    };

    // `openFile`: the open file's path as SourceFileName holds it; copied.
    // Reads nothing. A null or empty path gives a folder that lists nothing.
    explicit SegmentFolder(LPCWSTR openFile) noexcept;
    SegmentFolder(const SegmentFolder&) = delete;
    SegmentFolder& operator=(const SegmentFolder&) = delete;

    // The first candidate by name whose `field` is `uuid` (16 bytes):
    // lists the folder on the first call, then reads the headers not yet read,
    // in name order, until one matches. True and the candidate in `found`;
    // false when none matches (all then read), `uuid` is not 16 bytes, the
    // folder cannot be listed, or memory runs out. The open file is never a
    // candidate: a link to its own SegmentUUID is the caller's to see.
    bool Find(const std::string& uuid, Field field, Candidate* found) noexcept;

    // What the searches have found so far: the listing, and every candidate
    // with what its probe found. A copy; on running out of memory, an empty
    // report of State Failed.
    Report Snapshot() const noexcept;

private:
    // Lists the folder into `listed`; false when it cannot be listed.
    bool ListFolder(Report* listed) const;
    // Opens and probes one file.
    static void ProbeFile(Candidate* candidate);
    static bool Matches(const Candidate& candidate, const std::string& uuid, Field field);

    std::basic_string<WCHAR> OpenFile;
    bool OpenFileKept = false;  // the copy of the path was made
    // Held by a Find for its whole search, so that each file is read once.
    CCritSec SearchLock;
    // Guards Known; held only to copy in or out, never across a read or a listing.
    mutable CCritSec StateLock;
    Report Known;  // what the searches have found
};
