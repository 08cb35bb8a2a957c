#pragma once
// The files scripts/make-test-files.sh writes into the build tree, each with
// what it is there to cover, and the helpers the tests that read them share.
// The list is fixed here because the tests are enumerated before the files
// exist; the manifest the script writes must list exactly these.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace QuorTest {

struct RealMediaFile {
    const char* Name;
    const char* Muxer;
    bool HasCues;
    bool Truncated;
    // A compressed copy: the file of the same tracks stored plainly, which
    // must deliver what the copy delivers; null for every other file.
    const char* CopyOf = nullptr;
};

inline constexpr RealMediaFile kRealMediaFiles[] = {
    {"mpeg1_mp2_subtitles.mkv", "mkvmerge", true, false},
    {"mpeg2_ac3_dts_nocues.mkv", "mkvmerge", false, false},
    {"mpeg4asp_mp3.mkv", "mkvmerge", true, false},
    {"avc_aac_two_of_each.mkv", "mkvmerge", true, false},
    {"vfw_vorbis_flac.mkv", "mkvmerge", true, false},
    {"audio_lacing_xiph.mkv", "mkvmerge", true, false},
    {"audio_lacing_ebml.mkv", "mkvmerge", true, false},
    {"blockgroups_unlaced.mkv", "mkvmerge", true, false},
    {"ffmpeg_avc_aac_file.mkv", "ffmpeg", true, false},
    {"ffmpeg_pipe.mkv", "ffmpeg", false, false},
    {"ffmpeg_pipe_truncated.mkv", "ffmpeg", false, true},
    {"ffmpeg_hevc_opus.mkv", "ffmpeg", true, false},
    {"hevc10_flac.mkv", "mkvmerge", true, false},
    {"ffmpeg_av1_eac3.mkv", "ffmpeg", true, false},
    {"vp9_opus.mkv", "mkvmerge", true, false},
    {"ffmpeg_vp8_pcm.mkv", "ffmpeg", true, false},
    {"ffmpeg_pcm_big_endian.mkv", "ffmpeg", true, false},
    {"pcm24_6ch.mkv", "mkvmerge", true, false},
    {"ffmpeg_pcm_float.mkv", "ffmpeg", true, false},
    {"avc_aac_two_of_each_zlib.mkv", "mkvmerge", true, false, "avc_aac_two_of_each.mkv"},
    // Chapters, a title and global tags.
    {"chapters_mkvmerge.mkv", "mkvmerge", true, false},
    {"chapters_ffmpeg.mkv", "ffmpeg", true, false},
    // For the system's decoders: MPEG audio layers 2 and 3, stereo and mono; Cinepak and MS Video 1.
    {"decode_mp2_stereo.mkv", "mkvmerge", true, false},
    {"decode_mp2_mono.mkv", "ffmpeg", true, false},
    {"decode_mp2_mono_mkvmerge.mkv", "mkvmerge", true, false},
    {"decode_mp3_stereo.mkv", "mkvmerge", true, false},
    {"decode_mp3_mono.mkv", "ffmpeg", true, false},
    {"decode_mp3_mono_mkvmerge.mkv", "mkvmerge", true, false},
    {"decode_cinepak.mkv", "mkvmerge", true, false},
    {"decode_msvideo1.mkv", "ffmpeg", true, false},
    // The codecs Windows' own Matroska source plays: MS ADPCM and IMA ADPCM (also for the
    // system's decoders), Theora, ALAC, MJPEG, TrueHD, WebVTT as ffmpeg and mkvmerge store
    // it, MS-MPEG4 v3, WMA, VobSub as both store it, PGS.
    {"decode_adpcm_ms.mkv", "ffmpeg", true, false},
    {"decode_adpcm_ima.mkv", "ffmpeg", true, false},
    // ffmpeg's MPEG-1 video and MP2, its first audio frame before the first Cluster.
    {"decode_mpeg1_mp2.mkv", "ffmpeg", true, false},
    {"ffmpeg_theora_alac.mkv", "ffmpeg", true, false},
    {"ffmpeg_mjpeg_truehd_webvtt.mkv", "ffmpeg", true, false},
    {"ffmpeg_msmpeg4v3_wma_vobsub.mkv", "ffmpeg", true, false},
    {"bitmap_subtitles.mkv", "mkvmerge", true, false},
    {"bitmap_subtitles_zlib.mkv", "mkvmerge", true, false, "bitmap_subtitles.mkv"},
    // What renderers need: mkvmerge's colour, cropping and field-order options, HDR10 from
    // ffmpeg and its copy with mkvmerge's mastering metadata, and attached fonts.
    {"picture_colour_bt709.mkv", "mkvmerge", true, false},
    {"picture_cropped_tff.mkv", "mkvmerge", true, false},
    {"picture_bff.mkv", "mkvmerge", true, false},
    {"picture_hdr10.mkv", "ffmpeg", true, false},
    {"picture_hdr10_mkvmerge.mkv", "mkvmerge", true, false},
    {"attached_fonts.mkv", "mkvmerge", true, false},
};

inline std::string ReadTextFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A discarded value (is_discarded()) when the file is missing or not JSON.
inline nlohmann::json ReadJsonFile(const std::string& path) {
    return nlohmann::json::parse(ReadTextFile(path), nullptr, /*allow_exceptions=*/false);
}

// The bytes of mkvmerge -J's hexadecimal codec_private_data.
inline std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(index, 2), nullptr, 16)));
    }
    return bytes;
}

// The NAL units of an HEVCDecoderConfigurationRecord's arrays, each with its
// 2-byte length, as read here from the record's layout: 22 bytes of fields,
// the array count, then per array a type byte and a 2-byte count of
// length-prefixed units. Empty when a unit runs past the record or bytes
// follow the last array.
inline std::vector<uint8_t> HevcNalUnits(const std::vector<uint8_t>& record) {
    constexpr size_t kArrayCountOffset = 22;
    constexpr size_t kArrayHeadSize = 3;
    constexpr size_t kUnitLengthSize = 2;
    if (record.size() <= kArrayCountOffset) return {};
    std::vector<uint8_t> units;
    size_t offset = kArrayCountOffset + 1;
    for (int array = 0; array < record[kArrayCountOffset]; ++array) {
        if (record.size() - offset < kArrayHeadSize) return {};
        const int count = record[offset + 1] << 8 | record[offset + 2];
        offset += kArrayHeadSize;
        for (int unit = 0; unit < count; ++unit) {
            if (record.size() - offset < kUnitLengthSize) return {};
            const size_t length = static_cast<size_t>(record[offset] << 8 | record[offset + 1]);
            if (record.size() - offset - kUnitLengthSize < length) return {};
            const auto begin = record.begin() + static_cast<std::ptrdiff_t>(offset);
            units.insert(units.end(), begin, begin + static_cast<std::ptrdiff_t>(kUnitLengthSize + length));
            offset += kUnitLengthSize + length;
        }
    }
    if (offset != record.size()) return {};
    return units;
}

// How GoogleTest shows a parameter: by its file name.
inline void PrintTo(const RealMediaFile& file, std::ostream* stream) { *stream << file.Name; }

// A test name from a file name: its stem with every other character as '_'.
inline std::string TestNameOf(const RealMediaFile& file) {
    std::string name = file.Name;
    name = name.substr(0, name.rfind('.'));
    for (char& character : name) {
        if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
    }
    return name;
}

}  // namespace QuorTest
