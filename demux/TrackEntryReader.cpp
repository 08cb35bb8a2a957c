/*
 * Builds a TrackInfo from a parsed TrackEntry in stages, each of which can refuse the track and
 * leave a reason. ReadTrackEntry gathers the children, picks the kind from the TrackType, starts a
 * zeroed record, undoes the encodings of the CodecPrivate, and passes the record to the video,
 * audio or subtitle reader. The readers share an EntryContext and may return null in place of the
 * record. Larger codec data is pointed at rather than copied, so the entry and the byte store must
 * outlive the record. The order of the stages decides which reason is reported when several apply.
 */
#include "TrackEntryReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <ebml/EbmlUnicodeString.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTrackAudio.h>
#include <matroska/KaxTrackEntryData.h>
#include <matroska/KaxTrackVideo.h>
#include <matroska/KaxTracks.h>

#include "ChildElements.h"
#include "ContentDecoder.h"
#include "ContentEncodingReader.h"
#include "HeaderScan.h"
#include "HevcConfiguration.h"
#include "VideoPictureReader.h"

using namespace libebml;
using namespace libmatroska;

namespace {

// Matroska TrackType values.
constexpr uint64_t kTrackTypeVideo = 1;
constexpr uint64_t kTrackTypeAudio = 2;
constexpr uint64_t kTrackTypeSubtitle = 17;

// Must equal the size of the Language arrays in AudioTrackInfo and SubtitleTrackInfo, since
// CopyLanguage gets only a pointer and bounds its copy by this.
constexpr size_t kLanguageLength = 4;

// Matroska's DisplayUnit for pixels, its default.
constexpr uint64_t kDisplayUnitPixels = 0;

// A_MS/ACM: a WAVEFORMATEX of 18 bytes whose last WORD, cbSize, counts the
// extra bytes that follow it.
constexpr size_t kWaveFormatSize = 18;
constexpr size_t kWaveFormatExtraSizeOffset = 16;
// WAVE_FORMAT_EXTENSIBLE: 22 extra bytes, the SubFormat their last 16.
constexpr size_t kWaveFormatExtensible = 0xFFFE;
constexpr size_t kExtensibleExtraSize = 22;

// A decoded CodecPrivate larger than this leaves the track out: no header
// element the demultiplexer reads holds more than its window.
constexpr uint64_t kMaxDecodedCodecPrivateSize = HeaderScan::kWindowLimit;

// Float to integer, truncating toward zero, after rounding to single
// precision; values no integer can hold become 0 instead of undefined.
int64_t TruncateSingle(double value) {
    // Single precision absorbs tiny errors in a stored double: 47999.999 becomes 48000.0f, because
    // floats of that size are about 0.004 apart, and so truncates to 48000 instead of 47999.
    const float single = static_cast<float>(value);
    // NaN has to be caught here: it compares false against both limits below and would otherwise
    // reach the integer cast.
    if (!std::isfinite(single)) return 0;
    const double truncated = std::trunc(static_cast<double>(single));
    // The largest int64_t has no exact double and converts to 2^63, one more than the type holds,
    // so the upper test must be >= and not >.
    if (truncated <= static_cast<double>(std::numeric_limits<int64_t>::min()) ||
        truncated >= static_cast<double>(std::numeric_limits<int64_t>::max()))
        return 0;
    return static_cast<int64_t>(truncated);
}

// The children of one TrackEntry that the readers take; a later occurrence
// of a kind replaces an earlier one.
struct EntryChildren {
    // All these pointers are borrowed from the entry and own nothing. Null means the entry has no
    // such child, which each user has to handle unless StartRecord has already required it.
    const KaxTrackNumber* Number = nullptr;
    const KaxCodecID* CodecId = nullptr;
    const KaxCodecPrivate* CodecPrivate = nullptr;
    const KaxTrackVideo* Video = nullptr;
    const KaxTrackAudio* Audio = nullptr;
    const KaxTrackFlagDefault* FlagDefault = nullptr;
    const KaxTrackDefaultDuration* DefaultDuration = nullptr;
    const KaxTrackLanguage* Language = nullptr;
    const KaxTrackName* Name = nullptr;
    const KaxSeekPreRoll* SeekPreRoll = nullptr;
};

// Offers every child to every slot; RememberChild keeps the one whose type fits. A new kind of
// child needs both a field in EntryChildren and a line here.
EntryChildren CollectChildren(const KaxTrackEntry& entry) {
    EntryChildren children;
    for (size_t index = 0; index < entry.ListSize(); ++index) {
        const EbmlElement* child = entry[static_cast<unsigned int>(index)];
        if (child == nullptr) continue;
        RememberChild(child, children.Number);
        RememberChild(child, children.CodecId);
        RememberChild(child, children.CodecPrivate);
        RememberChild(child, children.Video);
        RememberChild(child, children.Audio);
        RememberChild(child, children.FlagDefault);
        RememberChild(child, children.DefaultDuration);
        RememberChild(child, children.Language);
        RememberChild(child, children.Name);
        RememberChild(child, children.SeekPreRoll);
    }
    return children;
}

// The CodecPrivate as the codec sees it: after its ContentEncodings are
// undone. Data lives in the Tracks element or in the demultiplexer's store.
struct PrivateBytes {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    // Tells a missing CodecPrivate from an empty one: with Present true and Size 0, Data may be
    // null. An HEVC track is refused for either, but with different reasons.
    bool Present = false;
};

// What one kind reader works from.
struct EntryContext {
    // Refers to the local object in ReadTrackEntry, so a context must not be kept beyond that
    // call.
    const EntryChildren& Children;
    PrivateBytes CodecPrivate;
    TrackByteStore* Store;
    std::string* Reason;  // set when the record is refused
};

// Codecs that Matroska files carry but for which the Windows SDK defines no
// media type a decoder would accept.
const char* CodecWithoutMediaType(const std::string& codecId) {
    static const struct {
        const char* CodecId;
        const char* Name;
    } kCodecs[] = {{"A_MLP", "MLP"}};
    for (const auto& codec : kCodecs) {
        if (codecId == codec.CodecId) return codec.Name;
    }
    return nullptr;
}

// Subtitles need no name here: ReadTrackEntry leaves hasKindMaster true for them, so StartRecord
// never asks.
const char* KindMasterName(int32_t kind) {
    return kind == MKV_TRACK_VIDEO ? "Video" : "Audio";
}

// Common steps of the three readers: the record with its kind, number, codec
// and default flag, or nullptr (with the reason) when a required child is
// missing or the CodecID is refused.
std::unique_ptr<TrackInfo> StartRecord(int32_t kind, const EntryChildren& children, bool hasKindMaster,
                                       std::string* reason) {
    // The checks run from the most basic child to the codec, and the first that fails supplies the
    // reason. Later code relies on them: it dereferences Number and CodecId, and the readers
    // dereference Video or Audio, without testing again.
    if (children.Number == nullptr) {
        *reason = "no TrackNumber";
        return nullptr;
    }
    if (children.CodecId == nullptr) {
        *reason = "no CodecID";
        return nullptr;
    }
    if (!hasKindMaster) {
        *reason = std::string("no ") + KindMasterName(kind) + " element";
        return nullptr;
    }
    // Held in a local because its place in the record depends on the kind, and video records have
    // no SubType.
    int32_t subType = 0;
    const std::string codecId = children.CodecId->GetValue();
    const int32_t codec = TrackEntryReader::MapCodecId(kind, codecId, &subType);
    if (codec < 0) {
        const char* withoutType = CodecWithoutMediaType(codecId);
        *reason = withoutType != nullptr ? std::string(withoutType) + " has no DirectShow media type"
                                         : "unsupported codec \"" + codecId + "\"";
        return nullptr;
    }
    auto record = std::make_unique<TrackInfo>();
    // The readers write only what the entry supplies, so all else must already read as 0 or null.
    // Clearing the raw bytes covers the whole union, whichever member Kind selects. TrackInfo must
    // stay a plain data type for this to be valid.
    std::memset(record.get(), 0, sizeof(TrackInfo));
    record->Kind = kind;
    record->TrackNumber = static_cast<int32_t>(children.Number->GetValue());
    record->Codec = codec;
    record->IsDefault = (children.FlagDefault != nullptr && children.FlagDefault->GetValue() == 1) ? 1 : 0;
    // Written only to the union member of this kind; storing through another member would
    // overwrite unrelated fields of the active one.
    if (kind == MKV_TRACK_AUDIO) record->Audio.SubType = subType;
    if (kind == MKV_TRACK_SUBTITLE) record->Subtitle.SubType = subType;
    return record;
}

// The CodecPrivate with every encoding of its scope undone; false (with the
// reason) when that fails.
bool DecodeCodecPrivate(const EntryChildren& children, const std::vector<ContentEncodingInfo>& encodings,
                        TrackByteStore* store, PrivateBytes* bytes, std::string* reason) {
    // A missing CodecPrivate is no failure at this point. Present stays false, and each reader
    // decides whether its codec can do without.
    if (children.CodecPrivate == nullptr) return true;
    bytes->Present = true;
    bytes->Data = children.CodecPrivate->GetBuffer();
    bytes->Size = children.CodecPrivate->GetSize();
    ContentDecoder decoder(encodings, kEncodingScopeCodecPrivate);
    // With no encoding in the CodecPrivate's scope, the bytes are used where they lie, inside the
    // entry, and nothing is added to the store.
    if (decoder.Empty()) return true;
    // Decodes straight into a new list node, so the address handed out below stays good when later
    // tracks add theirs. A failed decode removes the node again.
    std::vector<uint8_t>& decoded = store->emplace_back();
    if (!decoder.Decode(bytes->Data, bytes->Size, kMaxDecodedCodecPrivateSize, &decoded)) {
        store->pop_back();
        *reason = "the CodecPrivate cannot be decompressed";
        return false;
    }
    // Decoding to nothing gives a definite null with size 0, which is why the readers test Size
    // before they copy or point at Data.
    bytes->Data = decoded.empty() ? nullptr : decoded.data();
    bytes->Size = decoded.size();
    return true;
}

// Relies on the destination being zeroed by StartRecord: "eng" fills three bytes and the fourth is
// still 0. Without a Language element all four bytes stay 0.
void CopyLanguage(const EntryChildren& children, char* language) {
    if (children.Language == nullptr) return;
    // A bounded copy: a code shorter than 4 bytes is zero-terminated, a
    // longer one fills all 4 without a terminator.
    const std::string value = children.Language->GetValue();
    std::memcpy(language, value.data(), std::min(value.size(), kLanguageLength));
}

// UTF-16 code units of the name, at most capacity - 1, zero-terminated; a
// surrogate pair is never cut in half.
void CopyName(const UTFstring& name, char16_t* destination, size_t capacity) {
    size_t used = 0;
    const wchar_t* text = name.c_str();
    for (size_t index = 0; text != nullptr && text[index] != 0; ++index) {
        const uint32_t codePoint = static_cast<uint32_t>(text[index]);
        if (codePoint > 0xFFFF) {
            // Both halves must fit in front of the terminator. With a capacity of 256 and 254
            // units used, a pair would need 256 of the 255 places, so the name ends there.
            if (used + 2 > capacity - 1) break;
            // For example U+1F600 gives offset 0xF600, whose upper bits 0x3D make 0xD83D and whose
            // lower ten bits 0x200 make 0xDE00.
            const uint32_t offset = codePoint - 0x10000;
            destination[used++] = static_cast<char16_t>(0xD800 + (offset >> 10));
            destination[used++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            if (used + 1 > capacity - 1) break;
            destination[used++] = static_cast<char16_t>(codePoint);
        }
    }
    // In bounds because every append above keeps used at capacity - 1 or less; an empty name
    // becomes just the terminator.
    destination[used] = 0;
}

constexpr const char* kPrivateTooLarge = "CodecPrivate too large";

// AVCDecoderConfigurationRecord: version, profile, compatibility, level,
// length size, then counted parameter sets each with a 2-byte length. The
// reason when the record is refused; nullptr when it was read.
const char* ReadAvcConfiguration(const uint8_t* data, size_t size, VideoTrackInfo* video) {
    constexpr const char* kBroken = "AVC configuration record is broken";
    constexpr size_t kProfileOffset = 1;
    constexpr size_t kLevelOffset = 3;
    constexpr size_t kLengthSizeOffset = 4;
    constexpr size_t kSequenceCountOffset = 5;
    constexpr size_t kFirstSetOffset = 6;
    // Six bytes reach through the sequence set count, so the fixed fields below can be read
    // without further checks. After a refusal the video fields may be partly filled, and the
    // caller drops the record.
    if (data == nullptr || size < kFirstSetOffset) return kBroken;
    video->AvcProfile = data[kProfileOffset];
    video->AvcLevel = data[kLevelOffset];
    // The low two bits hold the length size minus one, so a byte of 0xFF gives 3 + 1 = 4.
    video->NalLengthSize = (data[kLengthSizeOffset] & 3) + 1;

    size_t offset = kFirstSetOffset;
    // Appends `count` length-prefixed sets to `destination`; the reason when
    // one runs past the configuration or the destination's capacity.
    auto copySets = [&](int count, uint8_t* destination, size_t capacity, int32_t* used) -> const char* {
        size_t total = 0;
        for (int set = 0; set < count; ++set) {
            // The offset never passes size, because it only advances over bytes already checked.
            // That keeps these unsigned subtractions from wrapping round to huge values.
            if (size - offset < 2) return kBroken;
            const size_t length = (static_cast<size_t>(data[offset]) << 8) | data[offset + 1];
            if (size - offset - 2 < length) return kBroken;
            // The length prefix counts towards the capacity: a set of 25 bytes takes 27. As total
            // never exceeds capacity, this subtraction cannot wrap either.
            if (capacity - total < length + 2) return kPrivateTooLarge;
            // Copies the prefix together with the set, so the destination keeps the form of the
            // source and can be walked the same way.
            std::memcpy(destination + total, data + offset, length + 2);
            total += length + 2;
            offset += length + 2;
        }
        *used = static_cast<int32_t>(total);
        return nullptr;
    };
    // Only the low five bits are the count, so 0xE1 means one set. The limit passed is the 256
    // bytes for sequence sets and not the full size of PrivateData, which other codecs may fill.
    if (const char* reason =
            copySets(data[kSequenceCountOffset] & 0x1F, video->PrivateData, kAvcParameterSetCapacity, &video->PrivateSize))
        return reason;
    if (offset >= size) return kBroken;  // the picture parameter set count is missing
    // The lambda shares offset, so reading continues right behind this count byte. A count of 0
    // succeeds with PpsSize 0, and any bytes after the last picture set are ignored.
    const int pictureSets = data[offset++];
    return copySets(pictureSets, video->PpsData, sizeof video->PpsData, &video->PpsSize);
}

// The codecs whose CodecPrivate the record points at rather than copies.
bool IsNewVideoCodec(int32_t codec) {
    switch (codec) {
    case MKV_CODEC_HEVC:
    case MKV_CODEC_AV1:
    case MKV_CODEC_VP9:
    case MKV_CODEC_VP8:
    case MKV_CODEC_THEORA:
    case MKV_CODEC_MJPEG:
    case MKV_CODEC_MSMPEG4V3:
        return true;
    default:
        return false;
    }
}

// The new video codecs' CodecPrivate: the HEVC record's NAL units, or the
// bytes as they are (AV1, VP9, VP8, Theora, MJPEG, MS-MPEG4 v3). False with
// the reason when refused.
bool ReadNewVideoPrivate(const EntryContext& context, int32_t codec, VideoTrackInfo* video) {
    const PrivateBytes& bytes = context.CodecPrivate;
    if (codec != MKV_CODEC_HEVC) {
        // An empty CodecPrivate leaves ExtraData null and ExtraSize 0, the same as a missing one,
        // and the track is still accepted.
        if (bytes.Present && bytes.Size > 0) {
            video->ExtraData = bytes.Data;
            video->ExtraSize = static_cast<int32_t>(bytes.Size);
        }
        return true;
    }
    // Without its record an HEVC track has neither its parameter sets nor
    // the size of its NAL lengths.
    if (!bytes.Present) {
        *context.Reason = "no HEVC configuration record";
        return false;
    }
    HevcConfiguration configuration;
    if (!HevcConfiguration::Read(bytes.Data, bytes.Size, &configuration)) {
        *context.Reason = "HEVC configuration record is broken";
        return false;
    }
    video->AvcProfile = configuration.ProfileIdc;
    video->AvcLevel = configuration.LevelIdc;
    video->NalLengthSize = configuration.NalLengthSize;
    if (!configuration.NalUnits.empty()) {
        // The configuration is a local object, so its NAL units are moved into the store before
        // the record points at them; otherwise the pointer would dangle on return.
        const std::vector<uint8_t>& units = context.Store->emplace_back(std::move(configuration.NalUnits));
        video->ExtraData = units.data();
        video->ExtraSize = static_cast<int32_t>(units.size());
    }
    return true;
}

// Takes ownership of the record and returns it filled, or drops it and returns null after setting
// the reason. The caller has made sure that the Video element exists.
std::unique_ptr<TrackInfo> ReadVideoTrack(const EntryContext& context, std::unique_ptr<TrackInfo> record) {
    const EntryChildren& children = context.Children;
    VideoTrackInfo& video = record->Video;
    video.DefaultDuration = children.DefaultDuration != nullptr
                                ? static_cast<int64_t>(children.DefaultDuration->GetValue())
                                : kDefaultVideoFrameDuration;
    bool hasDisplayWidth = false;
    bool hasDisplayHeight = false;
    uint64_t displayUnit = kDisplayUnitPixels;
    // Children may come in any order, so the loop only collects values; whatever depends on
    // several of them waits until it ends. A repeated child overwrites the earlier value.
    for (size_t index = 0; index < children.Video->ListSize(); ++index) {
        const EbmlElement* child = (*children.Video)[static_cast<unsigned int>(index)];
        const EbmlId id(*child);
        const auto* value = dynamic_cast<const EbmlUInteger*>(child);
        // Masters and floating-point children of the Video element are not unsigned integers and
        // are passed over here.
        if (value == nullptr) continue;
        const auto low32 = static_cast<int32_t>(value->GetValue());
        if (id == EBML_ID(KaxVideoPixelWidth)) {
            video.Width = low32;
        } else if (id == EBML_ID(KaxVideoPixelHeight)) {
            video.Height = low32;
        } else if (id == EBML_ID(KaxVideoDisplayWidth)) {
            video.DisplayWidth = low32;
            hasDisplayWidth = true;
        } else if (id == EBML_ID(KaxVideoDisplayHeight)) {
            video.DisplayHeight = low32;
            hasDisplayHeight = true;
        } else if (id == EBML_ID(KaxVideoDisplayUnit)) {
            displayUnit = value->GetValue();
        }
    }
    // Matroska's default display size is the pixel size, when the display is
    // measured in pixels (its default unit); in other units only the sizes
    // given say anything. Today's codecs always took the pixel size.
    if (displayUnit == kDisplayUnitPixels || IsNewVideoCodec(record->Codec)) {
        // Each side is filled in separately. With pixels of 1440x1080 and only a DisplayWidth of
        // 1920 stored, the display size becomes 1920x1080. Where this block does not run, a
        // missing side stays 0.
        if (!hasDisplayWidth) video.DisplayWidth = video.Width;
        if (!hasDisplayHeight) video.DisplayHeight = video.Height;
    }
    VideoPictureReader::Read(*children.Video, &video.Picture);
    // Taken from the two flags and not from the sizes, which by now may have been filled in from
    // the pixel size.
    video.Picture.DisplaySizeStored = hasDisplayWidth && hasDisplayHeight ? 1 : 0;
    if (IsNewVideoCodec(record->Codec)) {
        if (!ReadNewVideoPrivate(context, record->Codec, &video)) return nullptr;
        return record;
    }
    const PrivateBytes& bytes = context.CodecPrivate;
    // Unlike HEVC, an AVC track without a CodecPrivate is accepted here, with NalLengthSize and
    // both parameter set sizes left at 0.
    if (bytes.Present) {
        if (record->Codec == MKV_CODEC_AVC) {
            if (const char* reason = ReadAvcConfiguration(bytes.Data, bytes.Size, &video)) {
                *context.Reason = reason;
                return nullptr;
            }
        } else {
            if (bytes.Size > sizeof video.PrivateData) {
                *context.Reason = kPrivateTooLarge;
                return nullptr;
            }
            // The size test keeps a null Data, as left by an empty decoded CodecPrivate, away from
            // memcpy, which does not allow null even for zero bytes.
            if (bytes.Size > 0) std::memcpy(video.PrivateData, bytes.Data, bytes.Size);
            video.PrivateSize = static_cast<int32_t>(bytes.Size);
        }
    }
    return record;
}

// Xiph lacing: the packet count minus one, the sizes of the first two
// packets in 255-continued bytes, then the three packets back to back.
bool SplitVorbisHeaders(const PrivateBytes& bytes, AudioTrackInfo* audio) {
    constexpr uint8_t kContinuation = 255;
    const uint8_t* data = bytes.Data;
    const size_t size = bytes.Size;
    audio->VorbisHeaderSize[0] = audio->VorbisHeaderSize[1] = audio->VorbisHeaderSize[2] = 0;
    // Starts behind the packet count byte, which is not read: the split always takes two laced
    // sizes and gives the remainder to the third packet.
    size_t offset = 1;
    uint64_t sizes[2] = {0, 0};
    for (uint64_t& packetSize : sizes) {
        // Starting at the continuation value makes the loop read at least one byte. A size ends
        // with the first byte below 255, so 255 itself is stored as 255, 0.
        uint8_t laceByte = kContinuation;
        while (laceByte == kContinuation) {
            if (data == nullptr || offset >= size) return false;
            laceByte = data[offset++];
            packetSize += laceByte;
        }
    }
    // For example, 4000 bytes with lace bytes 30, 255, 10 give sizes 30 and 265 and an offset of
    // 4. Of the 3996 bytes left, the third packet gets 3996 - 30 - 265 = 3701.
    const uint64_t rest = size - offset;
    if (sizes[0] + sizes[1] > rest) return false;
    audio->VorbisHeaderSize[0] = static_cast<int32_t>(sizes[0]);
    audio->VorbisHeaderSize[1] = static_cast<int32_t>(sizes[1]);
    audio->VorbisHeaderSize[2] = static_cast<int32_t>(rest - sizes[0] - sizes[1]);
    // Points into the CodecPrivate without copying; the three sizes are the only record of where
    // each packet begins.
    audio->VorbisHeaders = data + offset;
    return true;
}

// A_MS/ACM: the stored WAVEFORMATEX (or WAVEFORMATEXTENSIBLE) and the extra
// bytes its cbSize counts. False with the reason when it is not whole.
bool ReadWaveFormat(const EntryContext& context, AudioTrackInfo* audio) {
    const PrivateBytes& bytes = context.CodecPrivate;
    if (!bytes.Present || bytes.Size < kWaveFormatSize) {
        *context.Reason = "A_MS/ACM CodecPrivate is shorter than a WAVEFORMATEX";
        return false;
    }
    // WAVEFORMATEX fields are little-endian, so the bytes 22, 0 mean 22 extra bytes. The size test
    // above guarantees that both bytes exist.
    const size_t extraSize = static_cast<size_t>(bytes.Data[kWaveFormatExtraSizeOffset]) |
                             static_cast<size_t>(bytes.Data[kWaveFormatExtraSizeOffset + 1]) << 8;
    if (bytes.Size - kWaveFormatSize < extraSize) {
        *context.Reason = "A_MS/ACM CodecPrivate is shorter than its cbSize says";
        return false;
    }
    const size_t formatTag = static_cast<size_t>(bytes.Data[0]) | static_cast<size_t>(bytes.Data[1]) << 8;
    if (formatTag == kWaveFormatExtensible && extraSize < kExtensibleExtraSize) {
        *context.Reason = "WAVEFORMATEXTENSIBLE without its SubFormat";
        return false;
    }
    audio->ExtraData = bytes.Data;
    // Counts only what cbSize covers: a CodecPrivate of 50 bytes with a cbSize of 22 yields 18 +
    // 22 = 40, and the last 10 bytes are left out.
    audio->ExtraSize = static_cast<int32_t>(kWaveFormatSize + extraSize);
    return true;
}

// Sets the defaults first, lets the Audio children replace them, then takes what the codec needs
// from the CodecPrivate. Ownership of the record works as in ReadVideoTrack.
std::unique_ptr<TrackInfo> ReadAudioTrack(const EntryContext& context, std::unique_ptr<TrackInfo> record) {
    const EntryChildren& children = context.Children;
    AudioTrackInfo& audio = record->Audio;
    // Matroska's defaults: mkvmerge leaves Channels out of every mono track.
    audio.Channels = kDefaultAudioChannels;
    audio.SamplingRate = kDefaultSamplingRate;
    audio.SamplingRateAbsent = 1;
    for (size_t index = 0; index < children.Audio->ListSize(); ++index) {
        const EbmlElement* child = (*children.Audio)[static_cast<unsigned int>(index)];
        const EbmlId id(*child);
        if (id == EBML_ID(KaxAudioSamplingFreq)) {
            if (const auto* rate = dynamic_cast<const EbmlFloat*>(child)) {
                audio.SamplingRate = static_cast<int32_t>(TruncateSingle(rate->GetValue()));
                // Cleared only when a frequency was really read, so a stored 8000 can be told from
                // the default 8000.
                audio.SamplingRateAbsent = 0;
            }
        } else if (const auto* value = dynamic_cast<const EbmlUInteger*>(child)) {
            if (id == EBML_ID(KaxAudioChannels)) audio.Channels = static_cast<int32_t>(value->GetValue());
            else if (id == EBML_ID(KaxAudioBitDepth)) audio.BitDepth = static_cast<int32_t>(value->GetValue());
        }
    }
    CopyLanguage(children, audio.Language);
    // Has to come before the early return for a missing CodecPrivate, since an ACM track cannot be
    // described without its stored format and must be refused.
    if (record->Codec == MKV_CODEC_ACM && !ReadWaveFormat(context, &audio)) return nullptr;
    // Also placed before that return, so an Opus track without a CodecPrivate still gets its
    // pre-roll. Other codecs keep 0, even if the element is present.
    if (record->Codec == MKV_CODEC_OPUS) {
        audio.SeekPreRoll = children.SeekPreRoll != nullptr ? static_cast<int64_t>(children.SeekPreRoll->GetValue())
                                                            : kDefaultOpusSeekPreRoll;
    }
    const PrivateBytes& bytes = context.CodecPrivate;
    if (!bytes.Present) return record;
    switch (record->Codec) {
    case MKV_CODEC_AAC:
        // AAC data is copied into the record, so its size is limited. The codecs further down are
        // only pointed at and have no such limit here.
        if (bytes.Size > sizeof audio.PrivateData) {
            *context.Reason = kPrivateTooLarge;
            return nullptr;
        }
        if (bytes.Size > 0) std::memcpy(audio.PrivateData, bytes.Data, bytes.Size);
        audio.PrivateSize = static_cast<int32_t>(bytes.Size);
        break;
    case MKV_CODEC_VORBIS:
        if (!SplitVorbisHeaders(bytes, &audio)) {
            *context.Reason = "Vorbis headers are broken";
            return nullptr;
        }
        break;
    case MKV_CODEC_OPUS:
    case MKV_CODEC_FLAC:
    case MKV_CODEC_ALAC:
        if (bytes.Size > 0) {
            audio.ExtraData = bytes.Data;
            audio.ExtraSize = static_cast<int32_t>(bytes.Size);
        }
        break;
    default:
        break;  // the other audio codecs take nothing from it
    }
    return record;
}

// Unlike the other two readers it never refuses a track: language, name and CodecPrivate are all
// optional, and the private bytes are pointed at whatever their size.
std::unique_ptr<TrackInfo> ReadSubtitleTrack(const EntryContext& context, std::unique_ptr<TrackInfo> record) {
    const EntryChildren& children = context.Children;
    SubtitleTrackInfo& subtitle = record->Subtitle;
    CopyLanguage(children, subtitle.Language);
    if (children.Name != nullptr) CopyName(children.Name->GetValue(), subtitle.Name, kTrackNameCapacity);
    const PrivateBytes& bytes = context.CodecPrivate;
    if (bytes.Present && bytes.Size > 0) {
        subtitle.PrivateData = bytes.Data;
        subtitle.PrivateSize = static_cast<int32_t>(bytes.Size);
    }
    return record;
}

}  // namespace

// Looks only in the tables of the given kind, so an audio CodecID on a video track is refused. The
// subType is always written, and is 0 when the result is -1.
int32_t TrackEntryReader::MapCodecId(int32_t kind, const std::string& codecId, int32_t* subType) {
    struct Mapping {
        const char* CodecId;
        int32_t Codec;
        int32_t SubType;
    };
    static const Mapping kVideo[] = {
        {"V_MPEG1", MKV_CODEC_MPEG1, 0},          {"V_MPEG2", MKV_CODEC_MPEG2, 0},
        {"V_MPEG4/ISO/ASP", MKV_CODEC_MPEG4_ASP, 0}, {"V_MPEG4/ISO/AVC", MKV_CODEC_AVC, 0},
        {"V_MS/VFW/FOURCC", MKV_CODEC_VFW, 0},
        {"V_MPEGH/ISO/HEVC", MKV_CODEC_HEVC, 0},  {"V_AV1", MKV_CODEC_AV1, 0},
        {"V_VP9", MKV_CODEC_VP9, 0},              {"V_VP8", MKV_CODEC_VP8, 0},
        {"V_THEORA", MKV_CODEC_THEORA, 0},        {"V_MJPEG", MKV_CODEC_MJPEG, 0},
        {"V_MPEG4/MS/V3", MKV_CODEC_MSMPEG4V3, 0},
    };
    static const Mapping kAudio[] = {
        {"A_MPEG/L1", MKV_CODEC_MPEG_AUDIO, 0}, {"A_MPEG/L2", MKV_CODEC_MPEG_AUDIO, 1},
        {"A_MPEG/L3", MKV_CODEC_MPEG_AUDIO, 2}, {"A_AC3", MKV_CODEC_AC3, 0},
        {"A_DTS", MKV_CODEC_DTS, 0},
    };
    // Searched after the AAC prefix rule and Vorbis, so they change nothing
    // for the CodecIDs above.
    static const Mapping kLaterAudio[] = {
        {"A_OPUS", MKV_CODEC_OPUS, 0},
        {"A_FLAC", MKV_CODEC_FLAC, 0},
        {"A_EAC3", MKV_CODEC_EAC3, 0},
        {"A_PCM/INT/LIT", MKV_CODEC_PCM, kPcmIntegerLittleEndian},
        {"A_PCM/INT/BIG", MKV_CODEC_PCM, kPcmIntegerBigEndian},
        {"A_PCM/FLOAT/IEEE", MKV_CODEC_PCM, kPcmFloat},
        {"A_MS/ACM", MKV_CODEC_ACM, 0},
        {"A_TRUEHD", MKV_CODEC_TRUEHD, 0},
        {"A_ALAC", MKV_CODEC_ALAC, 0},
    };
    static const Mapping kSubtitle[] = {
        {"S_TEXT/ASCII", MKV_CODEC_TEXT_ASCII, 0}, {"S_TEXT/UTF8", MKV_CODEC_TEXT_UTF8, 0},
        {"S_TEXT/SSA", MKV_CODEC_TEXT_SSA, 0},     {"S_TEXT/ASS", MKV_CODEC_TEXT_ASS, 0},
        {"S_TEXT/USF", MKV_CODEC_TEXT_USF, 0},
        {"S_HDMV/PGS", MKV_CODEC_PGS, 0},          {"S_VOBSUB", MKV_CODEC_VOBSUB, 0},
        {"S_TEXT/WEBVTT", MKV_CODEC_WEBVTT, kWebVttMatroska},
        {"D_WEBVTT/SUBTITLES", MKV_CODEC_WEBVTT, kWebVttWebM},
    };
    // AAC profiles, searched in this order anywhere in the CodecID.
    static const Mapping kAacProfiles[] = {
        {"MAIN", 0, 1}, {"LC", 0, 2}, {"SSR", 0, 3}, {"LTP", 0, 4}, {"SBR", 0, 5},
    };
    // Used when the CodecID names no profile, as plain "A_AAC" does. The first match in table
    // order wins, so "A_AAC/MPEG2/LC/SBR" gives 2 for LC and not 5 for SBR.
    constexpr int32_t kDefaultAacProfile = 2;

    auto lookUp = [&](const Mapping* table, size_t count) -> int32_t {
        for (size_t index = 0; index < count; ++index) {
            // Compares the whole CodecID, case included; only the AAC rule below accepts prefixes.
            // On a miss subType is left alone, which is why it is set to 0 before the search.
            if (codecId == table[index].CodecId) {
                *subType = table[index].SubType;
                return table[index].Codec;
            }
        }
        return -1;
    };

    *subType = 0;
    switch (kind) {
    case MKV_TRACK_VIDEO:
        return lookUp(kVideo, std::size(kVideo));
    case MKV_TRACK_SUBTITLE:
        return lookUp(kSubtitle, std::size(kSubtitle));
    case MKV_TRACK_AUDIO: {
        const int32_t codec = lookUp(kAudio, std::size(kAudio));
        if (codec >= 0) return codec;
        // rfind with position 0 can match only at the very start, so this is a prefix test that
        // does not scan the rest of the string.
        if (codecId.rfind("A_AAC", 0) == 0) {
            *subType = kDefaultAacProfile;
            for (const Mapping& profile : kAacProfiles) {
                if (codecId.find(profile.CodecId) != std::string::npos) {
                    *subType = profile.SubType;
                    break;
                }
            }
            return MKV_CODEC_AAC;
        }
        if (codecId == "A_VORBIS") return MKV_CODEC_VORBIS;
        return lookUp(kLaterAudio, std::size(kLaterAudio));
    }
    default:
        return -1;
    }
}

std::unique_ptr<TrackInfo> TrackEntryReader::ReadTrackEntry(const KaxTrackEntry& entry, TrackByteStore* store,
                                                            TrackEntryDescription* description) {
    // Receives the results when the caller passes no description, so the code below can write them
    // without testing for null.
    TrackEntryDescription ignored;
    TrackEntryDescription& described = description != nullptr ? *description : ignored;
    // Clears whatever a reused description held, since the early returns below fill only part of
    // it.
    described = TrackEntryDescription{};
    const EntryChildren children = CollectChildren(entry);
    // The description keeps the full 64-bit number, while the record stores it in 32 bits.
    if (children.Number != nullptr) described.TrackNumber = children.Number->GetValue();
    if (children.CodecId != nullptr) described.CodecId = children.CodecId->GetValue();
    // Read before anything can refuse the track, so the description lists the encodings of refused
    // entries too.
    described.Encodings = ContentEncodingReader::Read(entry);

    const auto* type = static_cast<const KaxTrackType*>(entry.FindElt(EBML_INFO(KaxTrackType)));
    if (type == nullptr || dynamic_cast<const KaxTrackType*>(type) == nullptr) {
        described.Reason = "no TrackType";
        return nullptr;
    }
    described.TrackType = type->GetValue();
    // Kind is not the stored TrackType: a TrackType of 2 means audio, while a Kind of 2 means
    // subtitles. The switch below is where one becomes the other.
    int32_t kind = 0;
    bool hasKindMaster = true;
    switch (described.TrackType) {
    case kTrackTypeVideo:
        kind = MKV_TRACK_VIDEO;
        hasKindMaster = children.Video != nullptr;
        break;
    case kTrackTypeAudio:
        kind = MKV_TRACK_AUDIO;
        hasKindMaster = children.Audio != nullptr;
        break;
    case kTrackTypeSubtitle:
        kind = MKV_TRACK_SUBTITLE;
        break;
    default:
        described.Reason = "track type " + std::to_string(described.TrackType) + " is not video, audio or subtitles";
        return nullptr;
    }

    // Runs before the encodings are judged, so a track with both an unsupported codec and an
    // unsupported encoding is reported for its codec.
    std::unique_ptr<TrackInfo> record = StartRecord(kind, children, hasKindMaster, &described.Reason);
    if (!record) return nullptr;
    // An empty string means that every encoding can be undone; it also leaves Reason empty for a
    // track that turns out usable.
    described.Reason = ContentEncodingReader::Unsupported(described.Encodings);
    if (!described.Reason.empty()) return nullptr;
    // The context's Reason points into the description, so whatever a reader writes there reaches
    // the caller directly.
    EntryContext context{children, {}, store, &described.Reason};
    if (!DecodeCodecPrivate(children, described.Encodings, context.Store, &context.CodecPrivate, &described.Reason))
        return nullptr;

    switch (kind) {
    case MKV_TRACK_VIDEO:
        record = ReadVideoTrack(context, std::move(record));
        break;
    case MKV_TRACK_AUDIO:
        record = ReadAudioTrack(context, std::move(record));
        break;
    default:
        record = ReadSubtitleTrack(context, std::move(record));
        break;
    }
    // Reached only once a reader has run; a null record here means that the reader has already set
    // the reason.
    described.Usable = record != nullptr;
    return record;
}

const KaxTrackNumber* TrackEntryReader::FindTrackNumber(const KaxTrackEntry& entry) {
    // Takes the last occurrence, as CollectChildren does, so both report the same number for an
    // entry that repeats it.
    return LastChild<KaxTrackNumber>(entry);
}

uint64_t TrackEntryReader::ReadTimeFactor(const KaxTrackEntry& entry) {
    const auto* scale = LastChild<KaxTrackTimecodeScale>(entry);
    if (scale == nullptr) return 1;
    // The fraction is dropped and not rounded, so a scale of 2.9 gives 2, and a scale that is not
    // finite gives 0.
    return static_cast<uint64_t>(TruncateSingle(scale->GetValue()));
}
