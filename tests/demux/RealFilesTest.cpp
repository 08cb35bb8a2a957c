// Files written by real muxers (scripts/make-test-files.sh, into the build
// tree) read by MKVDemux and compared with what other readers see in them:
// the track headers with mkvmerge -J (and mkvinfo's element tree, which tells
// which header elements are present), the frames of every track with
// ffprobe's packets (size, MD5, key flag, time) and mkvinfo's frame list
// (size, Adler-32, time), lace frames included. The frames must not depend on
// the size of the windows the data arrive in. Compressed tracks are delivered
// decoded: ffprobe undoes the compression too, and mkvinfo's list of the
// plainly stored original gives the decoded sizes and checksums.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Adler32.h"
#include "ClusterBuilder.h"
#include "FileInputStream.h"
#include "MKVDemux.h"
#include "MatroskaFileBuilder.h"
#include "MatroskaIds.h"
#include "Md5.h"
#include "MemoryInputStream.h"
#include "RealMediaFiles.h"
#include "WindowFeeder.h"

namespace QuorTest {
namespace {

using nlohmann::json;

// Joined with "/" and a file name wherever it is used, so the macro must give the directory
// without needing a separator at its end.
const std::string kMediaDirectory = QUOR_MEDIA_DIR;

// The windows the parser hands over in playback; the smallest window that
// still reaches ParseBlock (more than its 16-byte reserve).
constexpr size_t kPlaybackWindowSize = 65536;
constexpr size_t kSmallestWindowSize = 17;
constexpr size_t kOddPrimeWindowSize = 4099;

constexpr uint64_t kNanosecondsPerSecond = 1000000000;
// A frame with HasTimecode set must never hold this value. The second and later frames of a lace
// must hold it, since a block stores one time for all its frames. FramesMatchFfprobeAndMkvinfo
// checks both.
constexpr int64_t kNoTimecode = -1;

using FileCase = RealMediaFile;
// Bound as a reference, so the table is not copied and std::size and ValuesIn work on its own
// type.
const auto& kFiles = kRealMediaFiles;

// The CodecIDs the demultiplexer accepts, with their kind and codes. Real
// muxers write AAC as plain "A_AAC", which carries profile code 2. Every
// track of the test files is among them.
struct CodecRow {
    const char* CodecId;
    // The kind in mkvmerge's wording, which says "subtitles" where ffprobe says "subtitle".
    // FindCodec needs it to match along with the CodecID.
    const char* MkvmergeType;
    int32_t Kind;
    int32_t Codec;
    // Compared in the audio branch of TracksMatchMkvmerge. For MPEG audio it is the layer counted
    // from zero: Layer II gives 1 and Layer III gives 2.
    int32_t SubType;
};

// A codec the demultiplexer learns to accept needs a row here before a test file may use it.
// TracksMatchMkvmerge reports a track without a row as left out, and its track count then no
// longer agrees either.
const CodecRow kCodecs[] = {
    {"V_MPEG1", "video", MKV_TRACK_VIDEO, MKV_CODEC_MPEG1, 0},
    {"V_MPEG2", "video", MKV_TRACK_VIDEO, MKV_CODEC_MPEG2, 0},
    {"V_MPEG4/ISO/ASP", "video", MKV_TRACK_VIDEO, MKV_CODEC_MPEG4_ASP, 0},
    {"V_MPEG4/ISO/AVC", "video", MKV_TRACK_VIDEO, MKV_CODEC_AVC, 0},
    {"V_MS/VFW/FOURCC", "video", MKV_TRACK_VIDEO, MKV_CODEC_VFW, 0},
    {"A_MPEG/L1", "audio", MKV_TRACK_AUDIO, MKV_CODEC_MPEG_AUDIO, 0},
    {"A_MPEG/L2", "audio", MKV_TRACK_AUDIO, MKV_CODEC_MPEG_AUDIO, 1},
    {"A_MPEG/L3", "audio", MKV_TRACK_AUDIO, MKV_CODEC_MPEG_AUDIO, 2},
    {"A_AC3", "audio", MKV_TRACK_AUDIO, MKV_CODEC_AC3, 0},
    {"A_DTS", "audio", MKV_TRACK_AUDIO, MKV_CODEC_DTS, 0},
    {"A_AAC", "audio", MKV_TRACK_AUDIO, MKV_CODEC_AAC, 2},
    {"A_VORBIS", "audio", MKV_TRACK_AUDIO, MKV_CODEC_VORBIS, 0},
    {"V_MPEGH/ISO/HEVC", "video", MKV_TRACK_VIDEO, MKV_CODEC_HEVC, 0},
    {"V_AV1", "video", MKV_TRACK_VIDEO, MKV_CODEC_AV1, 0},
    {"V_VP9", "video", MKV_TRACK_VIDEO, MKV_CODEC_VP9, 0},
    {"V_VP8", "video", MKV_TRACK_VIDEO, MKV_CODEC_VP8, 0},
    {"A_OPUS", "audio", MKV_TRACK_AUDIO, MKV_CODEC_OPUS, 0},
    {"A_FLAC", "audio", MKV_TRACK_AUDIO, MKV_CODEC_FLAC, 0},
    {"A_EAC3", "audio", MKV_TRACK_AUDIO, MKV_CODEC_EAC3, 0},
    {"A_PCM/INT/LIT", "audio", MKV_TRACK_AUDIO, MKV_CODEC_PCM, kPcmIntegerLittleEndian},
    {"A_PCM/INT/BIG", "audio", MKV_TRACK_AUDIO, MKV_CODEC_PCM, kPcmIntegerBigEndian},
    {"A_PCM/FLOAT/IEEE", "audio", MKV_TRACK_AUDIO, MKV_CODEC_PCM, kPcmFloat},
    {"S_TEXT/ASCII", "subtitles", MKV_TRACK_SUBTITLE, MKV_CODEC_TEXT_ASCII, 0},
    {"S_TEXT/UTF8", "subtitles", MKV_TRACK_SUBTITLE, MKV_CODEC_TEXT_UTF8, 0},
    {"S_TEXT/SSA", "subtitles", MKV_TRACK_SUBTITLE, MKV_CODEC_TEXT_SSA, 0},
    {"S_TEXT/ASS", "subtitles", MKV_TRACK_SUBTITLE, MKV_CODEC_TEXT_ASS, 0},
    {"S_TEXT/USF", "subtitles", MKV_TRACK_SUBTITLE, MKV_CODEC_TEXT_USF, 0},
    {"A_MS/ACM", "audio", MKV_TRACK_AUDIO, MKV_CODEC_ACM, 0},
    {"A_TRUEHD", "audio", MKV_TRACK_AUDIO, MKV_CODEC_TRUEHD, 0},
    {"A_ALAC", "audio", MKV_TRACK_AUDIO, MKV_CODEC_ALAC, 0},
    {"V_THEORA", "video", MKV_TRACK_VIDEO, MKV_CODEC_THEORA, 0},
    {"V_MJPEG", "video", MKV_TRACK_VIDEO, MKV_CODEC_MJPEG, 0},
    {"V_MPEG4/MS/V3", "video", MKV_TRACK_VIDEO, MKV_CODEC_MSMPEG4V3, 0},
    {"S_HDMV/PGS", "subtitles", MKV_TRACK_SUBTITLE, MKV_CODEC_PGS, 0},
    {"S_VOBSUB", "subtitles", MKV_TRACK_SUBTITLE, MKV_CODEC_VOBSUB, 0},
    {"S_TEXT/WEBVTT", "subtitles", MKV_TRACK_SUBTITLE, MKV_CODEC_WEBVTT, kWebVttMatroska},
    {"D_WEBVTT/SUBTITLES", "subtitles", MKV_TRACK_SUBTITLE, MKV_CODEC_WEBVTT, kWebVttWebM},
};

// Both strings must match exactly, case included. The result points into the static table, so it
// stays valid for the whole run. Null means the pair is not listed, and the caller must test for
// that before using it.
const CodecRow* FindCodec(const std::string& codecId, const std::string& mkvmergeType) {
    for (const CodecRow& row : kCodecs) {
        if (codecId == row.CodecId && mkvmergeType == row.MkvmergeType) return &row;
    }
    return nullptr;
}

// ------------------------------------------------------------- references

struct ManifestRow {
    std::string Muxer;
    // True for the word "yes" in the manifest. Other text, an empty cell included, reads as false.
    // Truncated is read the same way.
    bool HasCues = false;
    bool Truncated = false;
    std::string Lacing;  // "TRACK:MODE+MODE ..." for blocks of more than one frame
    std::string Codecs;  // the tracks' codec IDs in file order, joined by '+'
};

// Reads manifest.tsv: a header line, then file, muxer, cues, truncated, lacing, codecs.
std::map<std::string, ManifestRow> ReadManifest() {
    std::map<std::string, ManifestRow> rows;
    std::istringstream lines(ReadTextFile(kMediaDirectory + "/manifest.tsv"));
    std::string line;
    // Drops the header line. Without this its column titles would become a row of their own, and
    // the manifest would have one entry more than kFiles.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        // Cells are split at tabs by getline, which delivers an empty cell between two tabs but
        // none after a final tab. A row ending in "no", tab, tab therefore gives five fields, the
        // fifth empty, and no sixth.
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) fields.push_back(cell);
        // Blank and cut-off lines are skipped, so fields 0 to 3 can be read without a check below.
        // The lacing and codec columns may be missing, because getline drops an empty last cell,
        // and they then read as empty.
        if (fields.size() < 4) continue;
        ManifestRow row;
        row.Muxer = fields[1];
        row.HasCues = fields[2] == "yes";
        row.Truncated = fields[3] == "yes";
        row.Lacing = fields.size() > 4 ? fields[4] : "";
        row.Codecs = fields.size() > 5 ? fields[5] : "";
        // A file name listed twice keeps its last row. The map is then smaller than the number of
        // lines, which the size check of the manifest test compares with kFiles.
        rows[fields[0]] = row;
    }
    return rows;
}

// The children mkvinfo shows for one TrackEntry (and its Video and Audio
// masters), by label: only elements present in the file appear there.
using HeaderElements = std::map<std::string, std::string>;

// Parses the Tracks section of mkvinfo's tree, keyed by track number.
std::map<int64_t, HeaderElements> ReadMkvinfoTracks(const std::string& text) {
    // The column of the plus sign tells the depth in mkvinfo's tree. "|+ " starts a top-level
    // element, "| + " a child of one, and the elements of a track lie deeper still.
    static const std::string kTracksLine = "|+ Tracks";
    static const std::string kTrackLine = "| + Track";
    static const std::string kTopLevelPrefix = "|+ ";
    static const std::string kTrackNumberLabel = "Track number";
    std::map<int64_t, HeaderElements> tracks;
    std::istringstream lines(text);
    std::string line;
    bool inTracks = false;
    HeaderElements current;
    // Stores the entry collected so far and starts a new one. An entry without a track number is
    // dropped, which also makes the call before the first track harmless, as nothing has been
    // collected then. Clearing matters: otherwise an element absent from one track would seem
    // present because the track before it had it.
    auto flush = [&]() {
        auto number = current.find(kTrackNumberLabel);
        // stoll stops at the first character that is not a digit, so a value such as "1 (track ID
        // for mkvmerge & mkvextract: 0)" gives 1.
        if (number != current.end()) tracks[std::stoll(number->second)] = current;
        current.clear();
    };
    while (std::getline(lines, line)) {
        // Must come before the test for a top-level prefix, because "|+ Tracks" begins with that
        // prefix too and would end the loop at once.
        if (line == kTracksLine) {
            inTracks = true;
            continue;
        }
        if (!inTracks) continue;
        // The next top-level element ends the section. Lines inside Tracks have a space after the
        // bar, so they do not match the prefix.
        if (line.compare(0, kTopLevelPrefix.size(), kTopLevelPrefix) == 0) break;
        if (line == kTrackLine) {
            flush();
            continue;
        }
        // The label lies between the first "+ " and the first ": ". In "|  + Track number: 1" the
        // plus is at 3 and the colon at 17, so the label is the 17 - 3 - 2 = 12 characters from 5
        // on, "Track number". A line without a value, such as the head of a Video master, is
        // skipped, and the children below it land in the same map as the track's own elements.
        const size_t plus = line.find("+ ");
        const size_t colon = line.find(": ");
        if (plus == std::string::npos || colon == std::string::npos || colon < plus) continue;
        current[line.substr(plus + 2, colon - plus - 2)] = line.substr(colon + 2);
    }
    // No further track line follows the last track, so it has to be stored here.
    flush();
    return tracks;
}

// One frame as a reader saw it: what the demultiplexer's FrameInfo says, or
// what a reference lists.
struct Frame {
    int64_t TrackNumber = 0;
    int32_t Size = 0;
    // Lower-case or upper-case matters here: the text is compared as it stands with the digest
    // ffprobe prints after "MD5:".
    std::string Md5;
    uint32_t Adler = 0;
    bool HasTimecode = false;
    // In units of the file's timecode scale. The checks multiply it by GetTimecodeScale to get
    // nanoseconds.
    int64_t Timecode = kNoTimecode;
    bool IsKeyframe = false;
    // In timecode units like Timecode, and 0 when the block states no duration.
    int32_t Duration = 0;
    // A WebM WebVTT block's cue text (after the identifier and settings
    // lines), the packet ffprobe lists for it; the whole frame when it lacks them.
    int32_t CueTextSize = 0;
    std::string CueTextMd5;

    // The cue text fields are left out because FrameFrom derives them from the same bytes as Size
    // and Md5, so they add nothing when two demultiplexed frames are compared.
    bool operator==(const Frame& other) const {
        return TrackNumber == other.TrackNumber && Size == other.Size && Md5 == other.Md5 && Adler == other.Adler &&
               HasTimecode == other.HasTimecode && Timecode == other.Timecode && IsKeyframe == other.IsKeyframe &&
               Duration == other.Duration;
    }
};

// GoogleTest finds this operator when a comparison of frames fails and prints the frames as text
// instead of raw bytes. Adler and HasTimecode are compared but not printed, so two frames that
// look alike in a failure may still differ in one of those.
std::ostream& operator<<(std::ostream& stream, const Frame& frame) {
    return stream << "{track " << frame.TrackNumber << ", size " << frame.Size << ", md5 " << frame.Md5
                  << ", timecode " << frame.Timecode << (frame.IsKeyframe ? ", key" : "") << ", duration "
                  << frame.Duration << "}";
}

// The fields have no initial values, so ReadMkvinfoFrames has to set each one before it stores a
// frame.
struct MkvinfoFrame {
    int64_t TrackNumber;
    uint64_t TimestampNs;
    int32_t Size;
    uint32_t Adler;
    uint64_t BlockDurationNs;  // 0 when the block has no BlockDuration
};

// "HH:MM:SS.NNNNNNNNN" in nanoseconds; false when the text does not start with one.
bool ParseMkvinfoTime(const char* text, uint64_t* nanosecondsOut) {
    unsigned hours = 0, minutes = 0, seconds = 0;
    unsigned long long nanoseconds = 0;
    // The fraction is read as a whole number of nanoseconds, which is right only when all nine
    // digits are present: ".040000000" gives 40000000, while ".04" would give 4. Text after the
    // time is ignored. On failure the output is left untouched. The factors 60ull widen the sum to
    // 64 bits, so 01:02:03 becomes 3723 seconds and then 3723000000000 nanoseconds.
    if (std::sscanf(text, "%u:%u:%u.%9llu", &hours, &minutes, &seconds, &nanoseconds) != 4) return false;
    *nanosecondsOut = ((hours * 60ull + minutes) * 60ull + seconds) * kNanosecondsPerSecond + nanoseconds;
    return true;
}

// Parses mkvinfo -s -c: "I frame, track 1, timestamp 00:00:00.040000000, [duration ..., ]size 5032, adler 0x6713a75f".
std::vector<MkvinfoFrame> ReadMkvinfoFrames(const std::string& text) {
    std::vector<MkvinfoFrame> frames;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The numbers added to these positions further down are the lengths of the searched texts:
        // 14 for track, 12 for timestamp, 7 for size, 10 for adler and 11 for duration. Whoever
        // changes a text must change its number as well.
        const size_t track = line.find(" frame, track ");
        const size_t timestamp = line.find(", timestamp ");
        const size_t size = line.find(", size ");
        const size_t adler = line.find(", adler 0x");
        if (track == std::string::npos || timestamp == std::string::npos || size == std::string::npos ||
            adler == std::string::npos) {
            // A line lacking one of the four parts is not a frame line. If mkvinfo's wording
            // changed, every line would end up here, and SetUp would stop on the empty list.
            continue;
        }
        MkvinfoFrame frame;
        if (!ParseMkvinfoTime(line.c_str() + timestamp + 12, &frame.TimestampNs)) continue;
        // Has to be set by hand, since the structure gives it no initial value and most blocks may
        // come without a duration.
        frame.BlockDurationNs = 0;
        const size_t duration = line.find(", duration ");
        // The duration is optional, so its absence keeps the frame with 0. A duration that is
        // present but unreadable drops the line, and the frame counts of the references then
        // disagree instead of a wrong 0 passing as a value.
        if (duration != std::string::npos && !ParseMkvinfoTime(line.c_str() + duration + 11, &frame.BlockDurationNs)) {
            continue;
        }
        frame.TrackNumber = std::stoll(line.substr(track + 14));
        frame.Size = std::stoi(line.substr(size + 7));
        // The search text already took the "0x", so base 16 is given explicitly. stoul is used
        // because a checksum with its top bit set, such as 0xF0000000, does not fit the int that
        // stoi returns.
        frame.Adler = static_cast<uint32_t>(std::stoul(line.substr(adler + 10), nullptr, 16));
        frames.push_back(frame);
    }
    return frames;
}

// Builds the UTF-16 text that a subtitle track's Name is compared with. It expects well-formed
// UTF-8 and does not validate it. The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9, one unit.
std::u16string Utf16FromUtf8(const std::string& text) {
    std::u16string result;
    for (size_t index = 0; index < text.size();) {
        const uint8_t lead = static_cast<uint8_t>(text[index]);
        uint32_t codePoint = lead;
        size_t length = 1;
        // The largest lead byte is tested first, because a lead of 0xF0 or more also satisfies the
        // two tests below. The mask keeps the payload bits of the lead byte: 3 bits of a four-byte
        // sequence, 4 of a three-byte one and 5 of a two-byte one.
        if (lead >= 0xF0) {
            codePoint = lead & 0x07;
            length = 4;
        } else if (lead >= 0xE0) {
            codePoint = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xC0) {
            codePoint = lead & 0x1F;
            length = 2;
        }
        // The second condition ends a sequence that the end of the text cuts off, so nothing is
        // read past it. Adding the full length to index afterwards also ends the outer loop.
        for (size_t extra = 1; extra < length && index + extra < text.size(); ++extra) {
            codePoint = codePoint << 6 | (static_cast<uint8_t>(text[index + extra]) & 0x3F);
        }
        // Code points beyond 16 bits take a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
        // upper ten bits are 0x3D and its lower ten 0x200, which gives D83D DE00.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(codePoint));
        }
        index += length;
    }
    return result;
}

// The 4-byte Language field as a bounded copy of 4 fills it.
std::string LanguageField(const std::optional<std::string>& language) {
    // "eng" fills three bytes and leaves a zero. A longer tag such as "en-US" is cut to "en-U"
    // with no zero at the end, which is why the checks build their strings from exactly four bytes
    // rather than up to a terminator. An absent language leaves four zeros.
    std::string field(4, '\0');
    if (language) {
        for (size_t index = 0; index < 4 && index < language->size(); ++index) field[index] = (*language)[index];
    }
    return field;
}

// An empty result means that the element is not in the file. This is what tells a stored value
// from a default, since mkvmerge -J reports defaults as if they had been stored.
std::optional<std::string> Element(const HeaderElements& elements, const std::string& label) {
    auto found = elements.find(label);
    if (found == elements.end()) return std::nullopt;
    return found->second;
}

// ------------------------------------------------------------- the demultiplexer

struct OpenedRealFile {
    // All members are constructed before the body runs, in the order of their declaration, so Open
    // may write to Tracks and FirstClusterPosition. When the file cannot be opened, Opened stays
    // false and the position stays -1.
    explicit OpenedRealFile(const std::string& path) : Stream(path) {
        if (Stream.IsOpen()) Opened = Demux.Open(&Stream, &Tracks, &FirstClusterPosition);
    }
    // The records in Tracks are released here, so pointers taken from ItemAt, and the data they
    // lead to, must not be used after this object is gone. The members themselves are destroyed
    // only after this call.
    ~OpenedRealFile() { Tracks.DeleteAll(); }
    // A copy would have its destructor call DeleteAll for a list that shares its records with the
    // original.
    OpenedRealFile(const OpenedRealFile&) = delete;
    OpenedRealFile& operator=(const OpenedRealFile&) = delete;

    QuorMP::FileInputStream Stream;
    MKVDemux Demux;
    TrackList Tracks;
    // The value -1 remains when Open reports no cluster. FeedFile turns a negative start into a
    // stalled result.
    int64_t FirstClusterPosition = -1;
    bool Opened = false;
};

// Reduces a collected frame to sizes and checksums, so whole files can be compared without keeping
// the payload. Adler32 serves mkvinfo's list and Md5 serves ffprobe's packets.
Frame FrameFrom(const CollectedFrame& collected) {
    Frame frame;
    frame.TrackNumber = collected.TrackNumber;
    frame.Size = static_cast<int32_t>(collected.Data.size());
    frame.Md5 = Md5::HexDigest(collected.Data.data(), collected.Data.size());
    frame.Adler = Adler32(collected.Data.data(), collected.Data.size());
    frame.HasTimecode = collected.HasTimecode != 0;
    frame.Timecode = collected.Timecode;
    frame.IsKeyframe = collected.IsKeyframe != 0;
    frame.Duration = collected.Duration;
    size_t textStart = 0;
    // Skips two lines, the identifier and the settings. For "id\nset\nHello" the newlines are at 2
    // and 6, so the text starts at 7 and has 5 bytes. With fewer than two newlines the start goes
    // back to 0. This runs for binary frames too, where the result means nothing and is not looked
    // at: the frame check uses it for D_WEBVTT/SUBTITLES alone.
    for (int lineEnds = 0; lineEnds < 2;) {
        const auto newline = std::find(collected.Data.begin() + static_cast<std::ptrdiff_t>(textStart), collected.Data.end(), '\n');
        if (newline == collected.Data.end()) {
            textStart = 0;
            break;
        }
        textStart = static_cast<size_t>(newline - collected.Data.begin()) + 1;
        ++lineEnds;
    }
    frame.CueTextSize = static_cast<int32_t>(collected.Data.size() - textStart);
    frame.CueTextMd5 = Md5::HexDigest(collected.Data.data() + textStart, collected.Data.size() - textStart);
    return frame;
}

struct FedFrames {
    std::vector<Frame> Frames;  // all tracks, in file order
    // The feeder counts discontinuities. Here it only matters whether there was one.
    bool Discontinuity = false;
    bool Stalled = false;  // a call consumed nothing of a rest longer than the reserve
};

// Feeds the file from `start` as the parser does (see WindowFeeder) under
// `windowLimit`, the last bytes to EndOfData.
FedFrames FeedFile(MKVDemux& demux, const std::string& path, int64_t start, size_t windowSize, uint64_t windowLimit = 0) {
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses round the first iterator are needed: without them the line would
    // declare a function named bytes. Binary mode keeps line-end bytes inside frames unchanged on
    // platforms that translate them.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    FedFrames result;
    // A start that is negative, as after a failed Open, or past the end is reported as a stall, so
    // callers that check Stalled fail there instead of reading outside the buffer. An unreadable
    // file gives no bytes and ends here for each start above 0.
    if (start < 0 || static_cast<size_t>(start) > bytes.size()) {
        result.Stalled = true;
        return result;
    }
    const FeedResult fed =
        FeedInWindows(demux, bytes.data() + start, bytes.size() - static_cast<size_t>(start), windowSize, true, windowLimit);
    for (const CollectedFrame& collected : fed.Frames) result.Frames.push_back(FrameFrom(collected));
    result.Discontinuity = fed.Discontinuities > 0;
    result.Stalled = fed.Stalled;
    return result;
}

// The path of a file in the media directory without ".mkv", to which the
// references' suffixes are added.
std::string StemOf(const std::string& name) { return kMediaDirectory + "/" + name.substr(0, name.rfind('.')); }

// Frames keep their file order within a track. A track without frames gets no entry, so looking it
// up with find tells that nothing was delivered for it.
std::map<int64_t, std::vector<Frame>> ByTrack(const std::vector<Frame>& frames) {
    std::map<int64_t, std::vector<Frame>> tracks;
    for (const Frame& frame : frames) tracks[frame.TrackNumber].push_back(frame);
    return tracks;
}

// ------------------------------------------------------------- the fixture

class RealFileTest : public ::testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        const std::string base = kMediaDirectory + "/" + std::string(GetParam().Name);
        Path = base;
        // Cuts the four characters of ".mkv". Each listed name therefore has to end in an
        // extension of that length.
        const std::string stem = base.substr(0, base.size() - 4);
        Mkvmerge = ReadJsonFile(stem + ".mkvmerge.json");
        Packets = ReadJsonFile(stem + ".packets.json");
        // ffprobe lists the attachments after the tracks as streams without packets.
        if (Packets.is_object() && Packets.contains("streams")) {
            json& streams = Packets["streams"];
            // remove_if moves the streams to keep to the front in their old order and erase cuts
            // off the rest. With the attachments gone, a position in this list is a position in
            // mkvmerge's track list.
            streams.erase(std::remove_if(streams.begin(), streams.end(),
                                         [](const json& stream) { return stream.value("codec_type", "") == "attachment"; }),
                          streams.end());
        }
        MkvinfoTracks = ReadMkvinfoTracks(ReadTextFile(stem + ".mkvinfo.txt"));
        // mkvinfo lists a compressed copy's frames as stored; its plain original
        // lists the same frames decoded.
        const char* frameList = GetParam().CopyOf != nullptr ? GetParam().CopyOf : GetParam().Name;
        MkvinfoFrames = ReadMkvinfoFrames(ReadTextFile(StemOf(frameList) + ".frames.txt"));
        // These checks must be fatal. GoogleTest does not run the test body after a fatal failure
        // in SetUp, so the tests can index "tracks", "packets" and "streams" without testing for
        // them again. The empty checks below stop a lost reference from passing as a file without
        // frames.
        ASSERT_TRUE(Mkvmerge.is_object() && Mkvmerge.contains("tracks")) << "no mkvmerge -J reference for " << Path;
        ASSERT_TRUE(Packets.is_object() && Packets.contains("packets") && Packets.contains("streams"))
            << "no ffprobe reference for " << Path;
        ASSERT_FALSE(MkvinfoTracks.empty()) << "no mkvinfo tree for " << Path;
        ASSERT_FALSE(MkvinfoFrames.empty()) << "no mkvinfo frames for " << Path;
    }

    // Uses the const subscript of the JSON library, which needs the key to exist. SetUp has made
    // sure of that.
    const json& MkvmergeTracks() const { return Mkvmerge["tracks"]; }

    // ffprobe numbers its streams in TrackEntry order, as mkvmerge -J lists
    // the tracks; the packets of stream i belong to the i-th track's number.
    std::map<int64_t, std::vector<const json*>> PacketsByTrack() const {
        // The pointers lead into Packets, so they hold as long as the fixture lives and Packets is
        // not changed. Packets stay in ffprobe's order within each track, which is what lets the
        // frame check pair them by index.
        std::map<int64_t, std::vector<const json*>> packets;
        const json& tracks = MkvmergeTracks();
        for (const json& packet : Packets["packets"]) {
            const size_t stream = packet["stream_index"].get<size_t>();
            // A stream beyond mkvmerge's list has no track number to go under.
            // ReferencesAgreeOnTheTracks reports differing stream counts.
            if (stream >= tracks.size()) continue;
            packets[tracks[stream]["properties"]["number"].get<int64_t>()].push_back(&packet);
        }
        return packets;
    }

    // A denominator of 0 means that no time base was found. Callers have to check this before they
    // calculate with it.
    struct TimeBase {
        uint64_t Numerator = 0;
        uint64_t Denominator = 0;
    };

    // The time base ffprobe states for the stream of a track number ("651/31250000").
    TimeBase StreamTimeBase(int64_t number) const {
        // Finds the track's position by its number in mkvmerge's list and reads the stream at the
        // same position in ffprobe's. Both zeros remain when the number is unknown or the text is
        // not two numbers with a slash, because the fields are set only after both were read.
        TimeBase timeBase;
        const json& tracks = MkvmergeTracks();
        for (size_t index = 0; index < tracks.size() && index < Packets["streams"].size(); ++index) {
            if (tracks[index]["properties"]["number"].get<int64_t>() != number) continue;
            const std::string text = Packets["streams"][index].value("time_base", "");
            unsigned long long numerator = 0, denominator = 0;
            if (std::sscanf(text.c_str(), "%llu/%llu", &numerator, &denominator) == 2) {
                timeBase.Numerator = numerator;
                timeBase.Denominator = denominator;
            }
        }
        return timeBase;
    }

    std::string Path;
    json Mkvmerge;
    json Packets;
    std::map<int64_t, HeaderElements> MkvinfoTracks;
    std::vector<MkvinfoFrame> MkvinfoFrames;
};

TEST(RealFileManifestTest, ListsExactlyTheFilesUnderTestWithWhatTheyCover) {
    const std::map<std::string, ManifestRow> manifest = ReadManifest();
    ASSERT_FALSE(manifest.empty()) << "no manifest in " << kMediaDirectory << " (make_test_files fixture)";
    // Together with the search for each name below, equal counts mean that the manifest holds no
    // file the table lacks. A file added to the script alone fails here.
    EXPECT_EQ(manifest.size(), std::size(kFiles));
    bool xiph = false, fixed = false, ebml = false;
    for (const FileCase& file : kFiles) {
        SCOPED_TRACE(file.Name);
        auto row = manifest.find(file.Name);
        ASSERT_NE(row, manifest.end());
        EXPECT_EQ(row->second.Muxer, file.Muxer);
        EXPECT_EQ(row->second.HasCues, file.HasCues);
        EXPECT_EQ(row->second.Truncated, file.Truncated);
        const std::string& lacing = row->second.Lacing;
        // Gathered over all files, since a single file need not use more than one kind of lacing.
        xiph = xiph || lacing.find("xiph") != std::string::npos;
        fixed = fixed || lacing.find("fixed") != std::string::npos;
        ebml = ebml || lacing.find("ebml") != std::string::npos;
    }
    // A tool update that stops lacing one way would silently lose coverage.
    EXPECT_TRUE(xiph) << "no file has Xiph lacing";
    EXPECT_TRUE(fixed) << "no file has fixed-size lacing";
    EXPECT_TRUE(ebml) << "no file has EBML lacing";

    // An encoder missing on the machine that made the files leaves its codec
    // out of them: every codec the files are meant to hold must be there.
    const struct {
        const char* File;
        const char* Codec;
    } meant[] = {
        {"mpeg1_mp2_subtitles.mkv", "V_MPEG1"},       {"mpeg1_mp2_subtitles.mkv", "A_MPEG/L2"},
        {"mpeg1_mp2_subtitles.mkv", "S_TEXT/UTF8"},   {"mpeg1_mp2_subtitles.mkv", "S_TEXT/ASS"},
        {"mpeg1_mp2_subtitles.mkv", "S_TEXT/SSA"},    {"mpeg1_mp2_subtitles.mkv", "S_TEXT/USF"},
        {"mpeg2_ac3_dts_nocues.mkv", "V_MPEG2"},      {"mpeg2_ac3_dts_nocues.mkv", "A_AC3"},
        {"mpeg2_ac3_dts_nocues.mkv", "A_DTS"},        {"mpeg2_ac3_dts_nocues.mkv", "A_EAC3"},
        {"mpeg4asp_mp3.mkv", "V_MPEG4/ISO/ASP"},      {"mpeg4asp_mp3.mkv", "A_MPEG/L3"},
        {"avc_aac_two_of_each.mkv", "V_MPEG4/ISO/AVC"}, {"avc_aac_two_of_each.mkv", "A_AAC"},
        {"vfw_vorbis_flac.mkv", "V_MS/VFW/FOURCC"},   {"vfw_vorbis_flac.mkv", "A_VORBIS"},
        {"vfw_vorbis_flac.mkv", "A_FLAC"},            {"audio_lacing_xiph.mkv", "A_MPEG/L3"},
        {"audio_lacing_ebml.mkv", "A_MPEG/L3"},       {"blockgroups_unlaced.mkv", "V_MPEG4/ISO/AVC"},
        {"ffmpeg_avc_aac_file.mkv", "A_PCM/INT/LIT"}, {"ffmpeg_avc_aac_file.mkv", "A_VORBIS"},
        {"ffmpeg_pipe.mkv", "A_MPEG/L3"},             {"ffmpeg_pipe.mkv", "V_MS/VFW/FOURCC"},
        {"ffmpeg_hevc_opus.mkv", "V_MPEGH/ISO/HEVC"}, {"ffmpeg_hevc_opus.mkv", "A_OPUS"},
        {"hevc10_flac.mkv", "V_MPEGH/ISO/HEVC"},      {"hevc10_flac.mkv", "A_FLAC"},
        {"ffmpeg_av1_eac3.mkv", "V_AV1"},             {"ffmpeg_av1_eac3.mkv", "A_EAC3"},
        {"vp9_opus.mkv", "V_VP9"},                    {"vp9_opus.mkv", "A_OPUS"},
        {"ffmpeg_vp8_pcm.mkv", "V_VP8"},              {"ffmpeg_vp8_pcm.mkv", "A_PCM/INT/LIT"},
        {"ffmpeg_pcm_big_endian.mkv", "A_PCM/INT/BIG"}, {"pcm24_6ch.mkv", "A_PCM/INT/LIT"},
        {"ffmpeg_pcm_float.mkv", "A_PCM/FLOAT/IEEE"}, {"avc_aac_two_of_each_zlib.mkv", "V_MPEG4/ISO/AVC"},
        {"chapters_mkvmerge.mkv", "V_MPEG2"},         {"chapters_mkvmerge.mkv", "A_MPEG/L2"},
        {"chapters_ffmpeg.mkv", "V_MPEG2"},           {"chapters_ffmpeg.mkv", "A_AC3"},
        {"decode_mp2_stereo.mkv", "A_MPEG/L2"},       {"decode_mp2_mono.mkv", "A_MPEG/L2"},
        {"decode_mp2_mono_mkvmerge.mkv", "A_MPEG/L2"}, {"decode_mp3_stereo.mkv", "A_MPEG/L3"},
        {"decode_mp3_mono.mkv", "A_MPEG/L3"},         {"decode_mp3_mono_mkvmerge.mkv", "A_MPEG/L3"},
        {"decode_cinepak.mkv", "V_MS/VFW/FOURCC"},    {"decode_msvideo1.mkv", "V_MS/VFW/FOURCC"},
        {"decode_adpcm_ms.mkv", "A_MS/ACM"},          {"decode_adpcm_ima.mkv", "A_MS/ACM"},
        {"decode_mpeg1_mp2.mkv", "V_MPEG1"},          {"decode_mpeg1_mp2.mkv", "A_MPEG/L2"},
        {"ffmpeg_theora_alac.mkv", "V_THEORA"},       {"ffmpeg_theora_alac.mkv", "A_ALAC"},
        {"ffmpeg_mjpeg_truehd_webvtt.mkv", "V_MJPEG"}, {"ffmpeg_mjpeg_truehd_webvtt.mkv", "A_TRUEHD"},
        {"ffmpeg_mjpeg_truehd_webvtt.mkv", "D_WEBVTT/SUBTITLES"},
        {"ffmpeg_msmpeg4v3_wma_vobsub.mkv", "V_MPEG4/MS/V3"}, {"ffmpeg_msmpeg4v3_wma_vobsub.mkv", "A_MS/ACM"},
        {"ffmpeg_msmpeg4v3_wma_vobsub.mkv", "S_VOBSUB"}, {"bitmap_subtitles.mkv", "S_HDMV/PGS"},
        {"bitmap_subtitles.mkv", "S_VOBSUB"},         {"bitmap_subtitles.mkv", "S_TEXT/WEBVTT"},
        {"bitmap_subtitles_zlib.mkv", "S_HDMV/PGS"},  {"bitmap_subtitles_zlib.mkv", "S_VOBSUB"},
        {"picture_colour_bt709.mkv", "V_MPEG4/ISO/AVC"}, {"picture_cropped_tff.mkv", "V_MPEG4/ISO/AVC"},
        {"picture_bff.mkv", "V_MPEG4/ISO/AVC"},       {"picture_hdr10.mkv", "V_MPEGH/ISO/HEVC"},
        {"picture_hdr10_mkvmerge.mkv", "V_MPEGH/ISO/HEVC"}, {"attached_fonts.mkv", "S_TEXT/ASS"},
    };
    for (const auto& item : meant) {
        auto row = manifest.find(item.File);
        ASSERT_NE(row, manifest.end()) << item.File;
        // The plus signs at both ends make each codec ID match as a whole. For "V_MPEG2+A_AC3" the
        // text searched is "+V_MPEG2+A_AC3+", in which "+A_AC3+" is found, while a mere beginning
        // such as "+V_MPEG+" is not.
        const std::string codecs = "+" + row->second.Codecs + "+";
        EXPECT_NE(codecs.find("+" + std::string(item.Codec) + "+"), std::string::npos)
            << item.File << " holds no " << item.Codec << " (" << row->second.Codecs << ")";
    }
}

// The two references must describe the same tracks in the same order, or the
// stream-to-track mapping the frame checks rely on is wrong.
TEST_P(RealFileTest, ReferencesAgreeOnTheTracks) {
    const json& tracks = MkvmergeTracks();
    const json& streams = Packets["streams"];
    ASSERT_EQ(streams.size(), tracks.size());
    // Counted first, so that the loop can compare per track. Looking up a track without frames
    // adds a 0, which equals the 0 used below for a track without packets. For a compressed copy
    // these counts come from its plain original, so this also checks that both number their tracks
    // alike.
    std::map<int64_t, size_t> mkvinfoCounts;
    for (const MkvinfoFrame& frame : MkvinfoFrames) ++mkvinfoCounts[frame.TrackNumber];
    const auto packets = PacketsByTrack();
    for (size_t index = 0; index < tracks.size(); ++index) {
        const json& track = tracks[index];
        const int64_t number = track["properties"]["number"].get<int64_t>();
        SCOPED_TRACE("track " + std::to_string(number));
        // ffprobe's own index must equal the position in the list. It would not if an attachment
        // removed in SetUp had stood before a track, and packets would then be credited to the
        // wrong track.
        EXPECT_EQ(streams[index]["index"].get<size_t>(), index);
        const std::string type = track["type"].get<std::string>();
        const std::string streamType = streams[index].value("codec_type", "");
        EXPECT_EQ(type == "subtitles" ? "subtitle" : type, streamType);
        EXPECT_TRUE(MkvinfoTracks.count(number));
        auto packetList = packets.find(number);
        const size_t packetCount = packetList == packets.end() ? 0 : packetList->second.size();
        EXPECT_EQ(packetCount, mkvinfoCounts[number]);
    }
}

TEST_P(RealFileTest, TracksMatchMkvmerge) {
    OpenedRealFile opened(Path);
    ASSERT_TRUE(opened.Stream.IsOpen()) << Path;
    ASSERT_TRUE(opened.Opened);
    EXPECT_GT(opened.FirstClusterPosition, 0);

    // The accepted tracks, in file order: every track, its CodecID in the table for its kind.
    struct ExpectedTrack {
        size_t StreamIndex;  // also the position in mkvmerge's list
        const CodecRow* Codec;
    };
    std::vector<ExpectedTrack> expected;
    const json& tracks = MkvmergeTracks();
    // A track without a table row is reported but not added, so the remaining tracks still line up
    // with the demultiplexer's list as far as the count below allows.
    for (size_t stream = 0; stream < tracks.size(); ++stream) {
        const CodecRow* row =
            FindCodec(tracks[stream]["properties"]["codec_id"].get<std::string>(), tracks[stream]["type"].get<std::string>());
        EXPECT_NE(row, nullptr) << tracks[stream]["properties"]["codec_id"] << " is left out";
        if (row != nullptr) expected.push_back({stream, row});
    }
    // Fatal because the loop below takes one record for each expected track with ItemAt, and a
    // shorter list would be read past its end.
    ASSERT_EQ(opened.Tracks.Count, static_cast<int32_t>(expected.size()));

    for (size_t index = 0; index < expected.size(); ++index) {
        const json& properties = tracks[expected[index].StreamIndex]["properties"];
        const CodecRow& codec = *expected[index].Codec;
        // The order of the records is checked here as well: record i must describe the i-th
        // expected track, as the comparison of track numbers shows.
        const TrackInfo& info = *opened.Tracks.ItemAt(static_cast<int32_t>(index));
        const int64_t number = properties["number"].get<int64_t>();
        SCOPED_TRACE("track " + std::to_string(number) + " " + codec.CodecId);
        const HeaderElements& present = MkvinfoTracks[number];

        EXPECT_EQ(info.TrackNumber, number);
        EXPECT_EQ(info.Kind, codec.Kind);
        EXPECT_EQ(info.Codec, codec.Codec);

        // mkvmerge -J reports the Matroska default (1) for an absent FlagDefault;
        // the record says 1 only for a FlagDefault of 1 in the file.
        const std::optional<std::string> flagDefault = Element(present, "\"Default track\" flag");
        if (flagDefault) {
            EXPECT_EQ(*flagDefault == "1", properties["default_track"].get<bool>());
        }
        EXPECT_EQ(info.IsDefault, flagDefault && *flagDefault == "1" ? 1 : 0);

        // Likewise an absent Language reads "eng" in mkvmerge -J and zeros in the record.
        const std::optional<std::string> language = Element(present, "Language");
        if (language) {
            EXPECT_EQ(*language, properties.value("language", ""));
        }
        // CodecPrivate as mkvmerge read it, against which the record's pointers are checked below.
        // Comparing its size with the length mkvmerge states shows that the hexadecimal text was
        // decoded completely. A track without one gives an empty vector and length 0.
        const std::vector<uint8_t> codecPrivate = FromHex(properties.value("codec_private_data", ""));
        EXPECT_EQ(codecPrivate.size(), properties.value("codec_private_length", 0u));

        if (codec.Kind == MKV_TRACK_VIDEO) {
            const VideoTrackInfo& video = info.Video;
            int width = 0, height = 0;
            ASSERT_EQ(std::sscanf(properties["pixel_dimensions"].get<std::string>().c_str(), "%dx%d", &width, &height), 2);
            EXPECT_EQ(video.Width, width);
            EXPECT_EQ(video.Height, height);
            const std::optional<std::string> displayWidth = Element(present, "Display width");
            const std::optional<std::string> displayHeight = Element(present, "Display height");
            // An absent display size is Matroska's default, the pixel size, when
            // the display is measured in pixels (DisplayUnit's default).
            const std::optional<std::string> displayUnit = Element(present, "Display unit");
            // Accepts the unit as a number or as a word. With 720x576 pixels and no display
            // elements the record must say 720x576. If the unit is another one, an absent size
            // must read as 0, because pixels would be the wrong measure.
            const bool pixelSizeDefault = !displayUnit || *displayUnit == "0" || *displayUnit == "pixels";
            EXPECT_EQ(video.DisplayWidth, displayWidth ? std::stoi(*displayWidth) : pixelSizeDefault ? width : 0);
            EXPECT_EQ(video.DisplayHeight, displayHeight ? std::stoi(*displayHeight) : pixelSizeDefault ? height : 0);
            // The tree only tells whether the element is stored. Its value is taken from mkvmerge,
            // which gives it as a plain number of nanoseconds.
            EXPECT_EQ(video.DefaultDuration, Element(present, "Default duration")
                                                 ? properties["default_duration"].get<int64_t>()
                                                 : kDefaultVideoFrameDuration);
            if (codec.Codec == MKV_CODEC_AVC) {
                // The record splits the configuration record's parameter sets;
                // they lie in it at fixed places after its 6-byte head.
                constexpr size_t kAvcHeadSize = 6;
                // Bytes 1, 3 and 4 are read next, and the parameter sets start after the head, so
                // a shorter record must end the test here. The low two bits of byte 4 hold the NAL
                // length size less one: a value of 3 means lengths of 4 bytes.
                ASSERT_GT(codecPrivate.size(), kAvcHeadSize);
                EXPECT_EQ(video.AvcProfile, codecPrivate[1]);
                EXPECT_EQ(video.AvcLevel, codecPrivate[3]);
                EXPECT_EQ(video.NalLengthSize, (codecPrivate[4] & 3) + 1);
                // ffprobe reads the level from the stream itself.
                const json& stream = Packets["streams"][expected[index].StreamIndex];
                EXPECT_EQ(video.AvcLevel, stream.value("level", -1));
                // Each part includes the two-byte length in front of its parameter set, so a size
                // of 2 would mean an empty set.
                ASSERT_GT(video.PrivateSize, 2);
                ASSERT_GT(video.PpsSize, 2);
                // The 1 is the byte that counts the picture parameter sets, which stands between
                // the two parts. With a PrivateSize of 27 the second part starts at 6 + 27 + 1 =
                // 34. The check that follows keeps both iterator ranges below inside the
                // CodecPrivate.
                const size_t pictureSetsStart = kAvcHeadSize + static_cast<size_t>(video.PrivateSize) + 1;
                ASSERT_LE(pictureSetsStart + static_cast<size_t>(video.PpsSize), codecPrivate.size());
                EXPECT_EQ(std::vector<uint8_t>(video.PrivateData, video.PrivateData + video.PrivateSize),
                          std::vector<uint8_t>(codecPrivate.begin() + kAvcHeadSize,
                                               codecPrivate.begin() + kAvcHeadSize + video.PrivateSize));
                EXPECT_EQ(std::vector<uint8_t>(video.PpsData, video.PpsData + video.PpsSize),
                          std::vector<uint8_t>(codecPrivate.begin() + pictureSetsStart,
                                               codecPrivate.begin() + pictureSetsStart + video.PpsSize));
            } else if (codec.Codec == MKV_CODEC_HEVC) {
                // HEVCDecoderConfigurationRecord: profile_idc in the low 5 bits of
                // byte 1, level_idc at 12, the NAL length size at 21.
                constexpr size_t kHevcProfileOffset = 1, kHevcLevelOffset = 12, kHevcLengthSizeOffset = 21;
                // The highest offset read is 21, so the record must have at least 22 bytes. The
                // mask 0x1F removes the profile space and the tier flag, which share byte 1 with
                // the profile.
                ASSERT_GT(codecPrivate.size(), kHevcLengthSizeOffset);
                EXPECT_EQ(video.AvcProfile, codecPrivate[kHevcProfileOffset] & 0x1F);
                EXPECT_EQ(video.AvcLevel, codecPrivate[kHevcLevelOffset]);
                EXPECT_EQ(video.NalLengthSize, (codecPrivate[kHevcLengthSizeOffset] & 3) + 1);
                const json& stream = Packets["streams"][expected[index].StreamIndex];
                EXPECT_EQ(video.AvcLevel, stream.value("level", -1));
                // The record must hold the NAL units extracted from the configuration record, not
                // the record itself. HevcNalUnits extracts them here independently of the
                // demultiplexer. An empty result is refused, as two empty lists would agree
                // without showing anything.
                const std::vector<uint8_t> units = HevcNalUnits(codecPrivate);
                ASSERT_FALSE(units.empty());
                ASSERT_EQ(video.ExtraSize, static_cast<int32_t>(units.size()));
                ASSERT_NE(video.ExtraData, nullptr);
                EXPECT_EQ(std::vector<uint8_t>(video.ExtraData, video.ExtraData + video.ExtraSize), units);
            } else if (codec.Codec == MKV_CODEC_AV1 || codec.Codec == MKV_CODEC_VP9 || codec.Codec == MKV_CODEC_VP8 ||
                       codec.Codec == MKV_CODEC_THEORA || codec.Codec == MKV_CODEC_MJPEG ||
                       codec.Codec == MKV_CODEC_MSMPEG4V3) {
                // The codecs whose CodecPrivate the record points at.
                ASSERT_EQ(video.ExtraSize, static_cast<int32_t>(codecPrivate.size()));
                // Some of these codecs need no CodecPrivate. The record must then hold a null
                // pointer, not a pointer to zero bytes.
                if (codecPrivate.empty()) {
                    EXPECT_EQ(video.ExtraData, nullptr);
                } else {
                    ASSERT_NE(video.ExtraData, nullptr);
                    EXPECT_EQ(std::vector<uint8_t>(video.ExtraData, video.ExtraData + video.ExtraSize), codecPrivate);
                }
            } else {
                // The remaining video codecs deliver their CodecPrivate unchanged through
                // PrivateData. The size is asserted first, because the range below is built from
                // it.
                ASSERT_EQ(video.PrivateSize, static_cast<int32_t>(codecPrivate.size()));
                EXPECT_EQ(std::vector<uint8_t>(video.PrivateData, video.PrivateData + video.PrivateSize), codecPrivate);
            }
        } else if (codec.Kind == MKV_TRACK_AUDIO) {
            const AudioTrackInfo& audio = info.Audio;
            // An absent Channels or SamplingFrequency reads as Matroska's default
            // (mkvmerge leaves Channels out of every mono track); mkvmerge -J
            // reports the same defaults.
            EXPECT_EQ(audio.Channels,
                      Element(present, "Channels") ? properties["audio_channels"].get<int32_t>() : kDefaultAudioChannels);
            // Checked against mkvmerge whether or not the element is stored. For a track without
            // Channels this also ties kDefaultAudioChannels to the default mkvmerge reports.
            EXPECT_EQ(audio.Channels, properties["audio_channels"].get<int32_t>());
            EXPECT_EQ(audio.SamplingRate, Element(present, "Sampling frequency")
                                              ? properties["audio_sampling_frequency"].get<int32_t>()
                                              : kDefaultSamplingRate);
            // Bit depth has no default to fall back on, so the record must say 0 when the element
            // is absent.
            EXPECT_EQ(audio.BitDepth, Element(present, "Bit depth") ? properties["audio_bits_per_sample"].get<int32_t>() : 0);
            EXPECT_EQ(std::string(audio.Language, 4), LanguageField(language));
            EXPECT_EQ(audio.SubType, codec.SubType);
            if (codec.Codec == MKV_CODEC_AAC) {
                ASSERT_EQ(audio.PrivateSize, static_cast<int32_t>(codecPrivate.size()));
                EXPECT_EQ(std::vector<uint8_t>(audio.PrivateData, audio.PrivateData + audio.PrivateSize), codecPrivate);
            } else if (codec.Codec == MKV_CODEC_VORBIS) {
                // Three headers back to back at the end of the CodecPrivate,
                // each starting with its packet type and "vorbis".
                const int32_t total = audio.VorbisHeaderSize[0] + audio.VorbisHeaderSize[1] + audio.VorbisHeaderSize[2];
                ASSERT_NE(audio.VorbisHeaders, nullptr);
                ASSERT_GT(total, 0);
                ASSERT_LT(static_cast<size_t>(total), codecPrivate.size());
                const size_t headersStart = codecPrivate.size() - static_cast<size_t>(total);
                EXPECT_EQ(std::vector<uint8_t>(audio.VorbisHeaders, audio.VorbisHeaders + total),
                          std::vector<uint8_t>(codecPrivate.begin() + headersStart, codecPrivate.end()));
                const uint8_t packetTypes[3] = {1, 3, 5};
                size_t offset = 0;
                for (int header = 0; header < 3; ++header) {
                    SCOPED_TRACE("Vorbis header " + std::to_string(header));
                    // Seven bytes are the packet type and the six letters of "vorbis" that are
                    // read next. The offset then moves on by the header's size, so a wrong size
                    // shows up as a wrong type or name in the header after it.
                    ASSERT_GE(audio.VorbisHeaderSize[header], 7);
                    EXPECT_EQ(audio.VorbisHeaders[offset], packetTypes[header]);
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(audio.VorbisHeaders) + offset + 1, 6), "vorbis");
                    offset += static_cast<size_t>(audio.VorbisHeaderSize[header]);
                }
            } else if (codec.Codec == MKV_CODEC_OPUS || codec.Codec == MKV_CODEC_FLAC) {
                // OpusHead, or "fLaC" and its metadata blocks, as stored.
                static const std::string kOpusMagic = "OpusHead", kFlacMagic = "fLaC";
                const std::string& magic = codec.Codec == MKV_CODEC_OPUS ? kOpusMagic : kFlacMagic;
                ASSERT_GT(codecPrivate.size(), magic.size());
                EXPECT_EQ(std::string(codecPrivate.begin(), codecPrivate.begin() + magic.size()), magic);
                ASSERT_EQ(audio.ExtraSize, static_cast<int32_t>(codecPrivate.size()));
                ASSERT_NE(audio.ExtraData, nullptr);
                EXPECT_EQ(std::vector<uint8_t>(audio.ExtraData, audio.ExtraData + audio.ExtraSize), codecPrivate);
                if (codec.Codec == MKV_CODEC_OPUS) {
                    const std::optional<std::string> preRoll = Element(present, "Seek pre-roll");
                    // Stays at the default when the element is absent. ParseMkvinfoTime replaces
                    // it otherwise, and the assertion keeps an unreadable time from passing as the
                    // default.
                    uint64_t preRollNs = kDefaultOpusSeekPreRoll;
                    if (preRoll) {
                        ASSERT_TRUE(ParseMkvinfoTime(preRoll->c_str(), &preRollNs)) << *preRoll;
                    }
                    EXPECT_EQ(audio.SeekPreRoll, static_cast<int64_t>(preRollNs));
                }
            } else if (codec.Codec == MKV_CODEC_ALAC || codec.Codec == MKV_CODEC_ACM) {
                // ALAC's configuration as stored; A_MS/ACM's WAVEFORMATEX, whose
                // channels and rate are mkvmerge's too, and its cbSize extra bytes.
                size_t stored = codecPrivate.size();
                if (codec.Codec == MKV_CODEC_ACM) {
                    // Multi-byte fields are little-endian: channels at 2, sampling rate at 4,
                    // cbSize at 16. A cbSize of 32 makes 18 + 32 = 50 bytes that the record must
                    // hold, and bytes beyond them do not belong to it. Byte 7 is made unsigned
                    // before the shift by 24, as a set top bit would not fit a signed int.
                    constexpr size_t kWaveFormatSize = 18;
                    ASSERT_GE(codecPrivate.size(), kWaveFormatSize);
                    EXPECT_EQ(codecPrivate[2] | codecPrivate[3] << 8, properties["audio_channels"].get<int>());
                    EXPECT_EQ(static_cast<int64_t>(codecPrivate[4] | codecPrivate[5] << 8 | codecPrivate[6] << 16 |
                                                   static_cast<uint32_t>(codecPrivate[7]) << 24),
                              properties["audio_sampling_frequency"].get<int64_t>());
                    stored = kWaveFormatSize + (codecPrivate[16] | codecPrivate[17] << 8);
                    ASSERT_LE(stored, codecPrivate.size());
                }
                ASSERT_EQ(audio.ExtraSize, static_cast<int32_t>(stored));
                ASSERT_NE(audio.ExtraData, nullptr);
                EXPECT_EQ(std::vector<uint8_t>(audio.ExtraData, audio.ExtraData + audio.ExtraSize),
                          std::vector<uint8_t>(codecPrivate.begin(), codecPrivate.begin() + stored));
            } else {
                // The remaining audio codecs must offer no private data through either pair of
                // fields, whatever the file stores for them.
                EXPECT_EQ(audio.PrivateSize, 0);
                EXPECT_EQ(audio.ExtraSize, 0);
            }
        } else {
            const SubtitleTrackInfo& subtitle = info.Subtitle;
            EXPECT_EQ(std::string(subtitle.Language, 4), LanguageField(language));
            // The record holds a zero-terminated UTF-16 name, and mkvmerge gives UTF-8. A track
            // without a name compares as an empty string.
            EXPECT_EQ(std::u16string(subtitle.Name), Utf16FromUtf8(properties.value("track_name", "")));
            ASSERT_EQ(subtitle.PrivateSize, static_cast<int32_t>(codecPrivate.size()));
            if (codecPrivate.empty()) {
                EXPECT_EQ(subtitle.PrivateData, nullptr);
            } else {
                ASSERT_NE(subtitle.PrivateData, nullptr);
                EXPECT_EQ(std::vector<uint8_t>(subtitle.PrivateData, subtitle.PrivateData + subtitle.PrivateSize),
                          codecPrivate);
            }
        }
    }
}

// Playback windows: every frame of every track, lace frames included, against
// ffprobe's packets (size, MD5, key flag and time of a block's first frame)
// and mkvinfo's frames (size, Adler-32, block time).
TEST_P(RealFileTest, FramesMatchFfprobeAndMkvinfo) {
    // Walks three lists in step for each track: the demultiplexer's frames, ffprobe's packets and
    // mkvinfo's lines. Frame i of one must be frame i of the others, so a lost or additional frame
    // is caught by the counts before any content is compared.
    OpenedRealFile opened(Path);
    ASSERT_TRUE(opened.Opened);
    ASSERT_GT(opened.FirstClusterPosition, 0);
    const FedFrames fed = FeedFile(opened.Demux, Path, opened.FirstClusterPosition, kPlaybackWindowSize);
    ASSERT_FALSE(fed.Stalled) << "ParseBlock consumed nothing of a window longer than the reserve";
    // Only Clusters and known top-level elements follow the first Cluster in these files.
    EXPECT_FALSE(fed.Discontinuity);

    const uint64_t timecodeScale = opened.Demux.GetTimecodeScale();
    const auto demuxed = ByTrack(fed.Frames);
    const auto packets = PacketsByTrack();
    std::map<int64_t, std::vector<MkvinfoFrame>> listed;
    for (const MkvinfoFrame& frame : MkvinfoFrames) listed[frame.TrackNumber].push_back(frame);

    for (const json& track : MkvmergeTracks()) {
        const int64_t number = track["properties"]["number"].get<int64_t>();
        SCOPED_TRACE("track " + std::to_string(number) + " " + track["properties"]["codec_id"].get<std::string>());
        auto demuxedTrack = demuxed.find(number);
        ASSERT_NE(demuxedTrack, demuxed.end()) << "no frames";
        const std::vector<Frame>& frames = demuxedTrack->second;
        const std::vector<const json*>& trackPackets = packets.at(number);
        const std::vector<MkvinfoFrame>& trackListed = listed[number];
        const TimeBase timeBase = StreamTimeBase(number);
        // StreamTimeBase leaves zeros when it finds nothing, and the rounding below divides by a
        // product of the numerator.
        ASSERT_GT(timeBase.Denominator, 0u);
        // FFmpeg moves a track's packets earlier by its CodecDelay (Opus has
        // one), rounded to its time base; the block times stay as stored.
        uint64_t codecDelayNs = 0;
        if (const std::optional<std::string> delay = Element(MkvinfoTracks[number], "Codec-inherent delay")) {
            ASSERT_TRUE(ParseMkvinfoTime(delay->c_str(), &codecDelayNs)) << *delay;
        }
        // Turns the delay into ticks of the time base, rounded to the nearest. A delay of 6500000
        // ns in a base of 1/1000 gives (6500000 * 1000 + 500000000) / 1000000000 = 7. The 128-bit
        // type is needed here and below: one hour in nanoseconds times a denominator of 31250000
        // is about 1.1e20, more than 64 bits hold.
        const unsigned __int128 secondInTimeBase = static_cast<unsigned __int128>(timeBase.Numerator) * kNanosecondsPerSecond;
        const auto codecDelay = static_cast<__int128>(
            (static_cast<unsigned __int128>(codecDelayNs) * timeBase.Denominator + secondInTimeBase / 2) / secondInTimeBase);
        // Fatal, since the loop indexes all three lists with one counter.
        ASSERT_EQ(frames.size(), trackPackets.size());
        ASSERT_EQ(frames.size(), trackListed.size());
        for (size_t index = 0; index < frames.size(); ++index) {
            SCOPED_TRACE("frame " + std::to_string(index));
            const Frame& frame = frames[index];
            const json& packet = *trackPackets[index];
            // ffprobe lists a WebM WebVTT block's cue text alone, mkvinfo the block.
            const bool cueText = track["properties"]["codec_id"] == "D_WEBVTT/SUBTITLES";
            // ffprobe writes the size as text, hence the conversion. Size and checksum are fatal,
            // because after one misplaced frame all later ones would fail too.
            ASSERT_EQ(cueText ? frame.CueTextSize : frame.Size, std::stoi(packet["size"].get<std::string>()));
            ASSERT_EQ("MD5:" + (cueText ? frame.CueTextMd5 : frame.Md5), packet["data_hash"].get<std::string>());
            ASSERT_EQ(frame.Size, trackListed[index].Size);
            ASSERT_EQ(frame.Adler, trackListed[index].Adler);
            // The first frame of a block carries its time, key flag and duration. A timecode of 40
            // at a scale of 1000000 must equal mkvinfo's 40000000 ns. A block without a duration
            // has 0 on both sides.
            if (frame.HasTimecode) {
                ASSERT_NE(frame.Timecode, kNoTimecode);
                EXPECT_EQ(static_cast<uint64_t>(frame.Timecode) * timecodeScale, trackListed[index].TimestampNs);
                EXPECT_EQ(static_cast<uint64_t>(frame.Duration) * timecodeScale, trackListed[index].BlockDurationNs);
                // A packet may come without a pts, and mkvinfo's time has then already been
                // checked above. The two times are compared without dividing, so nothing is
                // rounded. At timecode 40, scale 1000000, base 1/1000 and no delay, the left side
                // is 40 * 1000000 * 1000 and the right side 40 * 1000000000, both 4e10.
                if (packet.contains("pts")) {
                    // ffprobe counts in its stream time base, seconds as a fraction; both sides exact.
                    EXPECT_EQ(static_cast<__int128>(frame.Timecode) * timecodeScale * timeBase.Denominator,
                              (packet["pts"].get<int64_t>() + codecDelay) * static_cast<__int128>(secondInTimeBase))
                        << "pts " << packet["pts"].get<int64_t>() << " in " << timeBase.Numerator << "/"
                        << timeBase.Denominator << " s, timecode " << frame.Timecode;
                }
                EXPECT_EQ(frame.IsKeyframe, packet.value("flags", "").find('K') != std::string::npos);
            } else {
                // A later frame of a lace.
                EXPECT_EQ(frame.Timecode, kNoTimecode);
                EXPECT_FALSE(frame.IsKeyframe);
                EXPECT_EQ(frame.Duration, 0);
                // The first frame of a track cannot be a later frame of a lace, so it has to carry
                // a timecode.
                ASSERT_GT(index, 0u);
            }
        }
    }
    // Frames of blocks whose track is not in the file would be listed by no reference.
    EXPECT_EQ(demuxed.size(), MkvmergeTracks().size());
}

// Window sizes the parser may meet: the smallest that is scanned at all, an
// odd prime that cuts elements anywhere, and all the data at once; each with
// every block spanning windows collected, and parsed in place under a window
// limit.
TEST_P(RealFileTest, FramesDoNotDependOnTheWindowSize) {
    const std::string path = Path;
    // Each feed opens the file anew, so no parser state from one window size reaches the next. The
    // result holds sizes and checksums of its own and outlives the demultiplexer. EXPECT is used
    // because a fatal assertion cannot stand in a function that returns a value; after a failed
    // Open, FeedFile reports a stall.
    auto feed = [&](size_t windowSize, uint64_t windowLimit) {
        OpenedRealFile opened(path);
        EXPECT_TRUE(opened.Opened);
        return FeedFile(opened.Demux, path, opened.FirstClusterPosition, windowSize, windowLimit);
    };
    const FedFrames playback = feed(kPlaybackWindowSize, 0);
    ASSERT_FALSE(playback.Stalled);
    // An empty baseline would equal another empty result and prove nothing.
    ASSERT_FALSE(playback.Frames.empty());
    const size_t wholeFile = static_cast<size_t>(QuorMP::FileInputStream(path).GetLength());
    std::vector<std::pair<size_t, uint64_t>> feeds;
    for (uint64_t windowLimit : kWindowLimits) {
        for (size_t windowSize : {kSmallestWindowSize, kOddPrimeWindowSize, kPlaybackWindowSize, wholeFile}) {
            // Leaves out the pair that produced the baseline, as comparing it with itself would
            // only cost time.
            if (windowSize != kPlaybackWindowSize || windowLimit != 0) feeds.emplace_back(windowSize, windowLimit);
        }
    }
    for (const auto& [windowSize, windowLimit] : feeds) {
        SCOPED_TRACE("windows of " + std::to_string(windowSize) + " bytes, window limit " + std::to_string(windowLimit));
        const FedFrames other = feed(windowSize, windowLimit);
        ASSERT_FALSE(other.Stalled);
        EXPECT_EQ(other.Discontinuity, playback.Discontinuity);
        // Compares the part both lists share first, so that a changed frame is reported where it
        // occurs. A difference in length is reported after that with the first frame that is
        // missing or too many. These reports are not fatal, so the remaining window sizes still
        // run.
        const size_t common = std::min(other.Frames.size(), playback.Frames.size());
        for (size_t index = 0; index < common; ++index) {
            ASSERT_EQ(other.Frames[index], playback.Frames[index]) << "frame " << index;
        }
        if (other.Frames.size() < playback.Frames.size()) {
            ADD_FAILURE() << "missing " << playback.Frames.size() - common << " frames from frame " << common << " on: "
                          << playback.Frames[common];
        } else if (other.Frames.size() > playback.Frames.size()) {
            ADD_FAILURE() << other.Frames.size() - common << " frames more from frame " << common << " on: "
                          << other.Frames[common];
        }
    }
}

// Every TrackEntry as the header scan saw it, against mkvmerge's reading:
// its number and CodecID as stored, played, and the compression mkvmerge
// reports (zlib, of the frames; mkvmerge writes no other).
TEST_P(RealFileTest, TrackEntriesDescribeEveryTrackAsMkvmergeReadsIt) {
    OpenedRealFile opened(Path);
    ASSERT_TRUE(opened.Opened);
    // The reference leads into opened.Demux and is valid as long as opened lives.
    const std::vector<TrackEntryDescription>& entries = opened.Demux.GetTrackEntries();
    const json& tracks = MkvmergeTracks();
    ASSERT_EQ(entries.size(), tracks.size());
    for (size_t index = 0; index < entries.size(); ++index) {
        const json& properties = tracks[index]["properties"];
        const TrackEntryDescription& entry = entries[index];
        SCOPED_TRACE("track " + std::to_string(entry.TrackNumber) + " " + entry.CodecId);
        EXPECT_EQ(entry.TrackNumber, properties["number"].get<uint64_t>());
        EXPECT_EQ(entry.CodecId, properties["codec_id"].get<std::string>());
        EXPECT_TRUE(entry.Usable);
        EXPECT_EQ(entry.Reason, "");
        const std::string algorithms = properties.value("content_encoding_algorithms", "");
        // mkvmerge leaves the property out for tracks stored plainly, and the demultiplexer must
        // then list no encoding at all.
        if (algorithms.empty()) {
            EXPECT_TRUE(entry.Encodings.empty());
            continue;
        }
        // The property is text, and "0" is Matroska's number for zlib. The whole text must equal
        // it, so a track with a second algorithm would stop here instead of being checked in part.
        ASSERT_EQ(algorithms, "0");
        ASSERT_EQ(entry.Encodings.size(), 1u);
        EXPECT_EQ(entry.Encodings[0].Type, kEncodingTypeCompression);
        EXPECT_EQ(entry.Encodings[0].CompressionAlgorithm, kCompressionZlib);
        EXPECT_EQ(entry.Encodings[0].Scope, kEncodingScopeFrames);
    }
}

// Frames of a whole file in playback windows, or none when it cannot be opened.
std::vector<Frame> FramesOfFile(const std::string& path) {
    OpenedRealFile opened(path);
    // Not fatal, because this function returns a value and GoogleTest's fatal assertions need a
    // void one. The explicit return keeps a file that did not open from being fed.
    EXPECT_TRUE(opened.Opened) << path;
    if (!opened.Opened) return {};
    const FedFrames fed = FeedFile(opened.Demux, path, opened.FirstClusterPosition, kPlaybackWindowSize);
    EXPECT_FALSE(fed.Stalled);
    return fed.Frames;
}

// A copy whose tracks mkvmerge compressed delivers, frame for frame, what
// the plainly stored original delivers: payload, time, flags, duration.
TEST(RealFileCopiesTest, CompressedCopiesDeliverWhatTheirOriginalsDeliver) {
    // Counted so that the test cannot pass by finding nothing to compare.
    int copies = 0;
    for (const FileCase& file : kFiles) {
        if (file.CopyOf == nullptr) continue;
        SCOPED_TRACE(file.Name);
        ++copies;
        const std::vector<Frame> copy = FramesOfFile(kMediaDirectory + "/" + file.Name);
        const std::vector<Frame> original = FramesOfFile(kMediaDirectory + "/" + file.CopyOf);
        // Without this, two files that both deliver nothing would count as equal.
        ASSERT_FALSE(original.empty());
        ASSERT_EQ(copy.size(), original.size());
        for (size_t index = 0; index < copy.size(); ++index) ASSERT_EQ(copy[index], original[index]) << "frame " << index;
    }
    EXPECT_GT(copies, 0) << "no compressed copy among the files";
}

// mkvmerge no longer writes header stripping, so the test writes it: the
// tracks of a real file again, each with ContentCompAlgo 3 whose settings
// are the bytes every frame of the track begins with, and the frames without
// them, in blocks of the original's times, flags and lacing groups. The
// decoded frames must be the original's (which ffprobe's packets confirm).
struct StrippedCopy {
    Bytes File;
    // The length taken from the front of each frame, 0 for a track whose frames share no
    // beginning.
    std::map<int64_t, size_t> StrippedBytes;  // per track number
};

// mkvmerge stripped at most this many bytes, the constant part of a frame header.
constexpr size_t kLongestStrippedHeader = 4;

// The header given here must be exactly the bytes removed from each frame of the track, since the
// decoder puts them back in front of every frame. The scope covers the frames alone, so other data
// such as CodecPrivate must be written unchanged.
Bytes HeaderStrippingEncodings(const Bytes& header) {
    using namespace MatroskaId;
    return Master(kContentEncodings,
                  {Master(kContentEncoding,
                          {UnsignedElement(kContentEncodingOrder, 0), UnsignedElement(kContentEncodingScope, kEncodingScopeFrames),
                           UnsignedElement(kContentEncodingType, kEncodingTypeCompression),
                           Master(kContentCompression, {UnsignedElement(kContentCompAlgo, kCompressionHeaderStripping),
                                                        BinaryElement(kContentCompSettings, header)})})});
}

// Carries over what is needed to open the track and decode its frames. Language, name and flags
// are not copied, so the copy can be compared with its original by frames but not by track
// headers.
TrackEntryFields EntryFromMkvmerge(const json& track) {
    const json& properties = track["properties"];
    const std::string type = track["type"].get<std::string>();
    TrackEntryFields entry;
    entry.TrackNumber = properties["number"].get<uint64_t>();
    // Whatever is neither video nor audio becomes a subtitle track.
    entry.TrackType = type == "video" ? kTrackTypeVideo : type == "audio" ? kTrackTypeAudio : kTrackTypeSubtitle;
    entry.CodecId = properties["codec_id"].get<std::string>();
    const std::vector<uint8_t> codecPrivate = FromHex(properties.value("codec_private_data", ""));
    // Set only when there are bytes, so a track without a CodecPrivate gets none in the copy
    // either, rather than an empty one.
    if (!codecPrivate.empty()) entry.CodecPrivate = codecPrivate;
    if (properties.contains("default_duration")) entry.DefaultDuration = properties["default_duration"].get<uint64_t>();
    if (type == "video") {
        int width = 0, height = 0;
        std::sscanf(properties["pixel_dimensions"].get<std::string>().c_str(), "%dx%d", &width, &height);
        entry.Video = VideoFields{static_cast<uint64_t>(width), static_cast<uint64_t>(height), std::nullopt, std::nullopt, {}};
    } else if (type == "audio") {
        AudioFields audio;
        audio.SamplingFrequency = FloatValue{properties["audio_sampling_frequency"].get<double>(), 8};
        audio.Channels = properties["audio_channels"].get<uint64_t>();
        if (properties.contains("audio_bits_per_sample")) audio.BitDepth = properties["audio_bits_per_sample"].get<uint64_t>();
        entry.Audio = audio;
    }
    return entry;
}

StrippedCopy WriteHeaderStrippedCopy(const json& mkvmerge, const std::vector<CollectedFrame>& frames, uint64_t timecodeScale) {
    StrippedCopy copy;
    // Finds the common beginning of each track's frames. The first frame supplies up to four bytes
    // and each later frame can only shorten them: 00 00 01 B3 followed by 00 00 01 00 leaves 00 00
    // 01. A frame shorter than the header shortens it too, so each frame is long enough for the
    // bytes to be taken off later. This has to be finished before the track entries are written,
    // because they contain the result.
    std::map<int64_t, Bytes> headers;
    for (const CollectedFrame& frame : frames) {
        auto known = headers.find(frame.TrackNumber);
        if (known == headers.end()) {
            const size_t length = std::min(frame.Data.size(), kLongestStrippedHeader);
            headers[frame.TrackNumber] = Bytes(frame.Data.begin(), frame.Data.begin() + static_cast<std::ptrdiff_t>(length));
            continue;
        }
        Bytes& header = known->second;
        size_t common = 0;
        while (common < header.size() && common < frame.Data.size() && header[common] == frame.Data[common]) ++common;
        header.resize(common);
    }
    std::vector<TrackEntryFields> entries;
    for (const json& track : mkvmerge["tracks"]) {
        TrackEntryFields entry = EntryFromMkvmerge(track);
        // The subscript adds an empty header for a track without frames. Such a track is written
        // without encodings and recorded with 0 stripped bytes.
        const Bytes& header = headers[static_cast<int64_t>(*entry.TrackNumber)];
        copy.StrippedBytes[static_cast<int64_t>(*entry.TrackNumber)] = header.size();
        if (!header.empty()) entry.ExtraChildren.push_back(HeaderStrippingEncodings(header));
        entries.push_back(entry);
    }

    MatroskaFileBuilder file;
    file.AddEbmlHeader();
    file.BeginSegment();
    // The original's scale is kept, so its timecodes and durations can be written as they are and
    // mean the same times.
    file.Add(InfoElement({timecodeScale, std::nullopt, false, {}}));
    file.Add(TracksElement(entries));
    // A new Cluster before a relative timecode could leave its 16 bits.
    constexpr int64_t kClusterSpan = 30000;
    ClusterBuilder cluster;
    // Marks that no Cluster has been started. It is set by the first frame, so input without
    // frames produces a file without Clusters.
    int64_t clusterTimecode = -1;
    for (size_t index = 0; index < frames.size();) {
        const CollectedFrame& first = frames[index];
        std::vector<Bytes> group;
        const size_t stripped = headers[first.TrackNumber].size();
        size_t next = index;
        // Rebuilds one block from its frames: the first has a timecode, and the frames after it
        // that have none and share its track came from the same lace. For three frames of track 1
        // of which only the first has a time, followed by one of track 2, the group has three
        // frames and next points at the fourth. The body runs at least once, so index moves
        // forward on every round.
        do {
            group.emplace_back(frames[next].Data.begin() + static_cast<std::ptrdiff_t>(stripped), frames[next].Data.end());
            ++next;
        } while (next < frames.size() && !frames[next].HasTimecode && frames[next].TrackNumber == first.TrackNumber);
        // A block stores its time as a signed 16-bit distance from its Cluster, at most 32767.
        // With a Cluster at 1000, a block at 31001 lies 30001 away and starts a new Cluster, where
        // its distance is 0. A block somewhat earlier than its Cluster, as reordered video gives,
        // gets a negative distance and stays.
        if (clusterTimecode < 0 || first.Timecode - clusterTimecode > kClusterSpan) {
            // One builder serves all Clusters, so the current one must be finished and added
            // before the next timecode is set.
            if (clusterTimecode >= 0) file.Add(cluster.Finish());
            clusterTimecode = first.Timecode;
            cluster.SetTimecode(static_cast<uint64_t>(clusterTimecode));
        }
        const auto relative = static_cast<int16_t>(first.Timecode - clusterTimecode);
        const uint64_t track = static_cast<uint64_t>(first.TrackNumber);
        // Keeps which frames share a block but not the original kind of lacing. EBML lacing stores
        // a size for frames of differing length, so it suits any group.
        const Lacing lacing = group.size() > 1 ? Lacing::Ebml : Lacing::None;
        // A duration of 0 means that the block had none, and a SimpleBlock is then enough. It has
        // a flag for keyframes, whereas a BlockGroup marks a delta frame by naming a reference;
        // the value of that reference does not matter for this test, only its presence.
        if (first.Duration != 0) {
            // Only a BlockGroup carries a duration; a delta frame names a reference.
            const std::optional<int64_t> reference = first.IsKeyframe ? std::nullopt : std::optional<int64_t>(-1);
            if (group.size() > 1) {
                cluster.AddLacedBlockGroup(track, relative, lacing, group, static_cast<uint64_t>(first.Duration));
            } else {
                cluster.AddBlockGroup(track, relative, group[0], static_cast<uint64_t>(first.Duration), reference);
            }
        } else {
            const uint8_t flags = first.IsKeyframe ? kKeyframeFlag : 0;
            if (group.size() > 1) {
                cluster.AddLacedSimpleBlock(track, relative, flags, lacing, group);
            } else {
                cluster.AddSimpleBlock(track, relative, flags, group[0]);
            }
        }
        index = next;
    }
    // The last Cluster is not closed by a following one, so it is added here.
    if (clusterTimecode >= 0) file.Add(cluster.Finish());
    copy.File = file.Build();
    return copy;
}

TEST(RealFileCopiesTest, HeaderStrippedCopyDeliversWhatTheOriginalDelivers) {
    // MPEG-2 video, AC-3, DTS and E-AC-3: the tracks older mkvmerge stripped.
    const std::string name = "mpeg2_ac3_dts_nocues.mkv";
    const std::string path = kMediaDirectory + "/" + name;
    const json mkvmerge = ReadJsonFile(StemOf(name) + ".mkvmerge.json");
    ASSERT_TRUE(mkvmerge.is_object());
    OpenedRealFile original(path);
    ASSERT_TRUE(original.Opened);
    std::ifstream input(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // Feeds directly instead of through FeedFile, because the copy is written from the payloads,
    // and FeedFile keeps only their checksums.
    const FeedResult fed = FeedInWindows(original.Demux, bytes.data() + original.FirstClusterPosition,
                                         bytes.size() - static_cast<size_t>(original.FirstClusterPosition), kPlaybackWindowSize);
    ASSERT_FALSE(fed.Stalled);
    ASSERT_FALSE(fed.Frames.empty());

    const StrippedCopy copy = WriteHeaderStrippedCopy(mkvmerge, fed.Frames, original.Demux.GetTimecodeScale());
    // Every track has a header to strip, or the copy would prove less than it claims.
    ASSERT_EQ(copy.StrippedBytes.size(), mkvmerge["tracks"].size());
    // Two bytes are the least that counts as a header here. A track with 0 would be written
    // without an encoding and would not test the decoder.
    for (const auto& [track, stripped] : copy.StrippedBytes) EXPECT_GE(stripped, 2u) << "track " << track;

    // Combines window sizes and window limits so that blocks are decoded both when they lie within
    // a window and when they are spread over many of 17 bytes.
    for (const auto& [windowSize, windowLimit] :
         {std::pair{kPlaybackWindowSize, kWindowLimits[2]}, std::pair{kSmallestWindowSize, kWindowLimits[0]},
          std::pair{kSmallestWindowSize, kWindowLimits[1]}}) {
        SCOPED_TRACE("windows of " + std::to_string(windowSize) + " bytes, window limit " + std::to_string(windowLimit));
        MemoryInputStream stream(copy.File);
        MKVDemux demux;
        TrackList tracks;
        int64_t firstCluster = -1;
        ASSERT_TRUE(demux.Open(&stream, &tracks, &firstCluster));
        EXPECT_EQ(tracks.Count, static_cast<int32_t>(mkvmerge["tracks"].size()));
        // The records are not needed after the count, so they are released before the assertions
        // below, any of which may leave the test early. The entry descriptions come from the
        // demultiplexer and not from this list.
        tracks.DeleteAll();
        for (const TrackEntryDescription& entry : demux.GetTrackEntries()) {
            SCOPED_TRACE("track " + std::to_string(entry.TrackNumber));
            ASSERT_EQ(entry.Encodings.size(), 1u);
            EXPECT_EQ(entry.Encodings[0].CompressionAlgorithm, kCompressionHeaderStripping);
            // Compares lengths only. Whether the right bytes were stored shows in the frames,
            // whose checksums cover the restored beginning.
            EXPECT_EQ(entry.Encodings[0].CompressionSettings.size(), copy.StrippedBytes.at(static_cast<int64_t>(entry.TrackNumber)));
        }
        // Frames are decoded from the copy in memory, starting at the cluster position that Open
        // found in it. Equal sizes and checksums show that each removed beginning was put back
        // once, and equal times, flags and durations that the blocks were rebuilt as they had
        // been.
        const FeedResult decoded = FeedInWindows(demux, copy.File.data() + firstCluster,
                                                 copy.File.size() - static_cast<size_t>(firstCluster), windowSize, true,
                                                 windowLimit);
        ASSERT_FALSE(decoded.Stalled);
        ASSERT_EQ(decoded.Frames.size(), fed.Frames.size());
        for (size_t index = 0; index < decoded.Frames.size(); ++index) {
            ASSERT_EQ(FrameFrom(decoded.Frames[index]), FrameFrom(fed.Frames[index])) << "frame " << index;
        }
    }
}

// GoogleTest requires these names to be unique within the suite and made of letters, digits and
// underscores, so a file name with its dot could not be used as it is.
std::string FileCaseName(const ::testing::TestParamInfo<FileCase>& info) { return TestNameOf(info.param); }

// Creates each RealFileTest test once for every file in the table, so a new row in kRealMediaFiles
// is tested without a change here, provided its reference files and its manifest row exist.
INSTANTIATE_TEST_SUITE_P(Muxed, RealFileTest, ::testing::ValuesIn(kFiles), FileCaseName);

}  // namespace
}  // namespace QuorTest
