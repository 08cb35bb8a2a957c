// Opens a Matroska file and prints its tracks as the demultiplexer reads them.

#include <cstdio>
#include <string>

#include "FileInputStream.h"
#include "MKVDemux.h"

namespace {

// A kind without a case prints as unknown, so the track is still listed.
const char* KindName(int32_t kind) {
    switch (kind) {
    case MKV_TRACK_VIDEO: return "video";
    case MKV_TRACK_AUDIO: return "audio";
    case MKV_TRACK_SUBTITLE: return "subtitle";
    default: return "unknown";
    }
}

const char* CodecName(int32_t codec) {
    switch (codec) {
    case MKV_CODEC_MPEG1: return "MPEG-1 video";
    case MKV_CODEC_MPEG2: return "MPEG-2 video";
    case MKV_CODEC_MPEG4_ASP: return "MPEG-4 ASP";
    case MKV_CODEC_AVC: return "AVC";
    case MKV_CODEC_MPEG_AUDIO: return "MPEG audio";
    case MKV_CODEC_AC3: return "AC-3";
    case MKV_CODEC_DTS: return "DTS";
    case MKV_CODEC_AAC: return "AAC";
    case MKV_CODEC_VFW: return "VFW";
    case MKV_CODEC_VORBIS: return "Vorbis";
    case MKV_CODEC_TEXT_ASCII: return "text (ASCII)";
    case MKV_CODEC_TEXT_UTF8: return "text (UTF-8)";
    case MKV_CODEC_TEXT_SSA: return "SSA";
    case MKV_CODEC_TEXT_ASS: return "ASS";
    case MKV_CODEC_TEXT_USF: return "USF";
    default: return "unknown";
    }
}

// Stops at the first null or after four characters, so a field filled to its end without a null is
// not read past that. "eng" and its null give three characters.
std::string Language(const char* language) { return std::string(language, strnlen(language, 4)); }

}  // namespace

// Exits with 2 for a wrong argument count, 1 when the file cannot be opened or the demultiplexer
// turns it down, and 0 once the tracks are listed.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.mkv\n", argv[0]);
        return 2;
    }
    QuorMP::FileInputStream stream(argv[1]);
    if (!stream.IsOpen()) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
        return 1;
    }
    MKVDemux demux;
    TrackList tracks;
    int64_t firstCluster = -1;
    const bool opened = demux.Open(&stream, &tracks, &firstCluster);
    if (!opened) {
        std::fprintf(stderr, "%s: %s is not a Matroska file this splitter can play\n", argv[0], argv[1]);
        // The list is emptied on this exit as well, since a failed Open may have added tracks
        // before it gave up.
        tracks.DeleteAll();
        return 1;
    }
    // The duration is in nanoseconds: 90,500,000,000 prints as 90.500 s.
    std::printf("duration %.3f s, first cluster at byte %lld, %s\n", demux.GetDuration() / 1e9,
                static_cast<long long>(firstCluster), demux.HasCues() ? "cue index" : "no cue index");
    for (int32_t index = 0; index < tracks.Count; ++index) {
        const TrackInfo& track = *tracks.ItemAt(index);
        // The number printed is the track's own from the file, not its place in the list.
        std::printf("track %d: %s, %s%s", track.TrackNumber, KindName(track.Kind), CodecName(track.Codec),
                    track.IsDefault ? ", default" : "");
        if (track.Kind == MKV_TRACK_VIDEO) {
            // DefaultDuration is nanoseconds per frame: 40,000,000 gives 25.000 fps. Without one
            // the rate prints as 0.000, which avoids a division by zero.
            std::printf(", %dx%d, %.3f fps", track.Video.Width, track.Video.Height,
                        track.Video.DefaultDuration > 0 ? 1e9 / track.Video.DefaultDuration : 0.0);
        } else if (track.Kind == MKV_TRACK_AUDIO) {
            std::printf(", %d ch, %d Hz", track.Audio.Channels, track.Audio.SamplingRate);
            if (track.Audio.Language[0] != 0) std::printf(", %s", Language(track.Audio.Language).c_str());
        } else if (track.Subtitle.Language[0] != 0) {
            // Each kind other than video and audio comes here, an unknown one included, and has
            // its language read from the subtitle fields.
            std::printf(", %s", Language(track.Subtitle.Language).c_str());
        }
        std::printf("\n");
    }
    tracks.DeleteAll();
    return 0;
}
