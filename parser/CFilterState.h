#pragma once
// What the parser asks of its filter: is it stopped (answered as
// IMediaFilter::GetState on itself would), and a restart of delivery at the
// current position, for a track switch while it plays.

#include <functional>

#include "DirectShowSdk.h"

// The filter's run state, as FILTER_STATE has it. Ours, so the parser needs
// no COM interface of the filter.
enum class FilterRunState { Stopped, Paused, Running };

class CFilterState {
public:
    // As IMediaFilter::GetState: S_OK with the state, or another result
    // (VFW_S_STATE_INTERMEDIATE, an error) when the state is not settled
    // within `timeoutMilliseconds`.
    virtual HRESULT GetFilterState(DWORD timeoutMilliseconds, FilterRunState* state) = 0;
    // A filter that is not stopped: flushes its output pins and restarts
    // delivery at the current position, as a seek to it would, within the
    // segment already announced; `whileFlushed` runs while no data flows,
    // before the first frame from that position. S_OK when it ran; another
    // result (nothing to restart, the position cannot be placed) when not.
    virtual HRESULT RestartDelivery(const std::function<void()>& whileFlushed) = 0;

protected:
    ~CFilterState() = default;
};
