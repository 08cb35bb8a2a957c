#pragma once
// The dump program's steps, the same on both faces; after each step its
// name and the sinks' packet dump of that step.

#include <string>

#include "GraphDriver.h"

// Every wait ends here at the latest: the program fails instead of hanging.
constexpr DWORD kGraphWaitMilliseconds = 60000;

// On a graph just opened: play to the end, seek while running (to a third of
// the duration), stop and seek (to half of it) and run again. A file the
// splitter cannot seek in refuses the first seek, which the output records;
// the seek steps end there. Appends the dumps to *output; the first failing
// step's code, with the step and the call in *reason.
HRESULT RunPlaybackSteps(GraphDriver& graph, std::string* output, std::string* reason);

// On a graph just opened, never run: the next audio track chosen (the
// switch happens at once in a stopped filter), then the whole file played.
// A graph of its own, because stopping a graph that has run makes Wine's
// graph manager seek the renderers to its current position: a file that
// cannot be sought refuses that seek but takes its start for the next
// segment, a time that depends on how long the graph ran. Files with fewer
// than two audio tracks only record their count.
HRESULT RunAudioSwitchStep(GraphDriver& graph, std::string* output, std::string* reason);
