/*
 * Gives tests the numeric element IDs they pass as the id argument of functions such as Element
 * and Master. The constants hold no state and need no set-up. EncodeId only drops leading zero
 * bytes, so each value has to carry its own length marker; an ID typed without it would be written
 * as a different or malformed one. Nesting is not expressed here: the groups follow the usual
 * parents, and the caller places a child inside the right master.
 */
#pragma once
// Element IDs the test writer emits, as they appear in the file (marker bits
// included), so a test can write any of them with EbmlWriter.

#include <cstdint>

namespace QuorTest {
namespace MatroskaId {

// The first set bit gives the length: 0x1A is 0001 1010, with the bit in fourth place, so four
// bytes; 0x42 is 0100 0010, so two.
constexpr uint32_t kEbml = 0x1A45DFA3;
constexpr uint32_t kEbmlVersion = 0x4286;
constexpr uint32_t kEbmlReadVersion = 0x42F7;
constexpr uint32_t kEbmlMaxIdLength = 0x42F2;
constexpr uint32_t kEbmlMaxSizeLength = 0x42F3;
constexpr uint32_t kDocType = 0x4282;
constexpr uint32_t kDocTypeVersion = 0x4287;
constexpr uint32_t kDocTypeReadVersion = 0x4285;
// One ID byte plus at least one size byte makes two bytes the smallest gap a Void can fill.
constexpr uint32_t kVoid = 0xEC;

constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB;
// The payload is the target's ID as raw bytes, marker included: 1C 53 BB 6B for Cues.
constexpr uint32_t kSeekId = 0x53AB;
constexpr uint32_t kSeekPosition = 0x53AC;

constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimecodeScale = 0x2AD7B1;
// A float counted in TimecodeScale units, not seconds: 2500.0 at a scale of 1000000 ns is 2.5 s.
constexpr uint32_t kDuration = 0x4489;

constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kTrackType = 0x83;
// An absent flag reads as 1, so a non-default track needs an explicit 0.
constexpr uint32_t kFlagDefault = 0x88;
// Nanoseconds, unaffected by TimecodeScale: 40000000 is 25 frames per second.
constexpr uint32_t kDefaultDuration = 0x23E383;
constexpr uint32_t kTrackTimecodeScale = 0x23314F;
constexpr uint32_t kName = 0x536E;
constexpr uint32_t kLanguage = 0x22B59C;
constexpr uint32_t kCodecId = 0x86;
constexpr uint32_t kCodecPrivate = 0x63A2;
constexpr uint32_t kVideo = 0xE0;
constexpr uint32_t kPixelWidth = 0xB0;
constexpr uint32_t kPixelHeight = 0xBA;
constexpr uint32_t kDisplayWidth = 0x54B0;
constexpr uint32_t kDisplayHeight = 0x54BA;
constexpr uint32_t kDisplayUnit = 0x54B2;
// The Video master's picture description.
constexpr uint32_t kFlagInterlaced = 0x9A;
constexpr uint32_t kFieldOrder = 0x9D;
constexpr uint32_t kStereoMode = 0x53B8;
constexpr uint32_t kPixelCropBottom = 0x54AA;
constexpr uint32_t kPixelCropTop = 0x54BB;
constexpr uint32_t kPixelCropLeft = 0x54CC;
constexpr uint32_t kPixelCropRight = 0x54DD;
constexpr uint32_t kColour = 0x55B0;
constexpr uint32_t kMatrixCoefficients = 0x55B1;
constexpr uint32_t kBitsPerChannel = 0x55B2;
constexpr uint32_t kChromaSitingHorz = 0x55B7;
constexpr uint32_t kChromaSitingVert = 0x55B8;
constexpr uint32_t kRange = 0x55B9;
constexpr uint32_t kTransferCharacteristics = 0x55BA;
constexpr uint32_t kPrimaries = 0x55BB;
constexpr uint32_t kMaxCll = 0x55BC;
constexpr uint32_t kMaxFall = 0x55BD;
constexpr uint32_t kMasteringMetadata = 0x55D0;
constexpr uint32_t kPrimaryRChromaticityX = 0x55D1;  // then RY, GX, GY, BX, BY, WhitePointX, Y: 0x55D2 to 0x55D8
constexpr uint32_t kLuminanceMax = 0x55D9;
constexpr uint32_t kLuminanceMin = 0x55DA;
constexpr uint32_t kProjection = 0x7670;
constexpr uint32_t kProjectionType = 0x7671;
constexpr uint32_t kProjectionPoseYaw = 0x7673;
constexpr uint32_t kProjectionPosePitch = 0x7674;
constexpr uint32_t kProjectionPoseRoll = 0x7675;
constexpr uint32_t kAudio = 0xE1;
constexpr uint32_t kSamplingFrequency = 0xB5;
constexpr uint32_t kChannels = 0x9F;
constexpr uint32_t kBitDepth = 0x6264;
constexpr uint32_t kSeekPreRoll = 0x56BB;
constexpr uint32_t kContentEncodings = 0x6D80;
constexpr uint32_t kContentEncoding = 0x6240;
// Decoding undoes the highest order first.
constexpr uint32_t kContentEncodingOrder = 0x5031;
// A bit mask: 1 covers the frames, 2 the CodecPrivate, 3 both.
constexpr uint32_t kContentEncodingScope = 0x5032;
constexpr uint32_t kContentEncodingType = 0x5033;
constexpr uint32_t kContentCompression = 0x5034;
constexpr uint32_t kContentCompAlgo = 0x4254;
constexpr uint32_t kContentCompSettings = 0x4255;
constexpr uint32_t kContentEncryption = 0x5035;
constexpr uint32_t kContentEncAlgo = 0x47E1;

constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kCuePoint = 0xBB;
constexpr uint32_t kCueTime = 0xB3;
constexpr uint32_t kCueTrackPositions = 0xB7;
constexpr uint32_t kCueTrack = 0xF7;
constexpr uint32_t kCueClusterPosition = 0xF1;

constexpr uint32_t kCluster = 0x1F43B675;
// Blocks store a signed 16-bit offset from this value: timecode 5000 with a block at -40 gives
// 4960.
constexpr uint32_t kClusterTimecode = 0xE7;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kBlockDuration = 0x9B;
// Signed and relative to its own Block. Its presence marks a delta frame, since a Block has no
// keyframe flag.
constexpr uint32_t kReferenceBlock = 0xFB;

constexpr uint32_t kAttachments = 0x1941A469;
constexpr uint32_t kAttachedFile = 0x61A7;
constexpr uint32_t kFileDescription = 0x467E;
constexpr uint32_t kFileName = 0x466E;
constexpr uint32_t kFileMediaType = 0x4660;
constexpr uint32_t kFileData = 0x465C;
constexpr uint32_t kFileUid = 0x46AE;
constexpr uint32_t kChapters = 0x1043A770;
constexpr uint32_t kEditionEntry = 0x45B9;
constexpr uint32_t kEditionUid = 0x45BC;
constexpr uint32_t kEditionFlagHidden = 0x45BD;
constexpr uint32_t kEditionFlagDefault = 0x45DB;
constexpr uint32_t kEditionFlagOrdered = 0x45DD;
constexpr uint32_t kEditionDisplay = 0x4520;
constexpr uint32_t kEditionString = 0x4521;
constexpr uint32_t kEditionLanguageIetf = 0x45E4;
constexpr uint32_t kChapterUid = 0x73C4;
constexpr uint32_t kChapterSegmentUuid = 0x6E67;
constexpr uint32_t kChapterSegmentEditionUid = 0x6EBC;
constexpr uint32_t kChapterAtom = 0xB6;
constexpr uint32_t kChapterTimeStart = 0x91;
constexpr uint32_t kChapterTimeEnd = 0x92;
constexpr uint32_t kChapterFlagHidden = 0x98;
// Differs from kChapterFlagHidden only by the leading 0x45; losing that byte would write the other
// flag.
constexpr uint32_t kChapterFlagEnabled = 0x4598;
constexpr uint32_t kChapterDisplay = 0x80;
constexpr uint32_t kChapString = 0x85;
constexpr uint32_t kChapLanguage = 0x437C;
constexpr uint32_t kChapLanguageIetf = 0x437D;

constexpr uint32_t kTags = 0x1254C367;
constexpr uint32_t kTag = 0x7373;
constexpr uint32_t kTargets = 0x63C0;
constexpr uint32_t kTargetTypeValue = 0x68CA;
constexpr uint32_t kTagTrackUid = 0x63C5;
constexpr uint32_t kTagEditionUid = 0x63C9;
constexpr uint32_t kSimpleTag = 0x67C8;
constexpr uint32_t kTagName = 0x45A3;
constexpr uint32_t kTagString = 0x4487;

// These four are children of Info, not Tags; InfoFields has no member for them, so they go in
// through ExtraChildren.
constexpr uint32_t kTitle = 0x7BA9;
constexpr uint32_t kSegmentUuid = 0x73A4;
constexpr uint32_t kPrevUuid = 0x3CB923;
constexpr uint32_t kNextUuid = 0x3EB923;

}  // namespace MatroskaId
}  // namespace QuorTest
