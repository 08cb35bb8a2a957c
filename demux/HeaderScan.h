#pragma once
// One run of MKVDemux::Open: reads the file header forwards into a private
// memory window of at most 10 MiB, scans the Segment up to the first Cluster,
// and follows the SeekHead to the Cues, Chapters, Tags and Attachments when
// they lie further on.

#include <cstdint>
#include <memory>

#include "GrowableMemIO.h"
#include "InputStream.h"
#include "TrackInfo.h"

namespace libebml {
class EbmlElement;
class EbmlStream;
}  // namespace libebml

class MKVDemux;

class HeaderScan {
public:
    HeaderScan(MKVDemux& demux, QuorMP::InputStream& stream);
    ~HeaderScan();

    // Fills the demultiplexer's header fields and `tracks`. Returns whether a
    // Segment Info element was read.
    bool Run(TrackList* tracks, int64_t* firstClusterPosition);

    // Nothing beyond this window offset is ever loaded.
    static constexpr uint64_t kWindowLimit = 0xA00000;
    // Bytes made available before each element header is read.
    static constexpr uint64_t kHeaderProbe = 16;
    // Bytes read of a first Cluster of unknown size to find its timecode.
    static constexpr uint64_t kUnknownClusterProbe = 65536;

private:
    bool MakeAvailable(uint64_t count);
    // Makes the whole data of an element of known size available; false when
    // it lies beyond the window's limit or the end of the file.
    bool LoadWhole(const libebml::EbmlElement& element);
    bool ReadEbmlHeader();
    void ScanSegment(libebml::EbmlElement& segment, int64_t* firstClusterPosition);
    // Handles one child of the Segment; false when the scan ends with it.
    bool HandleSegmentChild(libebml::EbmlElement* child, int64_t* firstClusterPosition);
    void ReadFirstClusterTimecode(uint64_t clusterStart);
    // Sets StartTimecode from the ClusterTimecode in the loaded part of the
    // Cluster at `clusterStart`; false when it is not there.
    bool FindClusterTimecode(uint64_t clusterStart);
    void JumpToCues(int64_t* firstClusterPosition);
    void ReadTracks(TrackList* tracks);
    // Chapters or Tags, whole in the window, into the demultiplexer's metadata.
    void ReadMetadata(const libebml::EbmlElement& element);
    // Follows the SeekHead to Chapters and Tags the scan did not meet (muxers
    // often write Tags after the last Cluster).
    void JumpToMetadata();
    // The AttachedFiles of the Attachments element the scan met or the
    // SeekHead points at, through the byte source.
    void ReadAttachments();
    void ReadElementFully(libebml::EbmlElement& element);
    void SkipTo(uint64_t windowOffset);

    MKVDemux& Demux;
    QuorMP::InputStream& Stream;
    std::unique_ptr<GrowableMemIO> Window;
    std::unique_ptr<libebml::EbmlStream> Ebml;
    uint64_t SegmentDataStart = 0;
    bool InfoSeen = false;
    bool ClusterSeen = false;
    bool AttachmentsFound = false;
    uint64_t AttachmentsPosition = 0;  // file offset of the Attachments element
};
