#pragma once
// One graph of file source → splitter → a sink per output pin, as the dump
// program drives it: the same calls on either graph manager, so that the
// two dumps can be compared byte for byte. Windows: the system's filter
// graph manager and File Source (Async), the splitter by CLSID through COM.
// Linux: the host's CSplitterGraph.

#include <string>

#include "DirectShowSdk.h"
#include "../../include/IMKVControl.h"

class GraphDriver {
public:
    virtual ~GraphDriver() = default;

    // Builds the graph for the file (a path as the face names files, UTF-8);
    // the first failure, with a plain-words reason.
    virtual HRESULT Open(const std::string& path, std::string* reason) = 0;
    // Runs the graph (from stopped or after a seek) and waits for EC_COMPLETE;
    // E_ABORT after `milliseconds`, E_FAIL for any other ending.
    virtual HRESULT RunToCompletion(DWORD milliseconds) = 0;
    // Waits for the end of a run already going (after a seek while running).
    virtual HRESULT WaitForCompletion(DWORD milliseconds) = 0;
    virtual HRESULT Stop() = 0;
    // The graph's duration, through the graph's seeking.
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    // A seek to `start` (absolute; the stop untouched) through the graph's seeking.
    virtual HRESULT SeekTo(REFERENCE_TIME start) = 0;
    // The splitter's IMKVAudioControl, with a reference.
    virtual HRESULT AudioControl(IMKVAudioControl** control) = 0;
    // Another interface of the splitter (IAMStreamSelect, ...), with a reference.
    virtual HRESULT QuerySplitter(REFIID iid, void** object) = 0;
    // The packet dump: the header line, then each pin's lines in pin order.
    virtual std::string Dump() = 0;
    // Forgets what the sinks have received.
    virtual void ResetSinks() = 0;
};
