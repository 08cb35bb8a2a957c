#pragma once
// The files scripts/make-test-files.sh writes into the build tree, each with
// what it is there to cover, and the helpers the tests that read them share.
// The list is fixed here because the tests are enumerated before the files
// exist; the manifest the script writes must list exactly these.

#include <cctype>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace QuorTest {

struct RealMediaFile {
    const char* Name;
    const char* Muxer;
    bool HasCues;
    bool Truncated;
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
    // Chapters, a title and global tags.
    {"chapters_mkvmerge.mkv", "mkvmerge", true, false},
    {"chapters_ffmpeg.mkv", "ffmpeg", true, false},
    // For the system's decoders: MPEG audio layers 2 and 3, stereo and mono; Cinepak and MS Video 1.
    {"decode_mp2_stereo.mkv", "mkvmerge", true, false},
    {"decode_mp2_mono.mkv", "ffmpeg", true, false},
    {"decode_mp3_stereo.mkv", "mkvmerge", true, false},
    {"decode_mp3_mono.mkv", "ffmpeg", true, false},
    {"decode_cinepak.mkv", "mkvmerge", true, false},
    {"decode_msvideo1.mkv", "ffmpeg", true, false},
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
