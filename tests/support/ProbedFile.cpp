#include "ProbedFile.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "RealMediaFiles.h"

namespace QuorTest {

namespace {

constexpr int64_t kNanosecondsPerUnit = 100;
constexpr int64_t kUnitsPerSecond = 10000000;
// An AAC frame holds 1024 samples: its duration in 100 ns units is this over
// the sampling rate, as a whole number.
constexpr int64_t kAacFrameUnitsTimesRate = 1024 * kUnitsPerSecond;

// mkvinfo's "HH:MM:SS.nnnnnnnnn" as nanoseconds.
int64_t Nanoseconds(const std::string& text) {
    unsigned hours = 0, minutes = 0, seconds = 0;
    unsigned long long fraction = 0;
    // The fraction is read as a whole number, so it must have nine digits: "00:00:01.500000000"
    // gives 1500000000. Text of another shape gives -1.
    if (std::sscanf(text.c_str(), "%u:%u:%u.%llu", &hours, &minutes, &seconds, &fraction) != 4) return -1;
    return ((static_cast<int64_t>(hours) * 60 + minutes) * 60 + seconds) * 1000000000 + static_cast<int64_t>(fraction);
}

// The position mkvinfo -v -v writes at the end of every element's line.
int64_t PositionOf(const std::string& line) {
    // Searches from the end, since a name or title earlier in the line may itself contain " at ".
    const size_t at = line.rfind(" at ");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + 4));
}

// The splitter's choice in each file, by ffprobe's stream index (-1: no such
// pin): the last track of each kind flagged default, else the first.
const struct {
    const char* File;
    // The same numbers index TrackList, so ffprobe's streams and mkvmerge's tracks must come in
    // the same order.
    int Video, Audio, Subtitle;
} kChosenStreams[] = {
    {"mpeg1_mp2_subtitles.mkv", 0, 1, 2},
    {"mpeg2_ac3_dts_nocues.mkv", 0, 1, -1},
    {"avc_aac_two_of_each.mkv", 0, 1, 3},
    {"ffmpeg_avc_aac_file.mkv", 0, 1, 4},
    {"vfw_vorbis_flac.mkv", 0, 1, -1},
    {"ffmpeg_pcm_big_endian.mkv", -1, 0, -1},
    {"ffmpeg_pipe.mkv", 0, 2, 4},
    {"ffmpeg_hevc_opus.mkv", 0, 1, -1},
    {"hevc10_flac.mkv", 0, 1, -1},
    {"ffmpeg_av1_eac3.mkv", 0, 1, -1},
    {"vp9_opus.mkv", 0, 1, -1},
    {"ffmpeg_vp8_pcm.mkv", 0, 1, -1},
    {"pcm24_6ch.mkv", -1, 0, -1},
    {"ffmpeg_pcm_float.mkv", -1, 0, -1},
    {"avc_aac_two_of_each_zlib.mkv", 0, 1, 3},
    {"chapters_mkvmerge.mkv", 0, 1, -1},
    {"chapters_ffmpeg.mkv", 0, 1, -1},
    {"decode_mp2_stereo.mkv", -1, 0, -1},
    {"decode_mp2_mono.mkv", -1, 0, -1},
    {"decode_mp2_mono_mkvmerge.mkv", -1, 0, -1},
    {"decode_mp3_stereo.mkv", -1, 0, -1},
    {"decode_mp3_mono.mkv", -1, 0, -1},
    {"decode_mp3_mono_mkvmerge.mkv", -1, 0, -1},
    {"decode_cinepak.mkv", 0, -1, -1},
    {"decode_msvideo1.mkv", 0, -1, -1},
    {"decode_adpcm_ms.mkv", -1, 0, -1},
    {"decode_adpcm_ima.mkv", -1, 0, -1},
    {"decode_mpeg1_mp2.mkv", 0, 1, -1},
    {"ffmpeg_theora_alac.mkv", 0, 1, -1},
    {"ffmpeg_mjpeg_truehd_webvtt.mkv", 0, 1, 2},
    {"ffmpeg_msmpeg4v3_wma_vobsub.mkv", 0, 1, 2},
    {"bitmap_subtitles.mkv", 0, -1, 1},
    {"bitmap_subtitles_zlib.mkv", 0, -1, 1},
};

// File offsets with End exclusive; DurationNs stays 0 for a block that states no duration.
struct Block {
    int64_t Start = 0;
    int64_t End = 0;
    int64_t DurationNs = 0;
};

}  // namespace

ProbedFile::ProbedFile(const std::string& path) {
    const std::string stem = path.substr(0, path.rfind('.'));
    FileName = path.substr(path.rfind('/') + 1);
    const nlohmann::json mkvmerge = ReadJsonFile(stem + ".mkvmerge.json");
    const nlohmann::json probe = ReadJsonFile(stem + ".packets.json");
    const std::string elements = ReadTextFile(stem + ".elements.txt");
    if (mkvmerge.is_discarded() || probe.is_discarded() || elements.empty()) {
        Failure = "no references for " + path + " (make_test_files fixture)";
        return;
    }
    Length = static_cast<int64_t>(ReadTextFile(stem + ".mkv").size());
    const auto& container = mkvmerge["container"]["properties"];
    if (container.contains("duration")) DurationUnits = container["duration"].get<int64_t>() / kNanosecondsPerUnit;
    for (const auto& entry : mkvmerge["tracks"]) {
        Track track;
        const auto& properties = entry["properties"];
        track.Number = properties["number"].get<int64_t>();
        const std::string type = entry["type"].get<std::string>();
        track.TrackKind = type == "video" ? Kind::Video : type == "audio" ? Kind::Audio
                          : type == "subtitles"                         ? Kind::Subtitle
                                                                        : Kind::Other;
        track.CodecId = properties.value("codec_id", "");
        track.SamplingRate = properties.value("audio_sampling_frequency", int64_t{0});
        track.CodecPrivate = properties.value("codec_private_data", "");
        track.DefaultDurationNs = properties.value("default_duration", int64_t{0});
        track.Channels = properties.value("audio_channels", int64_t{0});
        track.BitsPerSample = properties.value("audio_bits_per_sample", int64_t{0});
        TrackList.push_back(track);
    }

    // The element tree: the Segment's data starts where its first child is;
    // every element one or two levels below the Segment ends the block before it.
    std::vector<Block> blocks;
    std::vector<int64_t> boundaries;
    bool inSegment = false;
    bool dataStartSeen = false;
    int64_t firstClusterNs = -1;
    int64_t cueTimeNs = -1;
    int64_t cueTrack = -1;
    std::istringstream lines(elements);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("+ Segment", 0) == 0) {
            inSegment = true;
            continue;
        }
        if (!inSegment) continue;
        const bool topLevel = line.rfind("|+ ", 0) == 0;
        const bool clusterChild = line.rfind("| + ", 0) == 0;
        if (topLevel || clusterChild) {
            const int64_t position = PositionOf(line);
            boundaries.push_back(position);
            if (topLevel && !dataStartSeen) {
                DataStart = position;
                dataStartSeen = true;
            }
        }
        if (line.rfind("|+ Cluster at ", 0) == 0) {
            Clusters.push_back(PositionOf(line));
            ClusterTimes.push_back(-1);
        } else if (line.rfind("| + Timestamp scale: ", 0) == 0) {
            Scale = std::stoll(line.substr(21));
        } else if (line.rfind("| + Cluster timestamp: ", 0) == 0) {
            const int64_t clusterNs = Nanoseconds(line.substr(23));
            if (firstClusterNs < 0) firstClusterNs = clusterNs;
            if (!ClusterTimes.empty() && ClusterTimes.back() < 0) ClusterTimes.back() = clusterNs / kNanosecondsPerUnit;
        } else if (line.rfind("| + Simple block", 0) == 0 || line.rfind("| + Block group at ", 0) == 0) {
            Block block;
            block.Start = PositionOf(line);
            blocks.push_back(block);
        } else if (line.rfind("|  + Block duration: ", 0) == 0 && !blocks.empty()) {
            blocks.back().DurationNs = Nanoseconds(line.substr(21));
        } else if (line.rfind("|  + Cue time: ", 0) == 0) {
            cueTimeNs = Nanoseconds(line.substr(15));
        } else if (line.rfind("|   + Cue track: ", 0) == 0) {
            cueTrack = std::stoll(line.substr(17));
        } else if (line.rfind("|   + Cue cluster position: ", 0) == 0) {
            Cues.push_back({cueTimeNs / kNanosecondsPerUnit, cueTrack, std::stoll(line.substr(28))});
        }
    }
    std::sort(boundaries.begin(), boundaries.end());
    for (Block& block : blocks) {
        const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), block.Start);
        block.End = next != boundaries.end() ? *next : Length;
    }
    if (blocks.empty() || Clusters.empty() || firstClusterNs < 0 || Scale < kNanosecondsPerUnit) {
        Failure = "no Clusters or blocks in " + stem + ".elements.txt";
        return;
    }
    FirstCluster = firstClusterNs / kNanosecondsPerUnit;

    // ffprobe's packets: a packet lies inside its block, and the packets of a
    // stream after the first of one block are the later frames of a lace.
    // ffprobe keeps each stream's order, but a stream it parses (AC-3) may
    // come out a frame late: the blocks' positions give the file's order.
    std::map<size_t, int64_t> lastBlockStart;
    for (const auto& packet : probe["packets"]) {
        Frame frame;
        frame.Stream = packet["stream_index"].get<size_t>();
        const int64_t position = std::stoll(packet["pos"].get<std::string>());
        auto block = std::upper_bound(blocks.begin(), blocks.end(), position,
                                      [](int64_t value, const Block& candidate) { return value < candidate.Start; });
        if (block == blocks.begin() || position >= (block - 1)->End) {
            Failure = "packet at " + std::to_string(position) + " lies in no block";
            return;
        }
        --block;
        frame.BlockStart = block->Start;
        frame.BlockEnd = block->End;
        const auto last = lastBlockStart.find(frame.Stream);
        frame.FirstOfBlock = last == lastBlockStart.end() || last->second != block->Start;
        lastBlockStart[frame.Stream] = block->Start;
        frame.Duration = block->DurationNs / kNanosecondsPerUnit;
        frame.Keyframe = packet.value("flags", "").find('K') != std::string::npos;
        frame.Size = std::stoi(packet["size"].get<std::string>());
        frame.PayloadMd5 = packet.value("data_hash", "");
        if (frame.PayloadMd5.rfind("MD5:", 0) == 0) frame.PayloadMd5 = frame.PayloadMd5.substr(4);
        if (frame.Stream >= probe["streams"].size() || frame.Stream >= TrackList.size()) {
            Failure = "a packet of an unknown stream";
            return;
        }
        // pts counts in the stream's time base, a fraction of a second.
        unsigned long long numerator = 0, denominator = 0;
        const std::string timeBase = probe["streams"][frame.Stream].value("time_base", "");
        if (std::sscanf(timeBase.c_str(), "%llu/%llu", &numerator, &denominator) != 2 || denominator == 0 ||
            !packet.contains("pts")) {
            Failure = "a packet without a time";
            return;
        }
        const __int128 pts = packet["pts"].get<int64_t>();
        const int64_t sinceSegment = static_cast<int64_t>(pts * numerator * kUnitsPerSecond / denominator);
        frame.Time = sinceSegment - FirstCluster;
        FrameList.push_back(frame);
    }
    std::stable_sort(FrameList.begin(), FrameList.end(),
                     [](const Frame& left, const Frame& right) { return left.BlockStart < right.BlockStart; });
    // The Segment's Duration counts from the Segment's start; the duration a
    // player sees, as the samples, from the first Cluster's timestamp.
    if (DurationUnits > FirstCluster) DurationUnits -= FirstCluster;
}

// Pairs each Cluster with the time of the first keyframe block of the given track in it, or -1
// when it has none. The argument is the Matroska track number, not the stream index.
std::vector<ProbedFile::IndexedCluster> ProbedFile::ClusterIndex(int64_t trackNumber) const {
    // The index ends before a Cluster without a timestamp.
    std::vector<IndexedCluster> index;
    for (size_t cluster = 0; cluster < Clusters.size() && ClusterTimes[cluster] >= 0; ++cluster) {
        index.push_back({Clusters[cluster], ClusterTimes[cluster], -1});
    }
    for (const Frame& frame : FrameList) {
        if (!frame.FirstOfBlock || !frame.Keyframe || TrackList[frame.Stream].Number != trackNumber) continue;
        const auto after = std::upper_bound(Clusters.begin(), Clusters.end(), frame.BlockStart);
        if (after == Clusters.begin()) continue;
        // The last Cluster that starts at or before the block is the one holding it.
        const size_t at = static_cast<size_t>(after - Clusters.begin()) - 1;
        // Frames are in file order, so the later ones lie beyond the index as well.
        if (at >= index.size()) break;
        IndexedCluster& cluster = index[at];
        // A block before its Cluster's timestamp counts from 0.
        if (cluster.KeyframeTime < 0) cluster.KeyframeTime = std::max<int64_t>(0, frame.Time + FirstCluster);
    }
    return index;
}

int64_t ProbedFile::EndOfLastCluster() const {
    const std::vector<IndexedCluster> index = ClusterIndex(-1);
    if (index.empty()) return 0;
    const int64_t unitsPerTick = Scale / kNanosecondsPerUnit;
    const auto next = std::upper_bound(Clusters.begin(), Clusters.end(), index.back().Position);
    const int64_t lastEnd = next != Clusters.end() ? *next : Length;
    int64_t end = index.back().Time;
    for (const Frame& frame : FrameList) {
        if (!frame.FirstOfBlock || frame.BlockStart < index.back().Position || frame.BlockStart >= lastEnd) continue;
        const Track& track = TrackList[frame.Stream];
        const int64_t defaultTicks = track.TrackKind == Kind::Video ? track.DefaultDurationNs / Scale : 0;
        const int64_t duration = frame.Duration > 0 ? frame.Duration : defaultTicks * unitsPerTick;
        end = std::max(end, std::max<int64_t>(0, frame.Time + FirstCluster) + duration);
    }
    return std::max<int64_t>(0, end - FirstCluster);
}

int ProbedFile::StreamOfKind(Kind kind, int32_t index) const {
    int32_t seen = 0;
    for (size_t stream = 0; stream < TrackList.size(); ++stream) {
        // The count goes up only when the kind matches. With video, audio, audio, the audio index
        // 1 passes over stream 1 and returns 2.
        if (TrackList[stream].TrackKind == kind && seen++ == index) return static_cast<int>(stream);
    }
    return -1;
}

// A negative index keeps the table's choice. An index past the last track of its kind leaves that
// pin out, and a file missing from the table gets no pins.
std::map<std::string, size_t> ProbedFile::ChosenPins(int32_t audioIndex, int32_t subtitleIndex) const {
    std::map<std::string, size_t> pins;
    for (const auto& row : kChosenStreams) {
        if (FileName != row.File) continue;
        const int audio = audioIndex >= 0 ? StreamOfKind(Kind::Audio, audioIndex) : row.Audio;
        const int subtitle = subtitleIndex >= 0 ? StreamOfKind(Kind::Subtitle, subtitleIndex) : row.Subtitle;
        // Deliver compares these pin names to tell video and subtitles apart, so both places must
        // use the same text.
        if (row.Video >= 0) pins["Video"] = static_cast<size_t>(row.Video);
        if (audio >= 0) pins["Audio"] = static_cast<size_t>(audio);
        if (subtitle >= 0) pins["~Subtitle"] = static_cast<size_t>(subtitle);
    }
    return pins;
}

ProbedSegment ProbedFile::FromTheStart() const {
    ProbedSegment segment;
    segment.EndAt = Length;
    // Without a known duration the segment keeps its default stop time.
    if (DurationUnits > 0) segment.StopTime = DurationUnits;
    segment.KeyframeFirst = Cues.empty();
    return segment;
}

namespace {

// Audio whose decoder needs the packets before the segment start to begin
// right: those go out as preroll; other audio starts at its first frame
// that does not begin before the start.
bool PrimesDecoder(const std::string& codecId) {
    return codecId.rfind("A_AAC", 0) == 0 || codecId == "A_OPUS" || codecId == "A_VORBIS";
}

// How long a frame of the track lasts (100 ns), by the codec's fixed frame
// sizes; 0 where that is unknown.
int64_t FrameUnits(const ProbedFile::Track& track, int64_t size) {
    constexpr int64_t kUnitsPerSecond = 10000000;
    constexpr int64_t kMpeg1LowestRate = 32000;
    if (track.SamplingRate <= 0) return 0;
    int64_t samples = 0;
    if (track.CodecId == "A_MPEG/L1") samples = 384;
    if (track.CodecId == "A_MPEG/L2") samples = 1152;
    if (track.CodecId == "A_MPEG/L3") samples = track.SamplingRate < kMpeg1LowestRate ? 576 : 1152;
    if (track.CodecId == "A_AC3" || track.CodecId == "A_EAC3") samples = 1536;
    if (track.CodecId.rfind("A_PCM/", 0) == 0 && track.Channels > 0 && track.BitsPerSample >= 8)
        samples = size / (track.Channels * (track.BitsPerSample / 8));
    return samples * kUnitsPerSecond / track.SamplingRate;
}

}  // namespace

std::map<std::string, std::vector<ProbedSample>> ProbedFile::Deliver(const std::map<std::string, size_t>& pins,
                                                                     const ProbedSegment& segment) const {
    std::map<std::string, std::vector<ProbedSample>> delivered;
    std::map<size_t, std::string> pinOfStream;
    for (const auto& [pin, stream] : pins) {
        delivered[pin];
        pinOfStream[stream] = pin;
    }
    // Reading finds the first Cluster at or after where it resumes.
    const auto cluster = std::lower_bound(Clusters.begin(), Clusters.end(), segment.ResumeAt);
    if (cluster == Clusters.end()) return delivered;
    const int64_t firstRead = *cluster;
    bool videoStarted = false;  // cleared by the flush of every seek
    bool timeBaseSet = !segment.TimeBaseFromFirst;
    int64_t timeBase = segment.TimeBase;
    bool blockDelivered = false;
    int64_t previousTime = 0;
    // Within a lace of audio that begins before the start: the next frame's start.
    bool earlyLace = false;
    int64_t nextStart = 0;
    for (const Frame& frame : FrameList) {
        // A block the end of reading cuts is not read, nor anything after it.
        if (frame.BlockStart < firstRead) continue;
        if (frame.BlockEnd > segment.EndAt) break;
        const auto pin = pinOfStream.find(frame.Stream);
        if (pin == pinOfStream.end()) continue;
        const bool video = pin->second == "Video";
        const bool subtitle = pin->second == "~Subtitle";
        const Track& track = TrackList[frame.Stream];
        ProbedSample sample;
        sample.Size = frame.Size;
        sample.PayloadMd5 = frame.PayloadMd5;
        const bool primes = PrimesDecoder(track.CodecId);
        if (frame.FirstOfBlock) {
            blockDelivered = false;
            earlyLace = false;
            // Video starts at a keyframe; without cues nothing starts before it.
            if (video && !videoStarted && !frame.Keyframe) continue;
            if (video) videoStarted = true;
            if (segment.KeyframeFirst && !videoStarted) continue;
            // A block before the first Cluster's timestamp goes out with its
            // negative time when it is audio; video and subtitles leave it out.
            if (frame.Time < 0 && (video || subtitle)) continue;
            if (frame.Time > segment.StopTime || (video && frame.Time < segment.StartGate)) continue;
            if (!timeBaseSet) {
                // Only the first Cluster holds times below zero: a base there is zero.
                timeBase = std::max<int64_t>(frame.Time, 0);
                timeBaseSet = true;
            }
            const int64_t start = frame.Time - timeBase;
            if (subtitle && start < 0) continue;
            if (!video && !subtitle && !primes && start < 0) {
                const int64_t length = FrameUnits(track, frame.Size);
                earlyLace = length > 0;
                nextStart = start + length;
                continue;
            }
            sample.HasTime = true;
            sample.Start = start;
            sample.Stop = frame.Duration > 0 ? start + frame.Duration : start + 1;
            sample.SyncPoint = frame.Keyframe;
            blockDelivered = true;
        } else if (earlyLace) {
            // Timed one after another until one does not begin before the start.
            if (nextStart < 0) {
                const int64_t length = FrameUnits(track, frame.Size);
                earlyLace = length > 0;
                nextStart += length;
                continue;
            }
            earlyLace = false;
            sample.HasTime = true;
            sample.Start = nextStart;
            sample.Stop = nextStart + 1;
            blockDelivered = true;
        } else {
            // The later frames of a lace go where its first went; AAC's carry
            // the time of the one before plus one AAC frame, others none.
            if (!blockDelivered) continue;
            if (track.CodecId.rfind("A_AAC", 0) == 0 && track.SamplingRate > 0) {
                sample.HasTime = true;
                sample.Start = previousTime + kAacFrameUnitsTimesRate / track.SamplingRate;
                sample.Stop = sample.Start + 1;
            }
        }
        sample.Preroll = sample.HasTime && sample.Start < 0;
        if (sample.HasTime) previousTime = sample.Start;
        delivered[pin->second].push_back(sample);
    }
    return delivered;
}

}  // namespace QuorTest
