/*
 * Answers a player's questions about a file's audio and subtitle tracks and carries out its track
 * choices, working on the parser it is handed and keeping no state of its own. A caller's index
 * becomes a track record by counting the records of that kind in file order, and a track number
 * becomes an index by the same count. A selection first stores the track number in the parser,
 * then switches at once on a stopped filter or asks a running one to restart delivery. Outputs are
 * written only after the checks pass.
 */
#include "CMKVTrackControl.h"

#include <cstring>

namespace {

constexpr size_t kLanguageSize = 4;

// The bounded copy of a language into a 4-byte buffer: zero-padded after a
// shorter one, unterminated at 4 characters. S_FALSE for none.
HRESULT CopyLanguage(const char* trackLanguage, char* language) {
    // An empty language returns before the buffer is touched, so S_FALSE leaves the caller's bytes
    // as they were. Otherwise all 4 are written: "en" gives 'e', 'n', 0, 0, and "pt-BR" gives
    // "pt-B" with no terminator, so a reader must stop at 4.
    if (trackLanguage[0] == '\0') return S_FALSE;
    size_t index = 0;
    for (; index < kLanguageSize && trackLanguage[index] != '\0'; ++index) language[index] = trackLanguage[index];
    for (; index < kLanguageSize; ++index) language[index] = '\0';
    return S_OK;
}

// Writes *format only for a codec it lists and returns false for the others. MPEG audio alone
// needs more than the codec: its SubType decides between MP3 and MPEG.
bool AudioFormatCode(const AudioTrackInfo& audio, int32_t codec, int32_t* format) {
    constexpr int32_t kMpegLayer3SubType = 2;
    switch (codec) {
    case MKV_CODEC_MPEG_AUDIO:
        *format = audio.SubType == kMpegLayer3SubType ? MKV_AUDIO_FORMAT_MP3 : MKV_AUDIO_FORMAT_MPEG;
        return true;
    case MKV_CODEC_AC3:
        *format = MKV_AUDIO_FORMAT_AC3;
        return true;
    case MKV_CODEC_DTS:
        *format = MKV_AUDIO_FORMAT_DTS;
        return true;
    case MKV_CODEC_AAC:
        *format = MKV_AUDIO_FORMAT_AAC;
        return true;
    case MKV_CODEC_VORBIS:
        *format = MKV_AUDIO_FORMAT_VORBIS;
        return true;
    case MKV_CODEC_OPUS:
        *format = MKV_AUDIO_FORMAT_OPUS;
        return true;
    case MKV_CODEC_FLAC:
        *format = MKV_AUDIO_FORMAT_FLAC;
        return true;
    case MKV_CODEC_EAC3:
        *format = MKV_AUDIO_FORMAT_EAC3;
        return true;
    case MKV_CODEC_PCM:
        *format = MKV_AUDIO_FORMAT_PCM;
        return true;
    case MKV_CODEC_ACM:
        *format = MKV_AUDIO_FORMAT_ACM;
        return true;
    case MKV_CODEC_TRUEHD:
        *format = MKV_AUDIO_FORMAT_TRUEHD;
        return true;
    case MKV_CODEC_ALAC:
        *format = MKV_AUDIO_FORMAT_ALAC;
        return true;
    default:
        return false;
    }
}

bool SubtitleFormatCode(int32_t codec, int32_t* format) {
    switch (codec) {
    case MKV_CODEC_TEXT_ASCII:
        *format = MKV_SUBTITLE_FORMAT_ASCII;
        return true;
    case MKV_CODEC_TEXT_UTF8:
        *format = MKV_SUBTITLE_FORMAT_UTF8;
        return true;
    case MKV_CODEC_TEXT_SSA:
        *format = MKV_SUBTITLE_FORMAT_SSA;
        return true;
    case MKV_CODEC_TEXT_ASS:
        *format = MKV_SUBTITLE_FORMAT_ASS;
        return true;
    case MKV_CODEC_TEXT_USF:
        *format = MKV_SUBTITLE_FORMAT_USF;
        return true;
    case MKV_CODEC_PGS:
        *format = MKV_SUBTITLE_FORMAT_PGS;
        return true;
    case MKV_CODEC_VOBSUB:
        *format = MKV_SUBTITLE_FORMAT_VOBSUB;
        return true;
    case MKV_CODEC_WEBVTT:
        *format = MKV_SUBTITLE_FORMAT_WEBVTT;
        return true;
    default:
        return false;
    }
}

}  // namespace

// Counts only records of the wanted kind. With video, audio, subtitle, audio in the list, audio
// index 1 passes over positions 0 to 2 and returns the record at position 3.
TrackInfo* CMKVTrackControl::TrackOfKind(const CMKVParser& parser, int32_t kind, int32_t index) {
    if (parser.TrackRecords == nullptr || index < 0) return nullptr;
    int32_t seen = 0;
    for (int32_t position = 0; position < parser.TrackRecords->Count; ++position) {
        TrackInfo* track = parser.TrackRecords->ItemAt(position);
        if (track->Kind != kind) continue;
        if (seen == index) return track;
        ++seen;
    }
    return nullptr;
}

// Indexes 0 to count - 1 are the ones TrackOfKind finds a track for, so both must test Kind the
// same way.
int32_t CMKVTrackControl::CountOfKind(const CMKVParser& parser, int32_t kind) {
    if (parser.TrackRecords == nullptr) return 0;
    int32_t count = 0;
    for (int32_t position = 0; position < parser.TrackRecords->Count; ++position) {
        if (parser.TrackRecords->ItemAt(position)->Kind == kind) ++count;
    }
    return count;
}

// The reverse of TrackOfKind: with audio tracks numbered 2 and 5, number 5 gives index 1. A number
// that no track of the kind has gives -1, as does -1 itself.
int32_t CMKVTrackControl::IndexOfTrack(const CMKVParser& parser, int32_t kind, int32_t trackNumber) {
    if (parser.TrackRecords == nullptr || trackNumber == -1) return -1;
    int32_t index = 0;
    for (int32_t position = 0; position < parser.TrackRecords->Count; ++position) {
        const TrackInfo* track = parser.TrackRecords->ItemAt(position);
        if (track->Kind != kind) continue;
        if (track->TrackNumber == trackNumber) return index;
        ++index;
    }
    return -1;
}

bool CMKVTrackControl::FilterIsStopped(const CMKVParser& parser) {
    if (parser.Filter == nullptr) return false;
    // Only S_OK counts as an answer: a query that fails, or succeeds with another code, is taken
    // as not stopped. So is a parser without a filter, for which SwitchNowOrRestart never runs the
    // switch itself.
    FilterRunState state = FilterRunState::Running;
    return parser.Filter->GetFilterState(kStateTimeoutMilliseconds, &state) == S_OK && state == FilterRunState::Stopped;
}

void CMKVTrackControl::SwitchNowOrRestart(CMKVParser& parser, bool delivered, const std::function<void()>& doSwitch) {
    // On a stopped filter the switch runs on the calling thread, even for a track already
    // `delivered`. Otherwise a `delivered` track needs nothing more, and without a filter only the
    // stored request remains.
    if (FilterIsStopped(parser)) {
        doSwitch();
        return;
    }
    // Playing: what the pins hold and the decoders queued of the old track is
    // flushed and delivery restarts at the current position with the new one,
    // so it is heard at once. Where no restart can be made, the delivering
    // thread switches before its next frame.
    if (!delivered && parser.Filter != nullptr) parser.Filter->RestartDelivery(doSwitch);
}

HRESULT CMKVTrackControl::GetAudioTrackCount(CMKVParser* parser, int32_t* count) {
    if (count == nullptr) return E_INVALIDARG;
    if (parser == nullptr) return E_FAIL;
    *count = CountOfKind(*parser, MKV_TRACK_AUDIO);
    return S_OK;
}

// No audio stream, or a current number absent from the list, gives index -1 with S_OK, so a caller
// has to test the index too.
HRESULT CMKVTrackControl::GetCurrentAudioTrack(CMKVParser* parser, int32_t* index) {
    if (index == nullptr) return E_INVALIDARG;
    if (parser == nullptr) return E_FAIL;
    *index = parser->AudioStream == nullptr ? -1 : IndexOfTrack(*parser, MKV_TRACK_AUDIO, parser->AudioTrack);
    return S_OK;
}

HRESULT CMKVTrackControl::GetAudioTrackInfo(CMKVParser* parser, int32_t index, int32_t* format, WAVEFORMATEX* wave) {
    if (wave == nullptr) return E_INVALIDARG;
    if (parser == nullptr) return E_FAIL;
    // These checks follow the parser's: without a parser, a null format gives E_FAIL, while a null
    // wave gives E_INVALIDARG either way.
    if (format == nullptr || index < 0) return E_INVALIDARG;
    const TrackInfo* track = TrackOfKind(*parser, MKV_TRACK_AUDIO, index);
    if (track == nullptr) return E_INVALIDARG;
    // The code goes to a local first, so a codec without one returns with both *format and *wave
    // unchanged.
    int32_t code = 0;
    if (!AudioFormatCode(track->Audio, track->Codec, &code)) return E_UNEXPECTED;
    *format = code;
    // wFormatTag, nBlockAlign and cbSize stay as the caller set them.
    wave->nChannels = static_cast<WORD>(track->Audio.Channels);
    wave->nSamplesPerSec = static_cast<DWORD>(track->Audio.SamplingRate);
    wave->nAvgBytesPerSec = 0;
    wave->wBitsPerSample = static_cast<WORD>(track->Audio.BitDepth);
    return S_OK;
}

HRESULT CMKVTrackControl::GetAudioTrackLanguage(CMKVParser* parser, int32_t index, char* language) {
    if (language == nullptr) return E_INVALIDARG;
    if (parser == nullptr || parser->TrackRecords == nullptr) return E_FAIL;
    // Without a list the answer is E_FAIL; with a list that lacks the audio track it is
    // E_INVALIDARG. GetSubtitleTrackLanguage gives E_FAIL for both.
    if (index < 0 || parser->TrackRecords->Count == 0) return E_INVALIDARG;
    const TrackInfo* track = TrackOfKind(*parser, MKV_TRACK_AUDIO, index);
    if (track == nullptr) return E_INVALIDARG;
    return CopyLanguage(track->Audio.Language, language);
}

HRESULT CMKVTrackControl::SelectAudioTrack(CMKVParser* parser, int32_t index) {
    if (parser == nullptr || parser->TrackRecords == nullptr) return E_FAIL;
    if (index < 0) return E_INVALIDARG;
    const TrackInfo* track = TrackOfKind(*parser, MKV_TRACK_AUDIO, index);
    if (track == nullptr) return E_INVALIDARG;
    // Stored before the switch is tried, because the request must already stand when no restart
    // can be made. Relaxed order makes this number atomic but orders no other data with it.
    parser->RequestedAudioTrack.store(track->TrackNumber, std::memory_order_relaxed);
    const int32_t number = track->TrackNumber;
    // The closure holds the number by value, not the record, and the parser by pointer. S_OK
    // follows whether or not a restart was made.
    SwitchNowOrRestart(*parser, number == parser->AudioTrack, [parser, number] { parser->SwitchAudioTrack(number); });
    return S_OK;
}

HRESULT CMKVTrackControl::GetSubtitleTrackCount(CMKVParser* parser, int32_t* count) {
    if (count == nullptr) return E_INVALIDARG;
    if (parser == nullptr) return E_FAIL;
    *count = CountOfKind(*parser, MKV_TRACK_SUBTITLE);
    return S_OK;
}

HRESULT CMKVTrackControl::GetCurrentSubtitleTrack(CMKVParser* parser, int32_t* index) {
    if (index == nullptr) return E_INVALIDARG;
    if (parser == nullptr) return E_FAIL;
    *index = parser->SubtitleStream == nullptr ? -1 : IndexOfTrack(*parser, MKV_TRACK_SUBTITLE, parser->SubtitleTrack);
    return S_OK;
}

HRESULT CMKVTrackControl::GetSubtitleTrackFormat(CMKVParser* parser, int32_t index, int32_t* format) {
    if (format == nullptr) return E_INVALIDARG;
    if (parser == nullptr) return E_FAIL;
    const TrackInfo* track = TrackOfKind(*parser, MKV_TRACK_SUBTITLE, index);
    // A negative index ends here too, since TrackOfKind returns null for it. The subtitle methods
    // answer E_FAIL where the audio ones answer E_INVALIDARG.
    if (track == nullptr) return E_FAIL;
    int32_t code = 0;
    if (!SubtitleFormatCode(track->Codec, &code)) return E_UNEXPECTED;
    *format = code;
    return S_OK;
}

HRESULT CMKVTrackControl::GetSubtitleTrackLanguage(CMKVParser* parser, int32_t index, char* language) {
    if (language == nullptr) return E_INVALIDARG;
    if (parser == nullptr) return E_FAIL;
    const TrackInfo* track = TrackOfKind(*parser, MKV_TRACK_SUBTITLE, index);
    if (track == nullptr) return E_FAIL;
    return CopyLanguage(track->Subtitle.Language, language);
}

HRESULT CMKVTrackControl::SelectSubtitleTrack(CMKVParser* parser, int32_t index) {
    if (parser == nullptr) return E_FAIL;
    const TrackInfo* track = TrackOfKind(*parser, MKV_TRACK_SUBTITLE, index);
    if (track == nullptr) return E_FAIL;
    parser->RequestedSubtitleTrack.store(track->TrackNumber, std::memory_order_relaxed);
    const int32_t number = track->TrackNumber;
    // Choosing the track already delivered while the filter runs only stores the request, so
    // playback is not interrupted by a restart.
    SwitchNowOrRestart(*parser, number == parser->SubtitleTrack,
                       [parser, number] { parser->SwitchSubtitleTrack(number); });
    return S_OK;
}
