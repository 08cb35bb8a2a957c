#pragma once
// The Quor Matroska Splitter's timeline, as a player reaches it through the
// filter's QueryInterface: the file's editions (RFC 9559, "Chapters"), the
// one presented and why, and what it plays: a not-ordered edition the
// file's own timeline, an ordered one a virtual timeline made of pieces of
// segments, this file's or linked ones found in its folder. IMediaSeeking,
// the samples' times and IAMExtendedSeeking's markers are all on the
// timeline presented. C++, COM calling convention, the methods in their
// binary slot order. `quor-mkv info` shows a file through this interface.
//
// IAMStreamSelect lists the editions too, after the tracks, in the group
// MKV_STREAM_GROUP_EDITIONS, when the file has more than one to choose
// from: every edition not flagged hidden, and the default one even if it
// is. Enabling one is SelectEdition.
//
// Structures carry their size in cbSize, which the caller sets before the
// call; a later version only ever appends fields. Strings are allocated
// with CoTaskMemAlloc; the caller frees them with CoTaskMemFree. Every
// method returns E_FAIL while the filter has no file, E_POINTER for a null
// pointer and E_INVALIDARG for an index out of range or a cbSize smaller
// than the structure's.

#include <stdint.h>

#ifdef _WIN32
#include <objbase.h>
#define QUOR_MKV_TIMELINE_INTERFACE(iid) MIDL_INTERFACE(iid)
#else
#include "DirectShowSdk.h"
#define QUOR_MKV_TIMELINE_INTERFACE(iid) struct
#endif

// {4A722812-4F87-44E6-8032-13791A52CDF9}
static const IID IID_IMKVTimeline = {0x4A722812, 0x4F87, 0x44E6, {0x80, 0x32, 0x13, 0x79, 0x1A, 0x52, 0xCD, 0xF9}};

// The IAMStreamSelect group of the editions (tracks are in 0 video, 1 audio, 2 subtitles).
#define MKV_STREAM_GROUP_EDITIONS 3

// MKV_EDITION_FACTS.Flags: the edition's flags as stored.
enum {
    MKV_EDITION_FLAG_HIDDEN = 0x01,   // EditionFlagHidden
    MKV_EDITION_FLAG_DEFAULT = 0x02,  // EditionFlagDefault
    MKV_EDITION_FLAG_ORDERED = 0x04,  // EditionFlagOrdered
};

// Why the edition presented is presented (GetPlayedEdition).
enum {
    MKV_EDITION_RULE_NONE = 0,             // the file has no editions: its own timeline
    MKV_EDITION_RULE_FLAGGED_DEFAULT = 1,  // the first edition flagged default
    MKV_EDITION_RULE_FIRST = 2,            // none is flagged default: the first
    MKV_EDITION_RULE_SELECTED = 3,         // chosen through SelectEdition or IAMStreamSelect
};

// MKV_TIMELINE_PIECE.State.
enum {
    MKV_PIECE_PLAYS = 0,       // plays its range
    MKV_PIECE_LEFT_OUT = 1,    // its segment is missing, unplayable or already on the path (MKV_LINKED_SEGMENT says why)
    MKV_PIECE_UNRESOLVED = 2,  // its segment has not been looked for yet
};

// MKV_LINKED_SEGMENT.Status.
enum {
    MKV_LINK_FOUND = 0,              // found, read, and its tracks match the file's
    MKV_LINK_MISSING = 1,            // no Matroska file of the folder has that SegmentUUID
    MKV_LINK_UNREADABLE = 2,         // found, but it cannot be opened or read as Matroska
    MKV_LINK_NO_MATCHING_TRACK = 3,  // found, but it has no track like the ones played
    MKV_LINK_LOOP = 4,               // already on the path: not entered again
    MKV_LINK_NOT_SEARCHED = 5,       // not looked for yet (it is not needed yet)
};

// MKV_LINKED_SEGMENT.Role: how the file names the segment.
enum {
    MKV_LINK_PREVIOUS = 0,  // PrevUUID, followed back
    MKV_LINK_NEXT = 1,      // NextUUID, followed forward
    MKV_LINK_CHAPTER = 2,   // an ordered chapter's ChapterSegmentUUID
};

typedef struct MKV_EDITION_FACTS {
    uint32_t cbSize;
    uint32_t Flags;  // MKV_EDITION_FLAG_
    uint64_t Uid;    // EditionUID; 0 when absent
    // Its index in IAMStreamSelect; -1 when it is not listed there.
    int32_t StreamIndex;
    int32_t Played;  // 1 for the edition presented
    // What it plays, in nanoseconds: for the edition presented, the
    // duration IMediaSeeking gives (linked segments and a hard-linked chain
    // included); for another, an ordered edition's virtual duration of this
    // file alone, else the file's.
    int64_t DurationNs;
} MKV_EDITION_FACTS;

typedef struct MKV_TIMELINE_PIECE {
    uint32_t cbSize;
    uint32_t State;           // MKV_PIECE_
    int32_t Linked;           // 1 when the piece plays another segment than the open file's
    uint8_t SegmentUuid[16];  // that segment's SegmentUUID; zeros for the open file
    // The range it plays on its segment's own timeline (nanoseconds from the
    // Segment's start, as chapter times count; the end excluded, -1 while it
    // is not known), and where it starts on the timeline presented.
    int64_t SourceStartNs;
    int64_t SourceEndNs;
    int64_t VirtualStartNs;
} MKV_TIMELINE_PIECE;

typedef struct MKV_LINKED_SEGMENT {
    uint32_t cbSize;
    uint32_t Role;            // MKV_LINK_PREVIOUS, NEXT or CHAPTER
    uint32_t Status;          // MKV_LINK_
    uint8_t SegmentUuid[16];  // the SegmentUUID the file names
    // The bytes the folder search read of the file that has it (0 when none
    // does); each candidate's header is read once, at most a few KiB.
    uint64_t BytesProbed;
} MKV_LINKED_SEGMENT;

QUOR_MKV_TIMELINE_INTERFACE("4A722812-4F87-44E6-8032-13791A52CDF9")
IMKVTimeline : public IUnknown {
public:
    // Every EditionEntry of the file, in file order (0 without chapters).
    virtual HRESULT STDMETHODCALLTYPE GetEditionCount(int32_t* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEdition(int32_t index, MKV_EDITION_FACTS* facts) = 0;
    // The name players show: its EditionDisplay in the user's language, else
    // its TITLE tag, else "Edition N" (N from 1), with ", ordered" for an
    // ordered edition.
    virtual HRESULT STDMETHODCALLTYPE GetEditionName(int32_t index, LPWSTR* name) = 0;
    // The edition presented (-1 when the file has none) and the rule.
    virtual HRESULT STDMETHODCALLTYPE GetPlayedEdition(int32_t* index, int32_t* rule) = 0;
    // Presents the edition from its start, as a seek to 0 does (also while
    // stopped, and also a hidden one). S_FALSE when it is presented already.
    virtual HRESULT STDMETHODCALLTYPE SelectEdition(int32_t index) = 0;
    // The pieces of the timeline presented, in the order they play: one
    // piece, the whole file, for a not-ordered edition.
    virtual HRESULT STDMETHODCALLTYPE GetPieceCount(int32_t* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPiece(int32_t index, MKV_TIMELINE_PIECE* piece) = 0;
    // The segments the file links to (hard links and ordered chapters of
    // the edition presented), each once, with the file found for it (*path
    // null when none) and whether it plays.
    virtual HRESULT STDMETHODCALLTYPE GetLinkedSegmentCount(int32_t* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLinkedSegment(int32_t index, MKV_LINKED_SEGMENT* facts, LPWSTR* path) = 0;
};
