#pragma once
// The methods behind IMKVAudioControl and IMKVSubtitleControl. The filter
// forwards each call with its current parser, null when it has none, and
// returns the result: every check, the missing parser's included, is made
// here in the order the interfaces define. Tracks are addressed by their
// index among the file's tracks of that kind, in file order.

#include <cstdint>
#include <functional>

#include "CMKVParser.h"
// The format codes the interfaces write are the public header's.
#include "../include/IMKVControl.h"

class CMKVTrackControl {
public:
    // How long the state query waits for the filter to settle.
    static constexpr DWORD kStateTimeoutMilliseconds = 100;

    static HRESULT GetAudioTrackCount(CMKVParser* parser, int32_t* count);
    static HRESULT GetCurrentAudioTrack(CMKVParser* parser, int32_t* index);
    static HRESULT GetAudioTrackInfo(CMKVParser* parser, int32_t index, int32_t* format, WAVEFORMATEX* wave);
    static HRESULT GetAudioTrackLanguage(CMKVParser* parser, int32_t index, char* language);
    // Records the request; the switch runs at once when the filter is
    // stopped, else before the next frame.
    static HRESULT SelectAudioTrack(CMKVParser* parser, int32_t index);

    static HRESULT GetSubtitleTrackCount(CMKVParser* parser, int32_t* count);
    static HRESULT GetCurrentSubtitleTrack(CMKVParser* parser, int32_t* index);
    static HRESULT GetSubtitleTrackFormat(CMKVParser* parser, int32_t index, int32_t* format);
    static HRESULT GetSubtitleTrackLanguage(CMKVParser* parser, int32_t index, char* language);
    static HRESULT SelectSubtitleTrack(CMKVParser* parser, int32_t index);

private:
    // The index-th track of `kind`; null when there is none (or no list).
    static TrackInfo* TrackOfKind(const CMKVParser& parser, int32_t kind, int32_t index);
    static int32_t CountOfKind(const CMKVParser& parser, int32_t kind);
    static int32_t IndexOfTrack(const CMKVParser& parser, int32_t kind, int32_t trackNumber);
    static bool FilterIsStopped(const CMKVParser& parser);
    // `doSwitch` at once when the filter is stopped; else, for a track not
    // `delivered`, in the filter's restart of delivery at the current position.
    static void SwitchNowOrRestart(CMKVParser& parser, bool delivered, const std::function<void()>& doSwitch);
};
