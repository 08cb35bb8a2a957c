#pragma once
// What the header scan saw of every TrackEntry, played or not: the record
// quor-mkv info shows, so that a user learns why a track is left out.

#include <cstdint>
#include <string>
#include <vector>

// One ContentEncoding of a TrackEntry, with Matroska's defaults filled in.
struct ContentEncodingInfo {
    uint64_t Order = 0;
    uint64_t Scope = 1;             // bit 1: every frame; bit 2: the CodecPrivate
    uint64_t Type = 0;              // 0 compression, 1 encryption
    uint64_t CompressionAlgorithm = 0;  // 0 zlib, 1 bzlib, 2 lzo1x, 3 header stripping
    std::vector<uint8_t> CompressionSettings;  // header stripping: the bytes put back
};

// The ContentEncoding vocabulary.
constexpr uint64_t kEncodingScopeFrames = 1;
constexpr uint64_t kEncodingScopeCodecPrivate = 2;
constexpr uint64_t kEncodingTypeCompression = 0;
constexpr uint64_t kEncodingTypeEncryption = 1;
constexpr uint64_t kCompressionZlib = 0;
constexpr uint64_t kCompressionBzlib = 1;
constexpr uint64_t kCompressionLzo1x = 2;
constexpr uint64_t kCompressionHeaderStripping = 3;

struct TrackEntryDescription {
    uint64_t TrackNumber = 0;  // 0 when the entry has none
    uint64_t TrackType = 0;    // Matroska's TrackType; 0 when absent
    std::string CodecId;       // exactly as stored; empty when absent
    // Every ContentEncoding of the entry, in the order they are undone
    // (highest ContentEncodingOrder first).
    std::vector<ContentEncodingInfo> Encodings;
    bool Usable = false;  // a TrackInfo record was produced for it
    // Plain words when not usable: "no TrackType", "track type 3 is not
    // video, audio or subtitles", "no TrackNumber", "no CodecID", "no Video
    // element", "unsupported codec \"V_REAL/RV40\"", "MLP has no DirectShow
    // media type", "AVC configuration record is broken", "CodecPrivate too
    // large", "the track is encrypted", "bzlib compression is not
    // supported", "the CodecPrivate cannot be decompressed", ...; empty when usable.
    std::string Reason;
};
