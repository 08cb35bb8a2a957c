#pragma once
// The splitter filter's state that its pins and their seeking objects work
// on, declared apart from the filter so that delivery/ reaches it without
// the filter's implementation. The filter derives from this and fills it;
// the pins keep a pointer to it. Declarations only: who may change a field,
// and under which lock, is said beside it.

#include <atomic>

#include "CCritSec.h"
#include "CGenericList.h"
#include "DirectShowSdk.h"

class CBaseInputPin;
class CBaseParser;
class CSegmentSource;
class CPullPin;
class CParserPosPassThru;
class MSInputStream;
class QuorMKVSpltInputPin;
class QuorMKVSpltOutputPin;

// Locks. All three are recursive: pin creation runs inside the parser's
// Init inside the connection, which already holds FilterLock, and takes it
// again. Where two are held they are taken in the order declared below:
// FilterLock before StreamingLock (Stop, Pause) and before PinListLock (pins
// added or removed). The one reversal: the input pin's end of flush holds
// StreamingLock and its base class takes FilterLock for a moment; the graph
// never overlaps a seek with a state change, and code that lets them
// overlap must keep these two paths from waiting on each other.
struct CFilterSharedState {
    // The parser of the current input connection, owned by the filter; none
    // while the input pin is not connected. Created and deleted under FilterLock.
    CBaseParser* Parser = nullptr;

    // The filter's lock and every pin's: state changes, connection handling,
    // the start of a flush, pin creation and removal.
    CCritSec FilterLock;

    // The one input pin, "Input", owned by the filter from its construction
    // to its destruction. Pin index 0.
    QuorMKVSpltInputPin* InputPin = nullptr;
    // The same pin through the base classes it is built on, and its reader,
    // for delivery/, which does not see the input pin's class: the output
    // pins take its allocator, the seeking objects pass requests upstream
    // through it and move its reader. Set and live with InputPin.
    CBaseInputPin* InputBasePin = nullptr;
    CPullPin* InputReader = nullptr;

    // The output pins in creation order (pin indexes 1 onwards), one
    // reference each held by the filter. Changed only while the input pin
    // connects or disconnects, under FilterLock and then PinListLock.
    CGenericList<QuorMKVSpltOutputPin> OutputPins;

    // The input data path (receive, end of stream, end of flush, new segment)
    // against the second half of Stop and Pause.
    CCritSec StreamingLock;

    // OutputPins for counting, access, addition and removal.
    CCritSec PinListLock;

    // The byte source of the current pull connection, owned by the filter.
    MSInputStream* ByteStream = nullptr;

    // The files of the segments the current file links to, owned by the
    // filter, made and deleted with the parser: the seeking objects read a
    // linked piece through the reader it has for that segment.
    CSegmentSource* SegmentFiles = nullptr;

    // The file name the upstream filter reported, zero-terminated; UTF-16 on
    // both faces.
    WCHAR SourceFileName[MAX_PATH] = {};

    // The rate output pins put into their new segments; nothing changes it.
    double Rate = 1.0;

    // 1 = pull mode, 0 = push mode; once 0 it never returns to 1.
    LONG PullMode = 1;

    // The seeking object that owns seeking, not owned; none at first. Set by
    // a seeking object's first SetPositions on the application's thread, which
    // takes no lock, while the reader thread may read it for a new segment:
    // hence atomic. Cleared under FilterLock when its pin disconnects.
    std::atomic<CParserPosPassThru*> ActiveSeeker{nullptr};
};
