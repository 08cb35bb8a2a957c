#include "TimelineReference.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "RealMediaFiles.h"

namespace QuorTest {

namespace {

using Json = nlohmann::json;

constexpr int64_t kNanosecondsPerUnit = 100;
constexpr const char* kPinNames[] = {"Video", "Audio", "~Subtitle"};
constexpr ProbedFile::Kind kPinKinds[] = {ProbedFile::Kind::Video, ProbedFile::Kind::Audio, ProbedFile::Kind::Subtitle};

// The children named `name` of a node of the script's XML trees.
std::vector<const Json*> ChildrenNamed(const Json& node, const char* name) {
    std::vector<const Json*> found;
    for (const Json& child : node["children"]) {
        if (child["name"] == name) found.push_back(&child);
    }
    return found;
}

const Json* ChildNamed(const Json& node, const char* name) {
    const std::vector<const Json*> found = ChildrenNamed(node, name);
    return found.empty() ? nullptr : found.front();
}

std::string TextOf(const Json& node, const char* name, const std::string& absent = "") {
    const Json* child = ChildNamed(node, name);
    return child != nullptr ? (*child)["text"].get<std::string>() : absent;
}

uint64_t NumberOf(const Json& node, const char* name, uint64_t absent) {
    const std::string text = TextOf(node, name);
    return text.empty() ? absent : std::stoull(text);
}

// mkvextract's "HH:MM:SS.nnnnnnnnn".
int64_t Nanoseconds(const std::string& text) {
    unsigned hours = 0, minutes = 0, seconds = 0;
    unsigned long long fraction = 0;
    if (std::sscanf(text.c_str(), "%u:%u:%u.%llu", &hours, &minutes, &seconds, &fraction) != 4) return -1;
    return ((static_cast<int64_t>(hours) * 60 + minutes) * 60 + seconds) * 1000000000 + static_cast<int64_t>(fraction);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TimelineChapter ReadChapter(const Json& atom) {
    TimelineChapter chapter;
    chapter.StartNs = Nanoseconds(TextOf(atom, "ChapterTimeStart", "00:00:00.0"));
    const std::string end = TextOf(atom, "ChapterTimeEnd");
    if (!end.empty()) chapter.EndNs = Nanoseconds(end);
    chapter.Hidden = NumberOf(atom, "ChapterFlagHidden", 0) == 1;
    chapter.Enabled = NumberOf(atom, "ChapterFlagEnabled", 1) == 1;
    chapter.SegmentUuid = Lower(TextOf(atom, "ChapterSegmentUID"));
    chapter.SegmentEditionUid = NumberOf(atom, "ChapterSegmentEditionUID", 0);
    if (const Json* display = ChildNamed(atom, "ChapterDisplay")) chapter.Title = TextOf(*display, "ChapterString");
    for (const Json* child : ChildrenNamed(atom, "ChapterAtom")) chapter.Children.push_back(ReadChapter(*child));
    return chapter;
}

std::string Seconds(int64_t nanoseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(nanoseconds) / 1e9);
    return text;
}

// The marks a not-ordered edition gives, on the segment's own timeline, in
// time order: every enabled chapter that is not hidden; a disabled one
// hides its nested chapters, a hidden one only itself.
void AddFlatMarks(const std::vector<TimelineChapter>& chapters, std::vector<TimelineMark>* marks) {
    for (const TimelineChapter& chapter : chapters) {
        if (!chapter.Enabled) continue;
        if (!chapter.Hidden) marks->push_back({chapter.StartNs, chapter.Title});
        AddFlatMarks(chapter.Children, marks);
    }
}

std::vector<TimelineMark> FlatMarks(const TimelineEdition& edition) {
    std::vector<TimelineMark> marks;
    AddFlatMarks(edition.Chapters, &marks);
    std::stable_sort(marks.begin(), marks.end(),
                     [](const TimelineMark& left, const TimelineMark& right) { return left.VirtualNs < right.VirtualNs; });
    return marks;
}

}  // namespace

std::string TimelineEdition::MenuName(size_t index) const {
    if (!Display.empty()) return Display;
    if (!TagTitle.empty()) return TagTitle;
    return "Edition " + std::to_string(index + 1);
}

TimelineSegment::TimelineSegment(const std::string& path) : Path(path), Probe(path) {
    Name = std::filesystem::path(path).filename().string();
    const std::string stem = path.substr(0, path.rfind('.'));
    const Json mkvmerge = ReadJsonFile(stem + ".mkvmerge.json");
    if (mkvmerge.is_discarded()) return;
    const Json& properties = mkvmerge["container"]["properties"];
    Uuid = Lower(properties.value("segment_uid", ""));
    PrevUuid = Lower(properties.value("previous_segment_uid", ""));
    NextUuid = Lower(properties.value("next_segment_uid", ""));
    StoredDurationNs = properties.value("duration", int64_t{0});
    const Json chapters = ReadJsonFile(stem + ".chapters.json");
    const Json tags = ReadJsonFile(stem + ".tags.json");
    if (chapters.is_object()) {
        for (const Json* entry : ChildrenNamed(chapters, "EditionEntry")) {
            TimelineEdition edition;
            edition.Uid = NumberOf(*entry, "EditionUID", 0);
            edition.Ordered = NumberOf(*entry, "EditionFlagOrdered", 0) == 1;
            edition.Default = NumberOf(*entry, "EditionFlagDefault", 0) == 1;
            edition.Hidden = NumberOf(*entry, "EditionFlagHidden", 0) == 1;
            if (const Json* display = ChildNamed(*entry, "EditionDisplay")) edition.Display = TextOf(*display, "EditionString");
            for (const Json* atom : ChildrenNamed(*entry, "ChapterAtom")) edition.Chapters.push_back(ReadChapter(*atom));
            Editions.push_back(edition);
        }
    }
    if (tags.is_object()) {
        for (const Json* tag : ChildrenNamed(tags, "Tag")) {
            const Json* targets = ChildNamed(*tag, "Targets");
            const uint64_t editionUid = targets != nullptr ? NumberOf(*targets, "EditionUID", 0) : 0;
            for (const Json* simple : ChildrenNamed(*tag, "Simple")) {
                if (TextOf(*simple, "Name") != "TITLE" || editionUid == 0) continue;
                for (TimelineEdition& edition : Editions) {
                    if (edition.Uid == editionUid) edition.TagTitle = TextOf(*simple, "String");
                }
            }
        }
    }
}

int TimelineSegment::DefaultEdition() const {
    if (Editions.empty()) return -1;
    for (size_t index = 0; index < Editions.size(); ++index) {
        if (Editions[index].Default) return static_cast<int>(index);
    }
    return 0;
}

std::string TimelinePresentation::Describe() const {
    std::ostringstream text;
    for (const TimelinePiece& piece : Pieces) {
        text << "piece " << piece.Segment->Name << " " << Seconds(piece.StartNs) << " to "
             << (piece.EndNs == kWholeSegment ? std::string("its end") : Seconds(piece.EndNs)) << " at "
             << Seconds(piece.VirtualStartNs) << " (" << piece.Origin << ")\n";
    }
    for (const TimelineMark& mark : Marks) text << "mark " << Seconds(mark.VirtualNs) << " " << mark.Title << "\n";
    for (const std::string& left : LeftOut) text << "left out " << left << "\n";
    text << "duration " << Seconds(DurationNs) << "\n";
    return text.str();
}

TimelineFolder::TimelineFolder(const std::string& directory) {
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().extension() == ".mkv") paths.push_back(entry.path().string());
    }
    if (error || paths.empty()) {
        Failure = "no Matroska files in " + directory + " (make_test_files fixture)";
        return;
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        Segments.push_back(std::make_unique<TimelineSegment>(path));
        const TimelineSegment& segment = *Segments.back();
        if (!segment.Probe.Error().empty()) Failure = segment.Probe.Error();
        if (segment.Uuid.empty()) Failure = path + " has no SegmentUUID in its references";
        if (!Failure.empty()) return;
        // The frame rules below are exact only for unlaced blocks, which every frame starts.
        for (const ProbedFile::Frame& frame : segment.Probe.Frames()) {
            if (!frame.FirstOfBlock) Failure = path + " has laced blocks";
        }
    }
}

const TimelineSegment* TimelineFolder::FindFile(const std::string& name) const {
    for (const auto& segment : Segments) {
        if (segment->Name == name) return segment.get();
    }
    return nullptr;
}

const TimelineSegment* TimelineFolder::FindUuid(const std::string& uuid) const {
    for (const auto& segment : Segments) {
        if (segment->Uuid == uuid) return segment.get();
    }
    return nullptr;
}

// An ordered edition: its chapters in stored order, each playing
// ChapterTimeStart to ChapterTimeEnd (without an end: to the end of its
// segment); a chapter with nested chapters plays those instead, whatever its
// own times; a disabled one plays nothing, nor do its nested ones; an end
// before the start is invalid and plays nothing; an end at the start plays
// nothing and only marks. A hidden chapter plays but has no mark. Each mark
// lies where its content starts. ChapterSegmentUUID names a segment of the
// folder (the open file's own names the open file); with
// ChapterSegmentEditionUID that segment's edition plays whole instead, an
// ordered one as its own timeline whose further links are left out. A
// segment not found leaves its piece out.
void TimelineFolder::AddOrdered(const std::vector<TimelineChapter>& chapters, const TimelineSegment& open, bool linksGoOn,
                                TimelinePresentation* presentation, int64_t* now) const {
    for (const TimelineChapter& chapter : chapters) {
        if (!chapter.Enabled) continue;
        const bool invalid = chapter.Children.empty() && chapter.EndNs >= 0 && chapter.EndNs < chapter.StartNs;
        if (linksGoOn && !chapter.Hidden && !invalid) presentation->Marks.push_back({*now, chapter.Title});
        if (!chapter.Children.empty()) {
            AddOrdered(chapter.Children, open, linksGoOn, presentation, now);
            continue;
        }
        const TimelineSegment* segment = &open;
        if (!chapter.SegmentUuid.empty() && (!linksGoOn || chapter.SegmentUuid != open.Uuid)) {
            // A linked edition's own links go no further, even to its own segment.
            if (!linksGoOn) continue;
            segment = FindUuid(chapter.SegmentUuid);
            if (segment == nullptr) {
                presentation->LeftOut.push_back(chapter.Title + ": no segment " + chapter.SegmentUuid);
                continue;
            }
            if (chapter.SegmentEditionUid != 0) {
                const auto edition =
                    std::find_if(segment->Editions.begin(), segment->Editions.end(),
                                 [&](const TimelineEdition& candidate) { return candidate.Uid == chapter.SegmentEditionUid; });
                if (edition == segment->Editions.end()) {
                    presentation->LeftOut.push_back(chapter.Title + ": no edition " + std::to_string(chapter.SegmentEditionUid));
                    continue;
                }
                if (edition->Ordered) {
                    AddOrdered(edition->Chapters, *segment, false, presentation, now);
                } else {
                    presentation->Pieces.push_back({segment, 0, segment->StoredDurationNs, *now, chapter.Title});
                    *now += segment->StoredDurationNs;
                }
                continue;
            }
        }
        const int64_t end = chapter.EndNs >= 0 ? chapter.EndNs : segment->StoredDurationNs;
        if (end <= chapter.StartNs) continue;
        presentation->Pieces.push_back({segment, chapter.StartNs, end, *now, chapter.Title});
        *now += end - chapter.StartNs;
    }
}

// Not ordered: the open file and the segments hard-linked to it, PrevUUID
// followed back and NextUUID forward, each segment whole after the one
// before; one missing or already on the path ends the chain there. A segment
// whose times continue the time played so far plays at them, one that starts
// again from 0 follows it. Each segment's chapters (its default edition's,
// the edition played for the open file) mark its part.
void TimelineFolder::AddHardLinked(const TimelineSegment& open, int edition, TimelinePresentation* presentation) const {
    std::vector<const TimelineSegment*> chain = {&open};
    auto onPath = [&](const TimelineSegment* segment) { return std::find(chain.begin(), chain.end(), segment) != chain.end(); };
    auto follow = [&](const std::string& uuid, bool forward) -> const TimelineSegment* {
        if (uuid.empty()) return nullptr;
        const TimelineSegment* linked = FindUuid(uuid);
        if (linked == nullptr) presentation->LeftOut.push_back((forward ? "next " : "previous ") + uuid + ": no such segment");
        if (linked != nullptr && onPath(linked)) {
            presentation->LeftOut.push_back((forward ? "next " : "previous ") + linked->Name + ": already on the path");
            return nullptr;
        }
        return linked;
    };
    for (const TimelineSegment* previous = follow(open.PrevUuid, false); previous != nullptr;
         previous = follow(previous->PrevUuid, false)) {
        chain.insert(chain.begin(), previous);
    }
    for (const TimelineSegment* next = follow(open.NextUuid, true); next != nullptr; next = follow(next->NextUuid, true)) {
        chain.push_back(next);
    }
    // The first segment's first Cluster is the presentation's 0, as a file's own is today.
    const int64_t origin = chain.front()->FirstClusterNs();
    int64_t played = 0;
    for (const TimelineSegment* segment : chain) {
        const int64_t first = segment->FirstClusterNs();
        const int64_t virtualStart = first - origin >= played ? first - origin : played;
        presentation->Pieces.push_back({segment, first, kWholeSegment, virtualStart, "the whole segment"});
        const int playedEdition = segment == &open ? edition : segment->DefaultEdition();
        if (playedEdition >= 0) {
            for (const TimelineMark& mark : FlatMarks(segment->Editions[static_cast<size_t>(playedEdition)])) {
                presentation->Marks.push_back({mark.VirtualNs - first + virtualStart, mark.Title});
            }
        }
        // The duration a player sees of one file: the Segment's Duration less its first Cluster's time, where that leaves some.
        played = virtualStart + segment->Probe.Duration() * kNanosecondsPerUnit;
    }
    presentation->DurationNs = played;
}

namespace {

// A linked segment whose track of a kind differs from the open file's in its
// codec would bring a new media type with its first sample, which the
// comparison does not foresee: the files are made without one.
std::string TrackDifference(const TimelineSegment& open, const TimelineSegment& linked) {
    for (ProbedFile::Kind kind : kPinKinds) {
        const int openStream = open.Probe.StreamOfKind(kind, 0);
        const int linkedStream = linked.Probe.StreamOfKind(kind, 0);
        if (openStream < 0 || linkedStream < 0) continue;
        const ProbedFile::Track& openTrack = open.Probe.Tracks()[static_cast<size_t>(openStream)];
        const ProbedFile::Track& linkedTrack = linked.Probe.Tracks()[static_cast<size_t>(linkedStream)];
        if (openTrack.CodecId != linkedTrack.CodecId || openTrack.CodecPrivate != linkedTrack.CodecPrivate) {
            return linked.Name + "'s " + linkedTrack.CodecId + " track is not " + open.Name + "'s";
        }
    }
    return "";
}

}  // namespace

TimelinePresentation TimelineFolder::Present(const std::string& name, int edition) const {
    TimelinePresentation presentation;
    presentation.Error = Failure;
    const TimelineSegment* open = FindFile(name);
    if (open == nullptr && presentation.Error.empty()) presentation.Error = "no file " + name + " in the folder";
    if (!presentation.Error.empty()) return presentation;
    presentation.Open = open;
    const int played = edition >= 0 ? edition : open->DefaultEdition();
    if (played >= static_cast<int>(open->Editions.size())) {
        presentation.Error = name + " has no edition " + std::to_string(played);
        return presentation;
    }
    // Ordered chapters supersede hard linking.
    if (played >= 0 && open->Editions[static_cast<size_t>(played)].Ordered) {
        // Chapter times are on the segments' own timelines, which these files start at 0.
        int64_t now = 0;
        AddOrdered(open->Editions[static_cast<size_t>(played)].Chapters, *open, true, &presentation, &now);
        presentation.DurationNs = now;
        for (const TimelinePiece& piece : presentation.Pieces) {
            if (piece.Segment->FirstClusterNs() != 0) presentation.Error = piece.Segment->Name + " does not start at 0";
        }
    } else {
        AddHardLinked(*open, played, &presentation);
    }
    for (const TimelinePiece& piece : presentation.Pieces) {
        const std::string difference = TrackDifference(*open, *piece.Segment);
        if (!difference.empty()) presentation.Error = difference;
    }
    return presentation;
}

namespace {

// One sample a pin must deliver, with where it comes from.
struct ExpectedSample {
    ProbedSample Sample;
    bool Discontinuity = false;
    size_t Piece = 0;
    int64_t SourceNs = 0;  // its packet's time on its segment's timeline
};

std::string SampleFields(const ProbedSample& sample, bool discontinuity) {
    std::ostringstream text;
    text << "sample\t" << sample.Start << "\t" << sample.Stop << "\t" << sample.Size << "\t" << (sample.SyncPoint ? 1 : 0)
         << "\t" << (discontinuity ? 1 : 0) << "\t" << (sample.Preroll ? 1 : 0) << "\t" << sample.PayloadMd5;
    return text.str();
}

// The frames of a piece the pin of `kind` delivers. Video: from the last
// keyframe at or before the piece's start, every frame before its end, those
// before the start as preroll (before virtual 0 with negative times, as after
// a seek). Audio and subtitles: the frames from the start to the end. Times
// move by the piece's virtual start less its source start; stops keep their
// distance from the starts.
std::vector<ExpectedSample> PieceSamples(const TimelinePiece& piece, size_t pieceIndex, ProbedFile::Kind kind) {
    std::vector<ExpectedSample> samples;
    const ProbedFile& probe = piece.Segment->Probe;
    const int stream = probe.StreamOfKind(kind, 0);
    if (stream < 0) return samples;
    std::vector<const ProbedFile::Frame*> frames;
    for (const ProbedFile::Frame& frame : probe.Frames()) {
        if (frame.Stream == static_cast<size_t>(stream)) frames.push_back(&frame);
    }
    auto sourceNs = [&](const ProbedFile::Frame& frame) { return (frame.Time + probe.FirstClusterTime()) * kNanosecondsPerUnit; };
    size_t first = 0;
    if (kind == ProbedFile::Kind::Video) {
        for (size_t index = 0; index < frames.size(); ++index) {
            if (frames[index]->Keyframe && sourceNs(*frames[index]) <= piece.StartNs) first = index;
        }
    }
    for (size_t index = first; index < frames.size(); ++index) {
        const ProbedFile::Frame& frame = *frames[index];
        const int64_t source = sourceNs(frame);
        if (source >= piece.EndNs) continue;
        if (kind != ProbedFile::Kind::Video && source < piece.StartNs) continue;
        ExpectedSample expected;
        expected.Piece = pieceIndex;
        expected.SourceNs = source;
        ProbedSample& sample = expected.Sample;
        sample.HasTime = true;
        sample.Start = (source - piece.StartNs + piece.VirtualStartNs) / kNanosecondsPerUnit;
        sample.Stop = sample.Start + (frame.Duration > 0 ? frame.Duration : 1);
        sample.SyncPoint = frame.Keyframe;
        sample.Preroll = source < piece.StartNs || sample.Start < 0;
        sample.Size = frame.Size;
        sample.PayloadMd5 = frame.PayloadMd5;
        samples.push_back(expected);
    }
    return samples;
}

std::string Where(const TimelinePresentation& presentation, const ExpectedSample& expected) {
    const TimelinePiece& piece = presentation.Pieces[expected.Piece];
    return "piece " + std::to_string(expected.Piece) + " (" + piece.Segment->Name + " from " + Seconds(piece.StartNs) +
           " at " + Seconds(piece.VirtualStartNs) + ", " + piece.Origin + "), its packet at " + Seconds(expected.SourceNs);
}

}  // namespace

namespace {

// One pin's lines of the dump (without the pin's field) against the samples
// its kind's frames of the pieces give.
std::string ComparePin(const std::string& pin, ProbedFile::Kind kind, const std::vector<std::string>& got,
                       const TimelinePresentation& presentation) {
    std::vector<ExpectedSample> expected;
    for (size_t piece = 0; piece < presentation.Pieces.size(); ++piece) {
        const std::vector<ExpectedSample> samples = PieceSamples(presentation.Pieces[piece], piece, kind);
        expected.insert(expected.end(), samples.begin(), samples.end());
    }
    size_t at = 0;
    auto gotLine = [&](size_t index) {
        return index < got.size() ? "'" + got[index] + "'" : std::string("the end of the pin's lines");
    };
    auto differ = [&](const std::string& wanted) {
        return pin + ": line " + std::to_string(at + 1) + " of the pin: expected " + wanted + "; got " + gotLine(at);
    };
    // The presentation starts at 0; its stop is the splitter's business.
    if (at >= got.size() || got[at].rfind("newsegment\t0\t", 0) != 0 || got[at].substr(got[at].rfind('\t')) != "\t1") {
        return differ("'newsegment\t0\tSTOP\t1'");
    }
    const std::string announcement = got[at++];
    // Each jump to a later piece that plays announces the segment again,
    // unchanged: once at least before the pin's next sample (none needed
    // before its end of stream), and no more often than it jumped.
    auto announcements = [&](size_t fromPiece, size_t toPiece, bool atLeastOne, const std::string& before) {
        const size_t jumps = toPiece > fromPiece ? toPiece - fromPiece : 0;
        size_t seen = 0;
        for (; at < got.size() && got[at].rfind("newsegment\t", 0) == 0; ++at, ++seen) {
            if (got[at] != announcement) return differ("the segment announced again as '" + announcement + "'");
        }
        if (seen > jumps || (atLeastOne && jumps > 0 && seen == 0)) {
            return pin + ": " + std::to_string(seen) + " segment announcements for " + std::to_string(jumps) +
                   " jumps before " + before + "; line " + std::to_string(at + 1) + " of the pin is " + gotLine(at);
        }
        return std::string();
    };
    size_t previousPiece = 0;
    for (size_t index = 0; index < expected.size(); ++index) {
        ExpectedSample& sample = expected[index];
        // The first sample after each jump is discontinuous.
        sample.Discontinuity = index == 0 || sample.Piece > previousPiece;
        const std::string wanted = SampleFields(sample.Sample, sample.Discontinuity);
        const std::string fault = announcements(previousPiece, sample.Piece, index > 0,
                                                "sample " + std::to_string(index) + " of " + Where(presentation, sample) +
                                                    ", '" + wanted + "'");
        if (!fault.empty()) return fault;
        if (at >= got.size() || got[at] != wanted) {
            return differ("sample " + std::to_string(index) + " of " + Where(presentation, sample) + ": '" + wanted + "'");
        }
        ++at;
        previousPiece = sample.Piece;
    }
    const size_t lastPiece = presentation.Pieces.empty() ? 0 : presentation.Pieces.size() - 1;
    const std::string fault = announcements(previousPiece, lastPiece, false, "the end of stream");
    if (!fault.empty()) return fault;
    if (at >= got.size() || got[at] != "eos") return differ("'eos' after " + std::to_string(expected.size()) + " samples");
    if (at + 1 != got.size()) return pin + ": lines after the end of stream: '" + got[at + 1] + "'";
    return "";
}

}  // namespace

std::string CompareWithPresentation(const std::string& dump, const TimelinePresentation& presentation) {
    if (!presentation.Error.empty()) return presentation.Error;
    // Lines of the dump, by pin, without the pin's field.
    std::map<std::string, std::vector<std::string>> printed;
    std::istringstream lines(dump);
    std::string line;
    if (!std::getline(lines, line) || line.rfind("#pin\t", 0) != 0) return "the dump has no header: '" + line + "'";
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) return "a dump line without fields: '" + line + "'";
        printed[line.substr(0, tab)].push_back(line.substr(tab + 1));
    }
    for (size_t kind = 0; kind < std::size(kPinKinds); ++kind) {
        const std::string pin = kPinNames[kind];
        const auto found = printed.find(pin);
        // The open file's pins are the presentation's: a kind it lacks has no pin.
        if (presentation.Open->Probe.StreamOfKind(kPinKinds[kind], 0) < 0) {
            if (found != printed.end()) return pin + ": a pin the file has no track for";
            continue;
        }
        if (found == printed.end()) return pin + ": no lines in the dump";
        const std::string fault = ComparePin(pin, kPinKinds[kind], found->second, presentation);
        if (!fault.empty()) return fault;
        printed.erase(found);
    }
    if (!printed.empty()) return "a pin of no kind: " + printed.begin()->first;
    return "";
}

}  // namespace QuorTest
