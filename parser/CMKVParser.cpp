#include "CMKVParser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "AudioFrameLength.h"
#include "MediaTypeBuilders.h"

namespace {

// Output buffers per stream: large AVC and VFW pictures (both sides beyond
// 720 x 576) get the largest buffers; Vorbis packets are small and many.
constexpr int32_t kStandardPictureWidth = 720;
constexpr int32_t kStandardPictureHeight = 576;
constexpr int32_t kLargePictureBufferSize = 1024000;
constexpr int32_t kPictureBufferSize = 512000;
constexpr int32_t kPictureBufferCount = 60;
constexpr int32_t kOtherVideoBufferSize = 65536;
constexpr int32_t kOtherVideoBufferCount = 100;
constexpr int32_t kVorbisBufferSize = 4096;
constexpr int32_t kVorbisBufferCount = 300;
constexpr int32_t kAudioBufferSize = 65536;
constexpr int32_t kAudioBufferCount = 50;
constexpr int32_t kSubtitleBufferSize = 4096;
constexpr int32_t kSubtitleBufferCount = 10;
// A bitmap subtitle (a PGS display set, a VobSub packet) can be hundreds of
// KB; a larger one is split across buffers as a picture is.
constexpr int32_t kBitmapSubtitleBufferSize = 512000;

constexpr uint64_t kNanosecondsPerUnit = 100;
// The frames delivered carry 4-byte NAL lengths.
constexpr int32_t kDeliveredNalLengthSize = 4;
// 1024 samples per AAC frame, in 100 ns units per second.
constexpr int64_t kAacFrameUnitsTimesRate = 1024LL * 10000000LL;
constexpr int32_t kBitsPerByte = 8;

// The codecs whose pictures get the large buffers.
bool UsesPictureBuffers(int32_t codec) {
    switch (codec) {
    case MKV_CODEC_AVC:
    case MKV_CODEC_VFW:
    case MKV_CODEC_HEVC:
    case MKV_CODEC_AV1:
    case MKV_CODEC_VP9:
    case MKV_CODEC_VP8:
    case MKV_CODEC_THEORA:
    case MKV_CODEC_MJPEG:
    case MKV_CODEC_MSMPEG4V3:
        return true;
    default:
        return false;
    }
}

bool IsBitmapSubtitle(int32_t codec) { return codec == MKV_CODEC_PGS || codec == MKV_CODEC_VOBSUB; }

// A WebM WebVTT block (D_WEBVTT/SUBTITLES) holds the cue identifier line,
// the cue settings line, then the cue text: the offset of the text, or 0
// when the block lacks the two lines (it then goes out whole).
int32_t WebMCueTextOffset(const uint8_t* data, int32_t size) {
    int32_t lineEnds = 0;
    for (int32_t offset = 0; offset < size; ++offset) {
        if (data[offset] == '\n' && ++lineEnds == 2) return offset + 1;
    }
    return 0;
}

// How long an Opus packet lasts, in 100 ns units, from its TOC byte (the
// frame size of its configuration, the frame count of its code); 0 when the
// packet is too short to say.
REFERENCE_TIME OpusPacketDuration(const uint8_t* packet, int32_t size) {
    // Frame sizes in 48 kHz samples: SILK configurations 0-11 (10, 20, 40,
    // 60 ms), hybrid 12-15 (10, 20 ms), CELT 16-31 (2.5, 5, 10, 20 ms).
    constexpr int32_t kSilkSamples[] = {480, 960, 1920, 2880};
    constexpr int32_t kHybridSamples[] = {480, 960};
    constexpr int32_t kCeltSamples[] = {120, 240, 480, 960};
    constexpr int32_t kSilkConfigurations = 12, kHybridConfigurations = 16;
    constexpr int kConfigurationShift = 3;
    constexpr uint8_t kCodeMask = 0x03, kArbitraryCode = 3, kFrameCountMask = 0x3F;
    constexpr int64_t kUnitsPerSecond = 10000000, kOpusRate = 48000;
    if (packet == nullptr || size < 1) return 0;
    const int32_t configuration = packet[0] >> kConfigurationShift;
    const int32_t frameSamples = configuration < kSilkConfigurations    ? kSilkSamples[configuration % 4]
                                 : configuration < kHybridConfigurations ? kHybridSamples[configuration % 2]
                                                                         : kCeltSamples[configuration % 4];
    const uint8_t code = packet[0] & kCodeMask;
    int32_t frames = code == 0 ? 1 : 2;
    if (code == kArbitraryCode) {
        if (size < 2) return 0;
        frames = packet[1] & kFrameCountMask;
    }
    return static_cast<int64_t>(frameSamples) * frames * kUnitsPerSecond / kOpusRate;
}

// The codecs whose frames carry NAL units behind big-endian length fields.
bool CarriesNalLengths(int32_t codec) { return codec == MKV_CODEC_AVC || codec == MKV_CODEC_HEVC; }

}  // namespace

int32_t CMKVParser::AacFrameDurationFor(const AudioTrackInfo& audio) {
    return static_cast<int32_t>(kAacFrameUnitsTimesRate / AacSamplingRate(&audio));
}

CMKVParser::CMKVParser(CParserNotify* notify, CFilterState* filter) : Notify(notify), Filter(filter) {}

CMKVParser::~CMKVParser() {
    AvcBuffer.reset();
    Demux.reset();
    FreeTrackRecords();
}

void CMKVParser::FreeTrackRecords() {
    if (TrackRecords == nullptr) return;
    TrackRecords->DeleteAll();
    delete TrackRecords;
    TrackRecords = nullptr;
}

HRESULT CMKVParser::Init(QuorMP::InputStream* stream) { return Init(stream, TrackPreferences()); }

HRESULT CMKVParser::Init(QuorMP::InputStream* stream, const TrackPreferences& preferences) {
    if (stream == nullptr) return E_INVALIDARG;
    FileLength = stream->GetLength();
    Index.reset();  // it reads the stream of the file before
    IndexDuration = 0;
    Demux.reset();
    Demux.reset(new (std::nothrow) MKVDemux);
    if (!Demux) return E_OUTOFMEMORY;
    // The input ring presents again what Parse leaves, up to this much: a
    // block that fits is parsed in place once a window holds it whole.
    Demux->SetWindowLimit(kInputWindowLimit);
    Demux->SetAcceptWebM(preferences.OpenWebM);
    FreeTrackRecords();
    TrackRecords = new (std::nothrow) TrackList;
    if (TrackRecords == nullptr) return E_OUTOFMEMORY;
    if (Demux->Open(stream, TrackRecords, &FirstClusterPos) != true) return VFW_E_TYPE_NOT_ACCEPTED;

    ChooseTracks(preferences);
    if (Choice.Video != nullptr) CreateVideoStream(Choice.Video);
    if (Choice.Audio != nullptr) CreateAudioStream(Choice.Audio);
    if (Choice.Subtitle != nullptr) CreateSubtitleStream(Choice.Subtitle, Choice.DeliverSubtitle);

    BaseTimecode = Demux->GetStartTimecode();
    FrameBase = BaseTimecode;
    // Without a duration nothing bounds the file until a seek sets a stop.
    // On the samples' timeline, as their times are.
    const uint64_t duration = static_cast<uint64_t>(GetDuration());
    EndStopTime = Demux->GetDuration() == 0 ? kUnlimitedStopTime
                                            : static_cast<REFERENCE_TIME>(duration / kNanosecondsPerUnit);
    StopTime = EndStopTime;
    HasCues = Demux->HasCues();
    CueTiming = HasCues;
    if (!HasCues) SetUpClusterIndex(stream);
    // The links of the default edition are looked for now: the duration a
    // player reads at once is the presentation's.
    AcceptLinkedWebM = preferences.OpenWebM;
    std::vector<ChapterRecord> chainMarks;
    Timeline composed = ComposeTimeline(Demux->GetMetadata().DefaultEdition, &chainMarks);
    {
        SpinLock::Guard lock(TimelineLock);
        BuildTimeline(Demux->GetMetadata().DefaultEdition, std::move(composed), std::move(chainMarks));
    }
    return HasVideo || HasAudio ? S_OK : E_FAIL;
}

void CMKVParser::ChooseTracks(const TrackPreferences& preferences) {
    for (int32_t index = 0; index < TrackRecords->Count; ++index) {
        switch (TrackRecords->ItemAt(index)->Kind) {
        case MKV_TRACK_VIDEO: HasVideo = TRUE; break;
        case MKV_TRACK_AUDIO: HasAudio = TRUE; break;
        case MKV_TRACK_SUBTITLE: HasSubtitle = TRUE; break;
        default: break;
        }
    }
    Choice = TrackChooser(*TrackRecords, Demux->GetMetadata(), preferences).Choose();
    AudioLanguagePreferences = preferences.AudioLanguages;
}

bool CMKVParser::HasStreamOfKind(int32_t kind) const {
    switch (kind) {
    case MKV_TRACK_VIDEO: return VideoStream != nullptr;
    case MKV_TRACK_AUDIO: return AudioStream != nullptr;
    case MKV_TRACK_SUBTITLE: return SubtitleStream != nullptr;
    default: return false;
    }
}

void CMKVParser::CreateVideoStream(TrackInfo* track) {
    const VideoTrackInfo& video = track->Video;
    int32_t bufferSize = kOtherVideoBufferSize;
    int32_t bufferCount = kOtherVideoBufferCount;
    if (UsesPictureBuffers(track->Codec)) {
        const bool large = video.Width > kStandardPictureWidth && video.Height > kStandardPictureHeight;
        bufferSize = large ? kLargePictureBufferSize : kPictureBufferSize;
        bufferCount = kPictureBufferCount;
    }
    CMediaType type;
    if (FAILED(BuildVideoMediaType(&type, &video, track->Codec))) return;
    CStreamNotify* stream = nullptr;
    if (Notify != nullptr) Notify->CreateStream(QUOR_WIDE("Video"), bufferSize, bufferCount, &stream);
    if (stream == nullptr) return;
    stream->AddMediaType(&type);
    CMediaType alternate;
    if (SUCCEEDED(BuildAlternateVfwMediaType(&alternate, &video, track->Codec))) stream->AddMediaType(&alternate);
    VideoCodec = track->Codec;
    VideoStream = stream;
    VideoTrack = track->TrackNumber;
    if (CarriesNalLengths(track->Codec)) VideoNalLengthSize = video.NalLengthSize;
    LimitDecodedFrames(MKV_TRACK_VIDEO, bufferSize, bufferCount);
}

void CMKVParser::CreateAudioStream(TrackInfo* track) {
    const bool vorbis = track->Codec == MKV_CODEC_VORBIS;
    const int32_t bufferSize = vorbis ? kVorbisBufferSize : kAudioBufferSize;
    const int32_t bufferCount = vorbis ? kVorbisBufferCount : kAudioBufferCount;
    CMediaType type;
    if (FAILED(BuildAudioMediaType(track->Codec, &type, &track->Audio))) return;
    CStreamNotify* stream = nullptr;
    if (Notify != nullptr) Notify->CreateStream(QUOR_WIDE("Audio"), bufferSize, bufferCount, &stream);
    if (stream == nullptr) return;
    stream->AddMediaType(&type);
    CMediaType alternate;
    if (SUCCEEDED(BuildAlternateDtsMediaType(&alternate, &track->Audio, track->Codec))) stream->AddMediaType(&alternate);
    CMediaType renderable;
    if (SUCCEEDED(BuildAlternateFloatMediaType(&renderable, &track->Audio, track->Codec))) stream->AddMediaType(&renderable);
    AudioCodec = track->Codec;
    AudioStream = stream;
    AudioTrack = track->TrackNumber;
    RequestedAudioTrack = track->TrackNumber;
    if (track->Codec == MKV_CODEC_AAC) AacFrameDuration = AacFrameDurationFor(track->Audio);
    AudioSwapWidth = PcmSwapWidth(*track);
    LimitDecodedFrames(MKV_TRACK_AUDIO, bufferSize, bufferCount);
}

void CMKVParser::CreateSubtitleStream(TrackInfo* track, bool deliver) {
    CMediaType type;
    if (FAILED(BuildSubtitleMediaType(track->Codec, &type, &track->Subtitle))) return;
    // The buffers serve every subtitle track a switch may pick.
    int32_t bufferSize = kSubtitleBufferSize;
    for (int32_t index = 0; index < TrackRecords->Count; ++index) {
        const TrackInfo* other = TrackRecords->ItemAt(index);
        if (other->Kind == MKV_TRACK_SUBTITLE && IsBitmapSubtitle(other->Codec)) bufferSize = kBitmapSubtitleBufferSize;
    }
    CStreamNotify* stream = nullptr;
    // A pin name beginning with a tilde is not rendered by the graph builder on its own.
    if (Notify != nullptr) Notify->CreateStream(QUOR_WIDE("~Subtitle"), bufferSize, kSubtitleBufferCount, &stream);
    if (stream == nullptr) return;
    stream->AddMediaType(&type);
    CMediaType mediaFoundationType;
    if (SUCCEEDED(BuildMediaFoundationSubtitleType(track->Codec, &mediaFoundationType, &track->Subtitle)))
        stream->AddMediaType(&mediaFoundationType);
    SubtitleCodec = track->Codec;
    SubtitleSubType = track->Subtitle.SubType;
    SubtitleStream = stream;
    SubtitleTrack = deliver ? track->TrackNumber : -1;
    RequestedSubtitleTrack = SubtitleTrack.load();
    LimitDecodedFrames(MKV_TRACK_SUBTITLE, bufferSize, kSubtitleBufferCount);
}

void CMKVParser::LimitDecodedFrames(int32_t kind, int32_t bufferSize, int32_t bufferCount) {
    // Every track of the kind: a switch keeps the stream and its buffers.
    const uint64_t budget = static_cast<uint64_t>(bufferSize) * static_cast<uint64_t>(bufferCount);
    for (int32_t index = 0; index < TrackRecords->Count; ++index) {
        const TrackInfo* track = TrackRecords->ItemAt(index);
        if (track->Kind == kind) Demux->SetDecodedFrameLimit(track->TrackNumber, budget);
    }
}

int32_t CMKVParser::PcmSwapWidth(const TrackInfo& track) {
    if (track.Kind != MKV_TRACK_AUDIO || track.Codec != MKV_CODEC_PCM ||
        track.Audio.SubType != kPcmIntegerBigEndian)
        return 0;
    const int32_t bits = track.Audio.BitDepth;
    return bits == 16 || bits == 24 || bits == 32 ? bits / kBitsPerByte : 0;
}

HRESULT CMKVParser::GetBufferRequirements(int32_t* bufferSize, int32_t* bufferCount) {
    if (bufferSize == nullptr || bufferCount == nullptr) return E_POINTER;
    *bufferSize = kInputBufferSize;
    *bufferCount = kInputBufferCount;
    return S_OK;
}

HRESULT CMKVParser::Reset() {
    if (Demux) Demux->Reset();
    if (ActiveLink != nullptr) ActiveLink->Demux->Reset();
    VideoStarted = FALSE;
    if (IsVirtual()) {
        // The reader reads from the segment's start position again.
        SpinLock::Guard lock(TimelineLock);
        EnterPiece(ReadStartPiece, ReadStartCueTime, ReadStartDelivery);
    }
    return S_OK;
}

HRESULT CMKVParser::Parse(const BYTE* window, int32_t length, int32_t* consumed) {
    if (!Demux || window == nullptr || consumed == nullptr) return E_FAIL;
    *consumed = 0;
    FrameList frames;
    MKVDemux* demux = ActiveDemux();
    while (length > kScanReserve) {
        bool discontinuity = false;
        const int32_t used = demux->ParseBlock(window, length, &frames, &discontinuity);
        // Nothing consumed waits for a block to be whole; from a window as
        // long as the demultiplexer's limit, or as the ring can present, it
        // never would be.
        const uint64_t longest = std::min<uint64_t>(demux->GetWindowLimit(), kInputWindowLimit);
        const bool stalled = used == 0 && static_cast<uint64_t>(length) >= longest;
        if (used < 0 || used > length || stalled) {
            frames.DeleteAll();
            return E_FAIL;
        }
        if (discontinuity) {
            // A break in the data, not a seek: what went out before it is
            // intact and stays queued; the next sample of every stream says
            // that something lies between.
            for (CStreamNotify* stream : {VideoStream, AudioStream, SubtitleStream}) {
                if (stream != nullptr) stream->MarkDiscontinuity();
            }
            VideoStarted = FALSE;
        }
        const HRESULT result = DeliverFrames(frames);
        if (FAILED(result)) return result;
        if (used == 0) break;
        *consumed += used;
        window += used;
        length -= used;
    }
    return S_OK;
}

int64_t CMKVParser::GetSkippableBytes() const {
    if (!Demux) return 0;
    const uint64_t skippable = ActiveDemux()->GetSkipRemaining();
    return skippable > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(skippable);
}

void CMKVParser::PassedOver(int64_t bytes) {
    if (Demux && bytes > 0) ActiveDemux()->PassedOver(static_cast<uint64_t>(bytes));
}

HRESULT CMKVParser::EndOfData(const BYTE* tail, int32_t length) {
    if (!Demux) return E_FAIL;
    FrameList frames;
    ActiveDemux()->EndOfData(&frames, tail, tail == nullptr ? 0 : length);
    return DeliverFrames(frames);
}

HRESULT CMKVParser::DeliverFrames(FrameList& frames) {
    // Interpolation never crosses into a later pass.
    LaceTimes laceTimes;
    LaceDropped = false;
    // The list grows at its head; turned around once, it walks in file order.
    ItemListNode<FrameInfo>* oldest = nullptr;
    while (frames.Head != nullptr) {
        ItemListNode<FrameInfo>* next = frames.Head->Next;
        frames.Head->Next = oldest;
        oldest = frames.Head;
        frames.Head = next;
    }
    frames.Head = oldest;
    HRESULT result = S_OK;
    for (ItemListNode<FrameInfo>* node = frames.Head; node != nullptr && SUCCEEDED(result); node = node->Next) {
        result = HandleFrame(node->Item, &laceTimes);
    }
    frames.DeleteAll();
    return FAILED(result) ? result : S_OK;
}

HRESULT CMKVParser::HandleFrame(FrameInfo* frame, LaceTimes* laceTimes) {
    REFERENCE_TIME frameTime = -1;
    REFERENCE_TIME frameDuration = 0;
    SwitchAudioTrack(RequestedAudioTrack.load(std::memory_order_relaxed));
    SwitchSubtitleTrack(RequestedSubtitleTrack.load(std::memory_order_relaxed));
    if (SegmentTypesPending) FollowSegmentTypes();
    // A linked segment's tracks stand for the open file's under their own numbers.
    const int32_t storedTrack = frame->TrackNumber;
    if (ActiveLink != nullptr) {
        frame->TrackNumber = LinkedTrackFor(storedTrack);
        // A track of the segment that stands for none delivered (-1 would
        // pass for a kind the file has no stream of).
        if (frame->TrackNumber == -1) return S_OK;
    }

    // A later frame of a lace has no time of its own to test: once a frame
    // of the lace is not delivered, the rest of it is not either. So a block
    // after the stop (or before the segment) is dropped whole, and AAC
    // interpolation never continues past a frame it did not time (from an
    // earlier block, or across a frame a switch away and back left out).
    const bool ownTime = frame->HasTimecode != 0;
    // Except an audio lace that begins before the delivery start: its later
    // frames are timed on, and the first that does not begin before it goes out.
    const bool continuesEarlyLace = !ownTime && laceTimes->EarlyAudio && frame->TrackNumber == AudioTrack;
    if (!ownTime && LaceDropped && !continuesEarlyLace) return S_OK;
    laceTimes->EarlyAudio = false;
    LaceDropped = true;  // until the frame is delivered below

    CStreamNotify* stream = nullptr;
    bool isVideo = false;
    bool isSubtitle = false;
    if (frame->TrackNumber == VideoTrack) {
        if (!VideoStarted && !frame->IsKeyframe) return S_OK;
        stream = VideoStream;
        isVideo = true;
        VideoStarted = TRUE;
        if (CarriesNalLengths(VideoCodec) && VideoNalLengthSize < kDeliveredNalLengthSize) {
            const HRESULT converted = ConvertNalLengths(frame);
            if (FAILED(converted)) return converted;
            if (converted == S_FALSE) return S_OK;
        }
    } else if (frame->TrackNumber == AudioTrack) {
        stream = AudioStream;
    } else if (frame->TrackNumber == SubtitleTrack) {
        stream = SubtitleStream;
        isSubtitle = true;
    } else {
        return S_OK;
    }
    if (stream == nullptr) return S_OK;
    // Without an index the streams start together at the first video
    // keyframe; without a video stream there is none to wait for.
    if (!CueTiming && !VideoStarted && VideoStream != nullptr) return S_OK;

    if (frame->HasTimecode) {
        const uint64_t scale = ActiveDemux()->GetTrackTimecodeScale(storedTrack);
        REFERENCE_TIME time = 0;
        if (frame->Timecode >= 0 && static_cast<uint64_t>(frame->Timecode) >= FrameBase) {
            time = static_cast<REFERENCE_TIME>((static_cast<uint64_t>(frame->Timecode) - FrameBase) * scale /
                                               kNanosecondsPerUnit);
        } else {
            // Before the first Cluster's timecode, the base of every time
            // (an encoder's priming frame): audio goes out with its negative
            // time, for the decoder to see and the renderer to drop.
            if (stream != AudioStream) return S_OK;
            REFERENCE_TIME before = 0;
            if (!TimeBeforeBase(frame->Timecode, scale, &before)) return S_OK;
            time = -before;
        }
        if (time > StopTime) return S_OK;
        if (isVideo && time < StartGate) return S_OK;
        // Only the first Cluster holds frames before the base: a seek that
        // lands there starts at zero, as the file does.
        if (!CueTiming && TimeBase == -1) TimeBase = std::max<REFERENCE_TIME>(time, 0);
        frameTime = time - TimeBase;
        if (isSubtitle && frameTime < DeliveryStart) return S_OK;
        frameDuration = static_cast<REFERENCE_TIME>(
            scale * static_cast<uint64_t>(static_cast<int64_t>(frame->Duration)) / kNanosecondsPerUnit);
    }

    if (frame->TrackNumber == AudioTrack && AudioCodec == MKV_CODEC_AAC) {
        if (!frame->HasTimecode && laceTimes->PreviousAac != -1) {
            frameTime = laceTimes->PreviousAac + AacFrameDuration;
            frame->HasTimecode = 1;
        }
        laceTimes->PreviousAac = frameTime;
    } else if (frame->TrackNumber == AudioTrack && AudioCodec == MKV_CODEC_OPUS) {
        // Each packet says how long it lasts, so a lace's later packets get
        // times too: after a seek those before the target go out as preroll.
        if (!frame->HasTimecode && laceTimes->NextOpus != -1) {
            frameTime = laceTimes->NextOpus;
            frame->HasTimecode = 1;
        }
        const REFERENCE_TIME length = OpusPacketDuration(frame->Data, frame->Size);
        laceTimes->NextOpus = frameTime != -1 && length > 0 ? frameTime + length : -1;
    }

    if (frame->TrackNumber == AudioTrack && VirtualPlayed.load(std::memory_order_relaxed) &&
        PastPieceEnd(*frame, ownTime, frameTime, laceTimes))
        return S_OK;

    if (frame->TrackNumber == AudioTrack) {
        const bool primes = AudioNeedsPriming(AudioCodec);
        if (continuesEarlyLace && !primes && laceTimes->NextAudio != -1) {
            frameTime = laceTimes->NextAudio;
            frame->HasTimecode = 1;
        }
        // A later lace frame that could not be timed stays out with the rest of its lace.
        if (continuesEarlyLace && !frame->HasTimecode) return S_OK;
        // Audio from before the delivery start only where it primes the
        // decoder, and then only before the segment start (as preroll).
        const bool early = frame->HasTimecode && frameTime < DeliveryStart && (!primes || DeliveryStart > 0);
        if (early) {
            // AAC and Opus time their later lace frames themselves above.
            const REFERENCE_TIME length =
                primes ? 0 : AudioFrameLength(AudioCodec, DeliveredAudio(), frame->Data, frame->Size);
            laceTimes->NextAudio = length > 0 ? frameTime + length : -1;
            laceTimes->EarlyAudio = primes || length > 0;
            return S_OK;
        }
    }

    if (frame->TrackNumber == AudioTrack && AudioSwapWidth > 0 && SwapPcmSamples(frame) == S_FALSE) return S_OK;
    if (isSubtitle && SubtitleCodec == MKV_CODEC_WEBVTT && SubtitleSubType == kWebVttWebM) {
        // The cue text is what a WebVTT renderer takes; the identifier and
        // the settings (position, alignment) are left behind.
        const int32_t textOffset = WebMCueTextOffset(frame->Data, frame->Size);
        frame->Data += textOffset;
        frame->Size -= textOffset;
    }
    stream->DeliverFrame(frame->TrackNumber, frame->Data, frameTime, frameDuration, frame->HasTimecode ? TRUE : FALSE,
                         frame->IsKeyframe ? TRUE : FALSE, frame->Size);
    LaceDropped = false;
    return S_OK;
}

bool CMKVParser::PastPieceEnd(const FrameInfo& frame, bool ownTime, REFERENCE_TIME frameTime,
                              LaceTimes* laceTimes) const {
    // AAC and Opus time their later lace frames themselves; other codecs
    // from the end of the frame before, where their headers or size say it.
    const REFERENCE_TIME start = frame.HasTimecode ? frameTime : laceTimes->PieceAudioEnd;
    if (!ownTime && start != -1 && start + TimeBase > StopTime) return true;
    const REFERENCE_TIME length = AudioFrameLength(AudioCodec, DeliveredAudio(), frame.Data, frame.Size);
    laceTimes->PieceAudioEnd = start != -1 && length > 0 ? start + length : -1;
    return false;
}

bool CMKVParser::TimeBeforeBase(int64_t timecode, uint64_t scale, REFERENCE_TIME* before) const {
    // In unsigned arithmetic: a negative timecode lies below any base.
    const uint64_t gap = FrameBase - static_cast<uint64_t>(timecode);
    if (scale != 0 && gap > UINT64_MAX / scale) return false;
    const uint64_t units = gap * scale / kNanosecondsPerUnit;
    if (units > static_cast<uint64_t>(INT64_MAX)) return false;
    *before = static_cast<REFERENCE_TIME>(units);
    return true;
}

HRESULT CMKVParser::ConvertNalLengths(FrameInfo* frame) {
    if (frame == nullptr) return E_UNEXPECTED;
    if (!AvcBuffer) {
        AvcBuffer.reset(new (std::nothrow) uint8_t[kAvcBufferSize]);
        if (!AvcBuffer) return E_OUTOFMEMORY;
    }
    const int32_t lengthSize = VideoNalLengthSize;
    if (lengthSize < 1 || lengthSize >= kDeliveredNalLengthSize) return E_UNEXPECTED;
    const int32_t padding = kDeliveredNalLengthSize - lengthSize;
    const uint8_t* source = frame->Data;
    int64_t remaining = frame->Size;
    uint8_t* output = AvcBuffer.get();
    int64_t total = 0;
    while (remaining > lengthSize) {
        uint32_t unitSize = 0;
        for (int32_t byte = 0; byte < lengthSize; ++byte) unitSize = unitSize << 8 | source[byte];
        // A unit that runs past the frame means damaged data: drop the frame.
        if (unitSize > remaining - lengthSize) return S_FALSE;
        total += static_cast<int64_t>(unitSize) + kDeliveredNalLengthSize;
        if (total > kAvcBufferSize) return E_UNEXPECTED;
        std::memset(output, 0, static_cast<size_t>(padding));
        std::memcpy(output + padding, source, static_cast<size_t>(lengthSize) + unitSize);
        output += kDeliveredNalLengthSize + unitSize;
        source += lengthSize + unitSize;
        remaining -= lengthSize + static_cast<int64_t>(unitSize);
    }
    // Fewer trailing bytes than a length field are dropped.
    frame->Data = AvcBuffer.get();
    frame->Size = static_cast<int32_t>(total);
    return S_OK;
}

HRESULT CMKVParser::SwapPcmSamples(FrameInfo* frame) {
    if (frame == nullptr || frame->Size < 0 || AudioSwapWidth <= 0) return S_FALSE;
    if (frame->Size == 0) return S_OK;
    if (frame->Size > PcmBufferSize) {
        // The buffer grows to the largest frame met, within the ceiling no
        // decoded frame passes either.
        if (static_cast<uint64_t>(frame->Size) > MKVDemux::kMaxDecodedFrameSize) return S_FALSE;
        PcmBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(frame->Size)]);
        PcmBufferSize = PcmBuffer ? frame->Size : 0;
        if (!PcmBuffer) return S_FALSE;
    }
    const int32_t width = AudioSwapWidth;
    const int32_t wholeBytes = frame->Size - frame->Size % width;
    const uint8_t* source = frame->Data;
    uint8_t* output = PcmBuffer.get();
    for (int32_t sample = 0; sample < wholeBytes; sample += width) {
        for (int32_t byte = 0; byte < width; ++byte) output[sample + byte] = source[sample + width - 1 - byte];
    }
    std::memcpy(output + wholeBytes, source + wholeBytes, static_cast<size_t>(frame->Size - wholeBytes));
    frame->Data = output;
    return S_OK;
}

bool CMKVParser::AudioNeedsPriming(int32_t codec) {
    // AAC's priming samples, Opus's SeekPreRoll, Vorbis's overlap of blocks:
    // their first samples are wrong without the packets before them. Every
    // other codec decodes a frame on its own (MPEG audio's bit reservoir
    // costs at most the first frame's sound).
    return codec == MKV_CODEC_AAC || codec == MKV_CODEC_OPUS || codec == MKV_CODEC_VORBIS;
}

const AudioTrackInfo& CMKVParser::DeliveredAudio() const {
    static const AudioTrackInfo kNone{};
    const TrackInfo* track = FindTrack(MKV_TRACK_AUDIO, AudioTrack.load(std::memory_order_relaxed));
    return track != nullptr ? track->Audio : kNone;
}

TrackInfo* CMKVParser::FindTrack(int32_t kind, int32_t trackNumber) const {
    if (TrackRecords == nullptr) return nullptr;
    for (int32_t index = 0; index < TrackRecords->Count; ++index) {
        TrackInfo* track = TrackRecords->ItemAt(index);
        if (track->TrackNumber == trackNumber && track->Kind == kind) return track;
    }
    return nullptr;
}
