/*
 * Finds the file beside the open one whose header carries a given UUID, reading no more headers
 * than the search needs. Find lists the folder once into Known, then walks the candidates in name
 * order, probes those still NotYet and stores each result before comparing it, so later searches
 * build on earlier ones. A failed listing is stored as well and is not tried again. Find takes
 * SearchLock for the whole search and StateLock inside it for short copies; Snapshot takes
 * StateLock alone, so it can answer while a file is being read.
 */
#include "SegmentFolder.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "CAutoLock.h"
#include "CLinkedFileReader.h"
#include "ComPtr.h"
#include "MSInputStream.h"
#include "SegmentProbe.h"
#include "WidePath.h"

namespace {

namespace fs = std::filesystem;

// A SegmentUUID is 16 bytes (the Matroska specification's binary of that size).
constexpr size_t kUuidBytes = 16;

// The names players give Matroska and WebM files.
constexpr const char* kMatroskaExtensions[] = {".mkv", ".mka", ".mks", ".mk3d", ".webm"};

// ASCII only: a code unit above it is never one of the extensions' letters.
fs::path::value_type LowerAscii(fs::path::value_type unit) {
    // 'K' is 75, so 75 - 65 + 97 gives 107, 'k'. Digits and the dot pass through unchanged.
    return unit >= 'A' && unit <= 'Z' ? static_cast<fs::path::value_type>(unit - 'A' + 'a') : unit;
}

// The inner loop stops at the first difference or at the end of either text, and a match needs
// both to end together. ".MK3D" leaves ".mkv" at index 3 and matches ".mk3d" at 5; ".mkvx" stops
// at index 4 with a letter left over and is refused.
bool HasMatroskaExtension(const fs::path& name) {
    // For a file named just ".mkv" the library gives an empty extension, so it matches none of the
    // list.
    const fs::path::string_type extension = name.extension().native();
    for (const char* known : kMatroskaExtensions) {
        size_t index = 0;
        while (index < extension.size() && known[index] != 0 &&
               LowerAscii(extension[index]) == static_cast<fs::path::value_type>(known[index])) {
            ++index;
        }
        if (index == extension.size() && known[index] == 0) {
            return true;
        }
    }
    return false;
}

// Regular files and links to them; a link whose target is gone stays, so
// that the report can say so. Folders, pipes and devices never do.
bool MayBeCandidate(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_status status = entry.status(error);
    // status() follows links, so not_found means a link without its target or a file deleted since
    // it was listed. is_symlink() looks at the entry itself and keeps the first of these.
    if (status.type() == fs::file_type::not_found) {
        std::error_code linkError;
        return entry.is_symlink(linkError);
    }
    return !error && fs::is_regular_file(status);
}

// Compares the files themselves rather than their names, so a link to the open file under another
// name is left out too.
bool IsTheOpenFile(const fs::path& candidate, const fs::path& openFile) {
    std::error_code error;
    const bool same = fs::equivalent(candidate, openFile, error);
    // Where the system cannot tell (the open file gone), by name.
    return error ? candidate.filename() == openFile.filename() : same;
}

}  // namespace

SegmentFolder::SegmentFolder(LPCWSTR openFile) noexcept {
    if (openFile == nullptr) {
        return;
    }
    // Copying the path may throw, which a noexcept constructor must not let out. ListFolder later
    // turns OpenFileKept being false into a failed listing.
    try {
        OpenFile = openFile;
        OpenFileKept = true;
    } catch (const std::exception&) {
        OpenFileKept = false;
    }
}

bool SegmentFolder::ListFolder(Report* listed) const {
    fs::path openFile;
    if (!OpenFileKept || OpenFile.empty() || !PathFromWide(OpenFile.c_str(), &openFile)) {
        listed->Problem = "the open file's path is unknown or has no form on this system";
        return false;
    }
    const fs::path folder = openFile.parent_path();
    std::error_code error;
    // A bare "a.mkv" has an empty parent, so "." is listed instead. `folder` itself stays empty,
    // which keeps the candidates' paths relative, as in "b.mkv".
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, fs::directory_options::skip_permission_denied,
                                   error);
    if (error) {
        listed->Problem = error.message();
        return false;
    }
    std::vector<fs::path> names;
    size_t seen = 0;
    // A failing increment() turns the iterator into the end iterator, so the loop can finish
    // without reaching the check inside it. That is why `error` is tested again after the loop.
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) {
            break;
        }
        if (++seen > kMostEntries) {
            listed->EntriesCut = true;
            break;
        }
        const fs::path name = entries->path().filename();
        if (HasMatroskaExtension(name) && MayBeCandidate(*entries) && !IsTheOpenFile(entries->path(), openFile)) {
            names.push_back(name);
        }
    }
    if (error) {
        listed->Problem = error.message();  // what was seen before it stays
    }
    // Sorted before the limit is applied, so the names decide which files are left out, not the
    // order in which the system returns them.
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names) {
        Candidate candidate;
        // A name that cannot be converted takes no place among the 1000. With 1003 convertible
        // names the last three are counted in LeftOut.
        if (listed->Candidates.size() == kMostCandidates || !WideFromPath(folder / name, &candidate.Path)) {
            ++listed->LeftOut;
            continue;
        }
        listed->Candidates.push_back(std::move(candidate));
    }
    return true;
}

void SegmentFolder::ProbeFile(Candidate* candidate) {
    ComPtr<IAsyncReader> reader;
    if (FAILED(CLinkedFileReader::Open(candidate->Path.c_str(), reader.GetAddressOf()))) {
        candidate->Found = Probe::Unreadable;
        return;
    }
    LONGLONG total = 0;
    LONGLONG available = 0;
    // A failed Length() does not count as empty: the file goes on to the probe.
    if (SUCCEEDED(reader->Length(&total, &available)) && total == 0) {
        candidate->Found = Probe::Empty;
        return;
    }
    MSInputStream stream(reader.Get(), candidate->Path.c_str());
    const SegmentProbe::Result probe = SegmentProbe::Read(&stream);
    candidate->BytesRead = probe.BytesRead;
    candidate->Found = probe.Matroska ? Probe::Matroska : Probe::NotMatroska;
    candidate->SegmentUuid = probe.SegmentUuid;
    candidate->PrevUuid = probe.PrevUuid;
    candidate->NextUuid = probe.NextUuid;
    candidate->DurationNs = probe.DurationNs;
}

// Find lets through only a `uuid` of 16 bytes, so a candidate's empty, absent UUID can never equal
// it.
bool SegmentFolder::Matches(const Candidate& candidate, const std::string& uuid, Field field) {
    const std::string& compared = field == Field::SegmentUuid ? candidate.SegmentUuid
                                  : field == Field::PrevUuid  ? candidate.PrevUuid
                                                              : candidate.NextUuid;
    return candidate.Found == Probe::Matroska && compared == uuid;
}

bool SegmentFolder::Find(const std::string& uuid, Field field, Candidate* found) noexcept {
    if (found == nullptr || uuid.size() != kUuidBytes) {
        return false;
    }
    try {
        CAutoLock search(&SearchLock);
        bool listed = false;
        {
            CAutoLock state(&StateLock);
            listed = Known.State != Listing::NotYet;
        }
        // Listed outside StateLock, as the headers are read: a report waits for neither.
        if (!listed) {
            Report listing;
            listing.State = ListFolder(&listing) ? Listing::Listed : Listing::Failed;
            CAutoLock state(&StateLock);
            Known = std::move(listing);
        }
        size_t count = 0;
        {
            CAutoLock state(&StateLock);
            count = Known.Candidates.size();
        }
        // The list no longer changes: only this search writes a candidate,
        // under StateLock, and reads it outside.
        for (size_t index = 0; index < count; ++index) {
            Candidate candidate;
            {
                CAutoLock state(&StateLock);
                candidate = Known.Candidates[index];
            }
            if (candidate.Found == Probe::NotYet) {
                try {
                    ProbeFile(&candidate);
                } catch (const std::exception&) {
                    // Stored like any other result, so later searches pass over this file without
                    // opening it again.
                    candidate.Found = Probe::Unreadable;  // memory ran out while reading it
                }
                CAutoLock state(&StateLock);
                Known.Candidates[index] = candidate;
            }
            if (Matches(candidate, uuid, field)) {
                *found = std::move(candidate);
                return true;
            }
        }
    } catch (const std::exception&) {
        // Memory ran out for a copy: the search ends, what it stored stays.
    }
    return false;
}

SegmentFolder::Report SegmentFolder::Snapshot() const noexcept {
    try {
        CAutoLock state(&StateLock);
        return Known;
    } catch (const std::exception&) {
        Report failed;
        failed.State = Listing::Failed;
        return failed;
    }
}
