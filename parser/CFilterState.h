#pragma once
// The one question the parser asks its filter: is it stopped? The filter
// answers as IMediaFilter::GetState on itself would.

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

protected:
    ~CFilterState() = default;
};
