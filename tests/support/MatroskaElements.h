#pragma once
// Matroska header-level elements for test files, each built from a struct of
// optional fields: an absent field writes no child, so a test states exactly
// which children an element has. Extra raw children go after the named ones.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EbmlWriter.h"

namespace QuorTest {

struct EbmlHeaderFields {
    std::optional<std::string> DocType = std::string("matroska");
    bool DocTypeFirst = true;  // false: DocType after the version children
    std::vector<Bytes> ExtraChildren;
};
Bytes EbmlHeader(const EbmlHeaderFields& fields = {});

// A float child with the width it is written in.
struct FloatValue {
    double Value = 0;
    int Width = 8;  // 4 or 8 bytes
};

struct InfoFields {
    std::optional<uint64_t> TimecodeScale;
    std::optional<FloatValue> Duration;
    bool DurationFirst = false;  // write Duration before TimecodeScale
    std::vector<Bytes> ExtraChildren;
};
Bytes InfoElement(const InfoFields& fields);

struct VideoFields {
    std::optional<uint64_t> PixelWidth;
    std::optional<uint64_t> PixelHeight;
    std::optional<uint64_t> DisplayWidth;
    std::optional<uint64_t> DisplayHeight;
    std::vector<Bytes> ExtraChildren;
};

struct AudioFields {
    std::optional<FloatValue> SamplingFrequency;
    std::optional<uint64_t> Channels;
    std::optional<uint64_t> BitDepth;
    std::vector<Bytes> ExtraChildren;
};

// One ContentEncoding of a TrackEntry. Absent fields write no child, so
// Matroska's defaults apply (order 0, scope 1, type 0, algorithm 0).
struct ContentEncodingFields {
    std::optional<uint64_t> Order;
    std::optional<uint64_t> Scope;
    std::optional<uint64_t> Type;
    bool HasCompression = true;  // writes a ContentCompression master
    std::optional<uint64_t> CompressionAlgorithm;
    std::optional<Bytes> CompressionSettings;
    bool HasEncryption = false;  // writes a ContentEncryption master with ContentEncAlgo 5 (AES)
};

// Children are written in the order of the fields below, then the extras.
struct TrackEntryFields {
    std::optional<uint64_t> TrackNumber;
    std::optional<uint64_t> TrackType;
    std::optional<std::string> CodecId;
    std::optional<Bytes> CodecPrivate;
    std::optional<FloatValue> TrackTimecodeScale;
    std::optional<uint64_t> FlagDefault;
    std::optional<uint64_t> DefaultDuration;
    std::optional<std::string> Language;
    std::optional<std::string> Name;  // UTF-8
    std::optional<VideoFields> Video;
    std::optional<AudioFields> Audio;
    std::optional<uint64_t> SeekPreRoll;  // nanoseconds
    // Written as one ContentEncodings master when not empty.
    std::vector<ContentEncodingFields> ContentEncodings;
    std::vector<Bytes> ExtraChildren;
};
Bytes TrackEntryElement(const TrackEntryFields& fields);
Bytes TracksElement(const std::vector<TrackEntryFields>& entries);
Bytes ContentEncodingsElement(const std::vector<ContentEncodingFields>& encodings);

// The two compressions a muxer applies, for tests that change one field.
ContentEncodingFields ZlibEncoding(uint64_t scope = 1);
ContentEncodingFields HeaderStrippingEncoding(const Bytes& strippedBytes, uint64_t scope = 1);

// Matroska TrackType values.
constexpr uint64_t kTrackTypeVideo = 1;
constexpr uint64_t kTrackTypeAudio = 2;
constexpr uint64_t kTrackTypeComplex = 3;
constexpr uint64_t kTrackTypeSubtitle = 17;

// The usual minimal entries of each kind, for tests that change one field.
TrackEntryFields VideoTrack(uint64_t trackNumber, const std::string& codecId = "V_MPEG2");
TrackEntryFields AudioTrack(uint64_t trackNumber, const std::string& codecId = "A_AC3");
TrackEntryFields SubtitleTrack(uint64_t trackNumber, const std::string& codecId = "S_TEXT/UTF8");

struct CueTrackPositionFields {
    std::optional<uint64_t> Track;
    std::optional<uint64_t> ClusterPosition;
};
struct CuePointFields {
    std::optional<uint64_t> Time;
    std::vector<CueTrackPositionFields> Positions;
};
Bytes CuesElement(const std::vector<CuePointFields>& points);

// SeekPosition is written in a fixed 8 bytes so that a SeekHead keeps its
// size whatever the positions, and a file can be laid out before they are known.
struct SeekEntry {
    uint32_t Id = 0;
    uint64_t Position = 0;  // relative to the Segment's data start
};
constexpr int kSeekPositionWidth = 8;
Bytes SeekHeadElement(const std::vector<SeekEntry>& entries);

// Elements of an exact total size (header included), for padding and for
// pushing later elements to chosen offsets.
Bytes VoidElement(uint64_t totalSize);
Bytes AttachmentsElement(uint64_t totalSize);
Bytes TagsElement(uint64_t totalSize);

}  // namespace QuorTest
