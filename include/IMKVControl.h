#pragma once
// The Quor Matroska Splitter's track-control interfaces, as a player reaches
// them through the filter's QueryInterface: IMKVAudioControl and
// IMKVSubtitleControl list a file's audio and subtitle tracks, tell which one
// is delivered and choose another while the file plays. C++, COM calling
// convention, the methods in their binary slot order.
//
// Tracks are addressed by their index among the file's tracks of that kind,
// counted from 0 in file order. Every method returns E_FAIL while the filter
// has no file (its input pin is not connected). An index out of range is
// E_INVALIDARG for the audio methods and E_FAIL for the subtitle methods.

#include <stdint.h>

#ifdef _WIN32
#include <objbase.h>
#include <mmreg.h>
#define QUOR_MKV_INTERFACE(iid) MIDL_INTERFACE(iid)
#else
#include "DirectShowSdk.h"
#define QUOR_MKV_INTERFACE(iid) struct
#endif

// {B639F77A-A78D-4660-8012-DD076833E80E}
static const IID IID_IMKVAudioControl = {0xB639F77A, 0xA78D, 0x4660, {0x80, 0x12, 0xDD, 0x07, 0x68, 0x33, 0xE8, 0x0E}};
// {1B23F17D-744B-46A0-99DD-B3627DDA8863}
static const IID IID_IMKVSubtitleControl = {0x1B23F17D, 0x744B, 0x46A0, {0x99, 0xDD, 0xB3, 0x62, 0x7D, 0xDA, 0x88, 0x63}};

// Format codes of IMKVAudioControl::GetAudioTrackInfo.
enum {
    MKV_AUDIO_FORMAT_MPEG = 0,  // MPEG audio layer 1 or 2
    MKV_AUDIO_FORMAT_AC3 = 1,
    MKV_AUDIO_FORMAT_DTS = 2,
    MKV_AUDIO_FORMAT_AAC = 3,
    MKV_AUDIO_FORMAT_VORBIS = 4,
    MKV_AUDIO_FORMAT_MP3 = 5,  // MPEG audio layer 3
    // Codes of today's codecs, appended: the codes above never change.
    MKV_AUDIO_FORMAT_OPUS = 6,
    MKV_AUDIO_FORMAT_FLAC = 7,
    MKV_AUDIO_FORMAT_EAC3 = 8,  // E-AC-3 (Dolby Digital Plus)
    MKV_AUDIO_FORMAT_PCM = 9,   // integer or floating-point samples, as wBitsPerSample and the track say
    MKV_AUDIO_FORMAT_ACM = 10,  // A_MS/ACM: the codec of the track's own WAVEFORMATEX
    MKV_AUDIO_FORMAT_TRUEHD = 11,
    MKV_AUDIO_FORMAT_ALAC = 12,
};

// Format codes of IMKVSubtitleControl::GetSubtitleTrackFormat.
enum {
    MKV_SUBTITLE_FORMAT_ASCII = 0,
    MKV_SUBTITLE_FORMAT_UTF8 = 1,
    MKV_SUBTITLE_FORMAT_SSA = 2,
    MKV_SUBTITLE_FORMAT_ASS = 3,
    MKV_SUBTITLE_FORMAT_USF = 4,
    // Appended likewise.
    MKV_SUBTITLE_FORMAT_PGS = 5,
    MKV_SUBTITLE_FORMAT_VOBSUB = 6,
    MKV_SUBTITLE_FORMAT_WEBVTT = 7,
};

QUOR_MKV_INTERFACE("B639F77A-A78D-4660-8012-DD076833E80E")
IMKVAudioControl : public IUnknown {
public:
    // The number of audio tracks in the file. E_INVALIDARG for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE GetAudioTrackCount(int32_t* count) = 0;
    // The index of the track being delivered, -1 when none is. A selection
    // still pending shows only once the switch has happened.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentAudioTrack(int32_t* index) = 0;
    // The track's MKV_AUDIO_FORMAT_ code, and in `wave` its channels, sample
    // rate and bit depth as the file states them (nAvgBytesPerSec 0, also
    // for PCM; an Opus stream decodes at 48,000 Hz whatever the rate says;
    // wFormatTag, nBlockAlign and cbSize untouched). E_UNEXPECTED for a
    // codec without a code.
    virtual HRESULT STDMETHODCALLTYPE GetAudioTrackInfo(int32_t index, int32_t* format, WAVEFORMATEX* wave) = 0;
    // The track's language into a 4-byte buffer, zero-padded (a 4-letter
    // code has no terminating zero). S_FALSE, buffer untouched, when the
    // track names no language.
    virtual HRESULT STDMETHODCALLTYPE GetAudioTrackLanguage(int32_t index, char* language) = 0;
    // Chooses the track to deliver: at once when the filter is stopped,
    // otherwise before the next frame.
    virtual HRESULT STDMETHODCALLTYPE SelectAudioTrack(int32_t index) = 0;
};

QUOR_MKV_INTERFACE("1B23F17D-744B-46A0-99DD-B3627DDA8863")
IMKVSubtitleControl : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleTrackCount(int32_t* count) = 0;
    // -1 when no subtitle track is delivered.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentSubtitleTrack(int32_t* index) = 0;
    // The track's MKV_SUBTITLE_FORMAT_ code; E_UNEXPECTED for a codec without one.
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleTrackFormat(int32_t index, int32_t* format) = 0;
    // As GetAudioTrackLanguage.
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleTrackLanguage(int32_t index, char* language) = 0;
    virtual HRESULT STDMETHODCALLTYPE SelectSubtitleTrack(int32_t index) = 0;
};

#if defined(_WIN32) && defined(__CRT_UUID_DECL)
// __uuidof for mingw-w64's compilers; MIDL_INTERFACE gives it to Microsoft's.
__CRT_UUID_DECL(IMKVAudioControl, 0xB639F77A, 0xA78D, 0x4660, 0x80, 0x12, 0xDD, 0x07, 0x68, 0x33, 0xE8, 0x0E)
__CRT_UUID_DECL(IMKVSubtitleControl, 0x1B23F17D, 0x744B, 0x46A0, 0x99, 0xDD, 0xB3, 0x62, 0x7D, 0xDA, 0x88, 0x63)
#endif

#undef QUOR_MKV_INTERFACE
