/*
 * Turns plain field structures into Matroska header elements. Each element function gathers
 * finished children in a vector, in the order they are to appear, and wraps them with Master, so
 * nested structures are encoded first. The track and encoding helpers only fill structures, which
 * a test can alter before passing them to TracksElement or ContentEncodingsElement. Values are not
 * checked against each other, so contradictory headers can be built.
 */
#include "MatroskaElements.h"

#include "MatroskaIds.h"

namespace QuorTest {
namespace {

// An empty optional writes nothing, while a present 0 is written as one zero byte. Tests can thus
// tell a reader's default from an explicit zero.
void AddUnsigned(std::vector<Bytes>& children, uint32_t id, const std::optional<uint64_t>& value) {
    if (value) children.push_back(UnsignedElement(id, *value));
}

// The value carries its own width, which must be 4 or 8, or FloatElement throws.
void AddFloat(std::vector<Bytes>& children, uint32_t id, const std::optional<FloatValue>& value) {
    if (value) children.push_back(FloatElement(id, value->Value, value->Width));
}

void AddString(std::vector<Bytes>& children, uint32_t id, const std::optional<std::string>& value) {
    if (value) children.push_back(StringElement(id, *value));
}

// Extras are complete encoded elements and are copied as they are, so they may repeat a known
// child or be malformed.
void AddExtras(std::vector<Bytes>& children, const std::vector<Bytes>& extras) {
    children.insert(children.end(), extras.begin(), extras.end());
}

// Versions a writer of this DocType would announce; the reader ignores them.
constexpr uint64_t kEbmlVersionValue = 1;
// These two limits match the widest ID and size field that EncodeId and EncodeSize produce, so
// they must change together.
constexpr uint64_t kEbmlMaxIdLengthValue = 4;
constexpr uint64_t kEbmlMaxSizeLengthValue = 8;
constexpr uint64_t kDocTypeVersionValue = 2;

}  // namespace

Bytes EbmlHeader(const EbmlHeaderFields& fields) {
    std::vector<Bytes> children;
    // The two tests of DocTypeFirst are opposites, so DocType is written in one place or the other
    // and never twice.
    if (fields.DocTypeFirst) AddString(children, MatroskaId::kDocType, fields.DocType);
    children.push_back(UnsignedElement(MatroskaId::kEbmlVersion, kEbmlVersionValue));
    children.push_back(UnsignedElement(MatroskaId::kEbmlReadVersion, kEbmlVersionValue));
    children.push_back(UnsignedElement(MatroskaId::kEbmlMaxIdLength, kEbmlMaxIdLengthValue));
    children.push_back(UnsignedElement(MatroskaId::kEbmlMaxSizeLength, kEbmlMaxSizeLengthValue));
    if (!fields.DocTypeFirst) AddString(children, MatroskaId::kDocType, fields.DocType);
    children.push_back(UnsignedElement(MatroskaId::kDocTypeVersion, kDocTypeVersionValue));
    children.push_back(UnsignedElement(MatroskaId::kDocTypeReadVersion, kDocTypeVersionValue));
    AddExtras(children, fields.ExtraChildren);
    return Master(MatroskaId::kEbml, children);
}

Bytes InfoElement(const InfoFields& fields) {
    std::vector<Bytes> children;
    // Duration is counted in units of TimecodeScale. Writing it first shows whether a reader waits
    // for the scale before converting.
    if (fields.DurationFirst) AddFloat(children, MatroskaId::kDuration, fields.Duration);
    AddUnsigned(children, MatroskaId::kTimecodeScale, fields.TimecodeScale);
    if (!fields.DurationFirst) AddFloat(children, MatroskaId::kDuration, fields.Duration);
    AddExtras(children, fields.ExtraChildren);
    return Master(MatroskaId::kInfo, children);
}

Bytes TrackEntryElement(const TrackEntryFields& fields) {
    std::vector<Bytes> children;
    AddUnsigned(children, MatroskaId::kTrackNumber, fields.TrackNumber);
    AddUnsigned(children, MatroskaId::kTrackType, fields.TrackType);
    AddString(children, MatroskaId::kCodecId, fields.CodecId);
    // A present but empty value writes an element of length zero, which differs from having no
    // CodecPrivate.
    if (fields.CodecPrivate) children.push_back(BinaryElement(MatroskaId::kCodecPrivate, *fields.CodecPrivate));
    AddFloat(children, MatroskaId::kTrackTimecodeScale, fields.TrackTimecodeScale);
    AddUnsigned(children, MatroskaId::kFlagDefault, fields.FlagDefault);
    AddUnsigned(children, MatroskaId::kDefaultDuration, fields.DefaultDuration);
    AddString(children, MatroskaId::kLanguage, fields.Language);
    if (fields.Name) children.push_back(Utf8Element(MatroskaId::kName, *fields.Name));
    // Presence of the structure decides, not TrackType, so a track can carry settings that do not
    // match its type. A structure without any values still writes an empty master.
    if (fields.Video) {
        std::vector<Bytes> video;
        AddUnsigned(video, MatroskaId::kPixelWidth, fields.Video->PixelWidth);
        AddUnsigned(video, MatroskaId::kPixelHeight, fields.Video->PixelHeight);
        AddUnsigned(video, MatroskaId::kDisplayWidth, fields.Video->DisplayWidth);
        AddUnsigned(video, MatroskaId::kDisplayHeight, fields.Video->DisplayHeight);
        AddExtras(video, fields.Video->ExtraChildren);
        children.push_back(Master(MatroskaId::kVideo, video));
    }
    if (fields.Audio) {
        std::vector<Bytes> audio;
        AddFloat(audio, MatroskaId::kSamplingFrequency, fields.Audio->SamplingFrequency);
        AddUnsigned(audio, MatroskaId::kChannels, fields.Audio->Channels);
        AddUnsigned(audio, MatroskaId::kBitDepth, fields.Audio->BitDepth);
        AddExtras(audio, fields.Audio->ExtraChildren);
        children.push_back(Master(MatroskaId::kAudio, audio));
    }
    AddUnsigned(children, MatroskaId::kSeekPreRoll, fields.SeekPreRoll);
    // An empty list leaves the element out here, whereas a direct call to ContentEncodingsElement
    // with an empty list returns an empty master.
    if (!fields.ContentEncodings.empty()) children.push_back(ContentEncodingsElement(fields.ContentEncodings));
    AddExtras(children, fields.ExtraChildren);
    return Master(MatroskaId::kTrackEntry, children);
}

Bytes ContentEncodingsElement(const std::vector<ContentEncodingFields>& encodings) {
    // AES, the one algorithm Matroska's encryption names today.
    constexpr uint64_t kAesAlgorithm = 5;
    std::vector<Bytes> children;
    // Encodings are written in list order. Order is only a stored value and does not sort them, so
    // the two can disagree.
    for (const ContentEncodingFields& encoding : encodings) {
        std::vector<Bytes> encodingChildren;
        AddUnsigned(encodingChildren, MatroskaId::kContentEncodingOrder, encoding.Order);
        AddUnsigned(encodingChildren, MatroskaId::kContentEncodingScope, encoding.Scope);
        AddUnsigned(encodingChildren, MatroskaId::kContentEncodingType, encoding.Type);
        // The flag alone writes the master. Without an algorithm the child is missing, and the
        // reader has to apply its default.
        if (encoding.HasCompression) {
            std::vector<Bytes> compression;
            AddUnsigned(compression, MatroskaId::kContentCompAlgo, encoding.CompressionAlgorithm);
            if (encoding.CompressionSettings)
                compression.push_back(BinaryElement(MatroskaId::kContentCompSettings, *encoding.CompressionSettings));
            encodingChildren.push_back(Master(MatroskaId::kContentCompression, compression));
        }
        // Only announces encryption; no frame data is changed here. It is independent of the
        // compression flag, so one encoding can carry both.
        if (encoding.HasEncryption) {
            encodingChildren.push_back(
                Master(MatroskaId::kContentEncryption, {UnsignedElement(MatroskaId::kContentEncAlgo, kAesAlgorithm)}));
        }
        children.push_back(Master(MatroskaId::kContentEncoding, encodingChildren));
    }
    return Master(MatroskaId::kContentEncodings, children);
}

// Sets the scope and algorithm 0, which is zlib in Matroska. HasCompression keeps the structure's
// default, and the caller must supply payloads that are already compressed.
ContentEncodingFields ZlibEncoding(uint64_t scope) {
    ContentEncodingFields encoding;
    encoding.Scope = scope;
    encoding.CompressionAlgorithm = 0;
    return encoding;
}

ContentEncodingFields HeaderStrippingEncoding(const Bytes& strippedBytes, uint64_t scope) {
    constexpr uint64_t kHeaderStripping = 3;
    ContentEncodingFields encoding;
    encoding.Scope = scope;
    encoding.CompressionAlgorithm = kHeaderStripping;
    // A reader puts these bytes back in front of the data it unpacks, so the caller must leave
    // them off the payloads it writes.
    encoding.CompressionSettings = strippedBytes;
    return encoding;
}

// Entries keep their order, and duplicate track numbers are written as given.
Bytes TracksElement(const std::vector<TrackEntryFields>& entries) {
    std::vector<Bytes> children;
    for (const TrackEntryFields& entry : entries) children.push_back(TrackEntryElement(entry));
    return Master(MatroskaId::kTracks, children);
}

TrackEntryFields VideoTrack(uint64_t trackNumber, const std::string& codecId) {
    TrackEntryFields fields;
    fields.TrackNumber = trackNumber;
    fields.TrackType = kTrackTypeVideo;
    fields.CodecId = codecId;
    // Creates the structure so that a Video master is written and the caller can set its
    // dimensions directly.
    fields.Video = VideoFields{};
    return fields;
}

TrackEntryFields AudioTrack(uint64_t trackNumber, const std::string& codecId) {
    TrackEntryFields fields;
    fields.TrackNumber = trackNumber;
    fields.TrackType = kTrackTypeAudio;
    fields.CodecId = codecId;
    // As for video, this makes the Audio master appear even if the caller changes nothing in it.
    fields.Audio = AudioFields{};
    return fields;
}

TrackEntryFields SubtitleTrack(uint64_t trackNumber, const std::string& codecId) {
    TrackEntryFields fields;
    fields.TrackNumber = trackNumber;
    fields.TrackType = kTrackTypeSubtitle;
    fields.CodecId = codecId;
    return fields;
}

// One point can hold positions for several tracks, and points are not sorted. Matroska counts
// cluster positions from the start of the Segment's payload, not of the file, so the caller must
// pass them that way.
Bytes CuesElement(const std::vector<CuePointFields>& points) {
    std::vector<Bytes> children;
    for (const CuePointFields& point : points) {
        std::vector<Bytes> pointChildren;
        AddUnsigned(pointChildren, MatroskaId::kCueTime, point.Time);
        for (const CueTrackPositionFields& position : point.Positions) {
            std::vector<Bytes> positionChildren;
            AddUnsigned(positionChildren, MatroskaId::kCueTrack, position.Track);
            AddUnsigned(positionChildren, MatroskaId::kCueClusterPosition, position.ClusterPosition);
            pointChildren.push_back(Master(MatroskaId::kCueTrackPositions, positionChildren));
        }
        children.push_back(Master(MatroskaId::kCuePoint, pointChildren));
    }
    return Master(MatroskaId::kCues, children);
}

Bytes SeekHeadElement(const std::vector<SeekEntry>& entries) {
    std::vector<Bytes> children;
    for (const SeekEntry& entry : entries) {
        // The target's ID is stored as its encoded bytes, not as a number. The position is written
        // in kSeekPositionWidth bytes whatever its value, so a SeekHead can be built with zeros to
        // measure it, then rebuilt with the real positions without moving what follows.
        children.push_back(Master(MatroskaId::kSeek,
                                  {BinaryElement(MatroskaId::kSeekId, EncodeId(entry.Id)),
                                   UnsignedElement(MatroskaId::kSeekPosition, entry.Position, kSeekPositionWidth)}));
    }
    return Master(MatroskaId::kSeekHead, children);
}

// The total includes the header, so sizes below 2 throw.
Bytes VoidElement(uint64_t totalSize) {
    return ElementOfTotalSize(MatroskaId::kVoid, totalSize, false);
}

Bytes AttachmentsElement(uint64_t totalSize) {
    // The payload is one Void child, so a reader that descends finds a valid element. With a
    // four-byte ID, a total of 20 leaves 15 bytes: a two-byte Void header and 13 zeros. A total of
    // 6 leaves one byte, too few for a Void, and throws.
    return ElementOfTotalSize(MatroskaId::kAttachments, totalSize, true);
}

Bytes TagsElement(uint64_t totalSize) {
    // Filled in the same way, so it serves as an element of known length and holds no actual tags.
    return ElementOfTotalSize(MatroskaId::kTags, totalSize, true);
}

}  // namespace QuorTest
