/*
 * Describes an opened file to callers outside the parser: its Segment, its tracks, their encodings
 * and why each kind's track was chosen. Entries merges the demultiplexer's track descriptions with
 * the parser's records into one list, and a caller's position is an index into that list. The
 * track calls rebuild it through FindEntry, so positions stay the same as long as the parser's
 * lists do. Numbers are written into structures the caller owns and sized through cbSize, while
 * strings are handed out as CoTaskMem copies.
 */
#include "CMKVFileInfo.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "MediaTypeBuilders.h"
#include "MetadataReader.h"
#include "TrackChooser.h"

namespace {

// GetChoice hands out a ChoiceRule by a plain cast, so renumbering either side must stop the
// build.
static_assert(static_cast<int32_t>(ChoiceRule::None) == MKV_CHOICE_RULE_NONE &&
                  static_cast<int32_t>(ChoiceRule::File) == MKV_CHOICE_RULE_FILE &&
                  static_cast<int32_t>(ChoiceRule::AudioLanguage) == MKV_CHOICE_RULE_AUDIO_LANGUAGE &&
                  static_cast<int32_t>(ChoiceRule::SubtitleLanguage) == MKV_CHOICE_RULE_SUBTITLE_LANGUAGE &&
                  static_cast<int32_t>(ChoiceRule::ForcedInAudioLanguage) == MKV_CHOICE_RULE_FORCED_IN_AUDIO_LANGUAGE &&
                  static_cast<int32_t>(ChoiceRule::FirstForced) == MKV_CHOICE_RULE_FIRST_FORCED &&
                  static_cast<int32_t>(ChoiceRule::NoForcedSubtitle) == MKV_CHOICE_RULE_NO_FORCED_SUBTITLE,
              "the public rule codes are ChoiceRule's values");
// The public structures have one layout on every face: no padding a compiler may place otherwise.
static_assert(sizeof(MKV_FILE_FACTS) == 32, "MKV_FILE_FACTS");
static_assert(offsetof(MKV_TRACK_FACTS, FrameDuration) == 56, "MKV_TRACK_FACTS");
static_assert(sizeof(MKV_CONTENT_ENCODING) == 40, "MKV_CONTENT_ENCODING");

constexpr const char kNoMediaTypeReason[] = "no media type can be built from its codec data or sample format";
constexpr const char kUnreadableReason[] = "not readable";

// Whether the splitter can describe the track to a decoder: the builders
// run on a copy, since the AAC one completes the record it is given.
bool HasMediaType(const TrackInfo& track) {
    TrackInfo copy = track;
    CMediaType type;
    switch (track.Kind) {
    case MKV_TRACK_VIDEO: return SUCCEEDED(BuildVideoMediaType(&type, &copy.Video, copy.Codec));
    case MKV_TRACK_AUDIO: return SUCCEEDED(BuildAudioMediaType(copy.Codec, &type, &copy.Audio));
    case MKV_TRACK_SUBTITLE: return SUCCEEDED(BuildSubtitleMediaType(copy.Codec, &type, &copy.Subtitle));
    default: return false;
    }
}

// The TrackNumber the parser delivers for the kind; -1 when none.
int32_t ChosenTrackNumber(const CMKVParser& parser, int32_t kind) {
    // An unknown kind gives -1, the same as a kind with no track delivered.
    switch (kind) {
    case MKV_TRACK_VIDEO: return parser.GetVideoTrack();
    case MKV_TRACK_AUDIO: return parser.GetAudioTrack();
    case MKV_TRACK_SUBTITLE: return parser.GetSubtitleTrack();
    default: return -1;
    }
}

// Matroska's TrackType of a record's kind.
uint32_t TrackTypeOf(int32_t kind) {
    switch (kind) {
    case MKV_TRACK_VIDEO: return MKV_TRACK_TYPE_VIDEO;
    case MKV_TRACK_AUDIO: return MKV_TRACK_TYPE_AUDIO;
    default: return MKV_TRACK_TYPE_SUBTITLE;
    }
}

// Null when there is no demultiplexer or no label is found. Callers must test for it; they then
// report no flags, no language and no name.
const TrackLabel* LabelOf(const CMKVParser& parser, uint64_t trackNumber) {
    const MKVDemux* demux = parser.GetDemux();
    return demux != nullptr ? demux->GetMetadata().FindTrackLabel(static_cast<uint32_t>(trackNumber)) : nullptr;
}

// The record's signed number goes through uint32_t first, so that a negative one is not
// sign-extended: -1 becomes 4294967295, not a full 64-bit value. Without a record the description
// is read unchecked, which holds because Entries gives each entry at least one of the two.
uint64_t TrackNumberOf(const CMKVFileInfo::Entry& entry) {
    return entry.Record != nullptr ? static_cast<uint64_t>(static_cast<uint32_t>(entry.Record->TrackNumber))
                                   : entry.Description->TrackNumber;
}

uint32_t FlagsOf(const TrackLabel& label) {
    return (label.Forced ? MKV_TRACK_FLAG_FORCED : 0) | (label.HearingImpaired ? MKV_TRACK_FLAG_HEARING_IMPAIRED : 0) |
           (label.VisualImpaired ? MKV_TRACK_FLAG_VISUAL_IMPAIRED : 0) |
           (label.TextDescriptions ? MKV_TRACK_FLAG_TEXT_DESCRIPTIONS : 0) | (label.Original ? MKV_TRACK_FLAG_ORIGINAL : 0) |
           (label.Commentary ? MKV_TRACK_FLAG_COMMENTARY : 0);
}

// The entry at `position`, or an error for the caller to return.
HRESULT FindEntry(const CMKVParser* parser, int32_t position, CMKVFileInfo::Entry* found) {
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    // The list is local, but the entry copied out holds pointers to the parser's records and the
    // demultiplexer's descriptions, so it outlives the list. It must not be kept beyond the
    // parser's own data.
    const std::vector<CMKVFileInfo::Entry> entries = CMKVFileInfo::Entries(*parser);
    if (position < 0 || static_cast<size_t>(position) >= entries.size()) return E_INVALIDARG;
    *found = entries[static_cast<size_t>(position)];
    return S_OK;
}

}  // namespace

HRESULT CMKVFileInfo::CopyString(const std::u16string& value, LPWSTR* text) {
    *text = nullptr;
    // S_FALSE is a success code, so a FAILED test lets it through; callers have to look at the
    // pointer to know whether there is a string.
    if (value.empty()) return S_FALSE;
    // One unit more than the text for the terminator: three characters take four WCHARs.
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((value.size() + 1) * sizeof(WCHAR)));
    if (copy == nullptr) return E_OUTOFMEMORY;
    for (size_t index = 0; index < value.size(); ++index) copy[index] = static_cast<WCHAR>(value[index]);
    copy[value.size()] = 0;
    *text = copy;
    return S_OK;
}

std::u16string CMKVFileInfo::Widen(const std::string& value) {
    return MetadataReader::Utf8ToUtf16(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

// The structure's first version ends where the picture description begins.
static_assert(offsetof(MKV_TRACK_FACTS, PictureFlags) == 76 && MKV_TRACK_FACTS_FIRST_SIZE == 80,
              "MKV_TRACK_FACTS's first version must keep its layout");
static_assert(offsetof(MKV_TRACK_FACTS, Mastering) == 120 && sizeof(MKV_TRACK_FACTS) == 256,
              "MKV_TRACK_FACTS has one layout on every face");
// FillPicture copies the mastering values index by index, so both sides must number them alike.
static_assert(static_cast<int>(kMasteringLuminanceMin) == static_cast<int>(MKV_MASTERING_LUMINANCE_MIN) &&
                  static_cast<int>(kMasteringRedX) == static_cast<int>(MKV_MASTERING_RED_X),
              "the record and the interface order the mastering values alike");

namespace {

// Writes fields that lie beyond the structure's first version, so it may only be called when the
// caller's cbSize covers the whole structure. Apart from the field order, values are copied even
// when their flag is clear; the flags tell the caller which of them are present.
void FillPicture(const VideoPictureInfo& picture, MKV_TRACK_FACTS* facts) {
    uint32_t flags = 0;
    if (picture.HasColour != 0) flags |= MKV_PICTURE_COLOUR;
    if (picture.HasMaxCll != 0) flags |= MKV_PICTURE_MAX_CLL;
    if (picture.HasMaxFall != 0) flags |= MKV_PICTURE_MAX_FALL;
    // Cropping has no presence field of its own: one side other than zero sets the flag, and four
    // zeros count as no cropping.
    if ((picture.CropTop | picture.CropBottom | picture.CropLeft | picture.CropRight) != 0) flags |= MKV_PICTURE_CROP;
    if (picture.HasFieldOrder != 0) flags |= MKV_PICTURE_FIELD_ORDER;
    if (picture.HasStereoMode != 0) flags |= MKV_PICTURE_STEREO_MODE;
    if (picture.HasProjection != 0) flags |= MKV_PICTURE_PROJECTION;
    facts->PictureFlags = flags;
    facts->MatrixCoefficients = picture.MatrixCoefficients;
    facts->Range = picture.Range;
    facts->TransferCharacteristics = picture.TransferCharacteristics;
    facts->Primaries = picture.Primaries;
    facts->ChromaSitingHorz = picture.ChromaSitingHorz;
    facts->ChromaSitingVert = picture.ChromaSitingVert;
    facts->BitsPerChannel = picture.BitsPerChannel;
    facts->MaxCLL = picture.MaxCll;
    facts->MaxFALL = picture.MaxFall;
    facts->MasteringPresent = picture.MasteringPresent;
    for (int index = 0; index < MKV_MASTERING_VALUES; ++index) facts->Mastering[index] = picture.Mastering[index];
    facts->PixelCropTop = picture.CropTop;
    facts->PixelCropBottom = picture.CropBottom;
    facts->PixelCropLeft = picture.CropLeft;
    facts->PixelCropRight = picture.CropRight;
    facts->FlagInterlaced = picture.FlagInterlaced;
    constexpr uint32_t kUndeterminedFieldOrder = 2;  // Matroska's default
    // The record's own value is ignored when the field order is absent, so a caller sees 2 rather
    // than whatever the record holds.
    facts->FieldOrder = picture.HasFieldOrder != 0 ? picture.FieldOrder : kUndeterminedFieldOrder;
    facts->StereoMode = picture.StereoMode;
    facts->ProjectionType = picture.ProjectionType;
    facts->ProjectionPoseYaw = picture.ProjectionPoseYaw;
    facts->ProjectionPosePitch = picture.ProjectionPosePitch;
    facts->ProjectionPoseRoll = picture.ProjectionPoseRoll;
}

}  // namespace

// Walks the records and the descriptions side by side. For descriptions V (usable), X (left out),
// A (usable), Y (left out) and records V and A: V takes the first description, X is added before A
// takes the third, and the final pass adds Y, giving V, X, A, Y.
std::vector<CMKVFileInfo::Entry> CMKVFileInfo::Entries(const CMKVParser& parser) {
    std::vector<Entry> entries;
    const TrackList* records = parser.GetTrackRecords();
    // An empty list is no error here: GetTrackCount then reports 0 with S_OK, and every position
    // is out of range.
    if (records == nullptr || parser.GetDemux() == nullptr) return entries;
    const std::vector<TrackEntryDescription>& descriptions = parser.GetDemux()->GetTrackEntries();
    // The usable entries are the records, in the same order; the others go between them.
    size_t nextDescription = 0;
    auto leftOutUntilUsable = [&] {
        // Stops in front of the next usable description, which is left for the record about to be
        // read. The bound is tested before the element is touched.
        while (nextDescription < descriptions.size() && !descriptions[nextDescription].Usable) {
            Entry entry;
            entry.Description = &descriptions[nextDescription++];
            entries.push_back(entry);
        }
    };
    // Both arrays are indexed by the record's kind, so the kinds let through below must lie within
    // 0 to 2.
    int32_t indexOfKind[3] = {0, 0, 0};
    bool chosenSeen[3] = {false, false, false};
    for (int32_t position = 0; position < records->Count; ++position) {
        leftOutUntilUsable();
        Entry entry;
        // Each record uses up one description, and gets null once they have run out.
        entry.Description = nextDescription < descriptions.size() ? &descriptions[nextDescription++] : nullptr;
        entry.Record = records->ItemAt(position);
        const int32_t kind = entry.Record->Kind;
        // Tested before the arrays are indexed. The record's description is already consumed by
        // now, so skipping the record does not shift the pairing of those after it.
        if (kind < MKV_TRACK_AUDIO || kind > MKV_TRACK_SUBTITLE) continue;
        // Counts within a kind: a video track followed by two audio tracks gets 0, 0 and 1.
        entry.Index = indexOfKind[kind]++;
        // The parser delivers the first track of the kind with the chosen number.
        entry.Chosen = !chosenSeen[kind] && ChosenTrackNumber(parser, kind) == entry.Record->TrackNumber;
        // Once a track of the kind is marked, a later one with the same number stays unmarked, so
        // at most one entry per kind is chosen.
        chosenSeen[kind] = chosenSeen[kind] || entry.Chosen;
        entries.push_back(entry);
    }
    // Picks up what follows the last usable entry, or the whole run of left-out entries when there
    // are no records.
    leftOutUntilUsable();
    return entries;
}

HRESULT CMKVFileInfo::GetFileFacts(const CMKVParser* parser, MKV_FILE_FACTS* facts) {
    if (facts == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    // Nothing is written to a structure that is too small; a larger one is accepted and only the
    // known fields are set.
    if (facts->cbSize < sizeof(MKV_FILE_FACTS)) return E_INVALIDARG;
    const MKVDemux& demux = *parser->GetDemux();
    facts->HasCues = demux.HasCues() ? 1 : 0;
    facts->SegmentDataStart = demux.GetSegmentDataStart();
    facts->SegmentSize = demux.GetSegmentSize();
    facts->MissingClusterBytes = demux.GetMissingClusterBytes();
    return S_OK;
}

HRESULT CMKVFileInfo::GetTrackCount(const CMKVParser* parser, int32_t* count) {
    if (count == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    *count = static_cast<int32_t>(Entries(*parser).size());
    return S_OK;
}

HRESULT CMKVFileInfo::GetTrack(const CMKVParser* parser, int32_t position, MKV_TRACK_FACTS* facts) {
    if (facts == nullptr) return E_POINTER;
    Entry entry;
    const HRESULT found = FindEntry(parser, position, &entry);
    if (FAILED(found)) return found;
    // Only the first version's size is demanded, so older callers still get an answer. A cbSize of
    // 80 to 255 is served as the first version, and 256 or more as the whole structure.
    if (facts->cbSize < MKV_TRACK_FACTS_FIRST_SIZE) return E_INVALIDARG;
    // Saved because the memset below wipes cbSize along with the rest; it is put back right after.
    const uint32_t size = facts->cbSize;
    // A caller built with the first version owns only its first part.
    const bool whole = size >= sizeof(MKV_TRACK_FACTS);
    // Clearing first lets later steps skip what does not apply and leave 0. PictureFlags, at
    // offset 76, falls inside the first 80 bytes, so it is cleared for an older caller too and
    // stays 0, as FillPicture is not run.
    std::memset(facts, 0, whole ? sizeof(MKV_TRACK_FACTS) : MKV_TRACK_FACTS_FIRST_SIZE);
    facts->cbSize = size;
    facts->TrackNumber = TrackNumberOf(entry);
    // Stays -1 for an entry without a record, since only records are counted within their kind.
    facts->Index = entry.Index;
    facts->Chosen = entry.Chosen ? 1 : 0;
    if (entry.Description != nullptr) {
        // The type as the header stores it. It stands for entries left out; for one with a record
        // it is replaced below by the type of the record's kind.
        facts->TrackType = static_cast<uint32_t>(entry.Description->TrackType);
        facts->EncodingCount = static_cast<uint32_t>(entry.Description->Encodings.size());
    }
    if (const TrackLabel* label = LabelOf(*parser, facts->TrackNumber)) facts->Flags = FlagsOf(*label);
    // An entry left out ends here with S_OK: Playable, Default and the picture and sound fields
    // keep the zeros of the memset.
    if (entry.Record == nullptr) return S_OK;
    const TrackInfo& track = *entry.Record;
    facts->TrackType = TrackTypeOf(track.Kind);
    facts->Playable = HasMediaType(track) ? 1 : 0;
    facts->Default = track.IsDefault != 0 ? 1 : 0;
    if (track.Kind == MKV_TRACK_VIDEO) {
        facts->Width = track.Video.Width;
        facts->Height = track.Video.Height;
        facts->DisplayWidth = track.Video.DisplayWidth;
        facts->DisplayHeight = track.Video.DisplayHeight;
        facts->FrameDuration = track.Video.DefaultDuration;
        // Without this test the picture fields would be written past the end of an older caller's
        // structure.
        if (whole) FillPicture(track.Video.Picture, facts);
    } else if (track.Kind == MKV_TRACK_AUDIO) {
        facts->Channels = track.Audio.Channels;
        facts->SamplingRate = track.Audio.SamplingRate;
        facts->BitDepth = track.Audio.BitDepth;
    }
    return S_OK;
}

HRESULT CMKVFileInfo::GetTrackString(const CMKVParser* parser, int32_t position, int32_t which, LPWSTR* text) {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    Entry entry;
    const HRESULT found = FindEntry(parser, position, &entry);
    if (FAILED(found)) return found;
    const TrackLabel* label = LabelOf(*parser, TrackNumberOf(entry));
    switch (which) {
    case MKV_TRACK_STRING_CODEC_ID:
        return CopyString(entry.Description != nullptr ? Widen(entry.Description->CodecId) : std::u16string(), text);
    case MKV_TRACK_STRING_LANGUAGE:
        // The label's Language is passed on only when LanguageStored is set; otherwise the caller
        // gets S_FALSE and null instead of a language the file did not state.
        return CopyString(label != nullptr && label->LanguageStored ? Widen(label->Language) : std::u16string(), text);
    case MKV_TRACK_STRING_LANGUAGE_BCP47:
        return CopyString(label != nullptr ? Widen(label->LanguageBcp47) : std::u16string(), text);
    case MKV_TRACK_STRING_NAME: return CopyString(label != nullptr ? label->Name : std::u16string(), text);
    case MKV_TRACK_STRING_REASON:
        // A track that can be described to a decoder has no reason to give, so the empty string
        // ends as S_FALSE.
        if (entry.Record != nullptr) return CopyString(HasMediaType(*entry.Record) ? u"" : Widen(kNoMediaTypeReason), text);
        // With no record the description is certain to be there. An empty Reason gets a general
        // text, so an entry left out always has one.
        return CopyString(Widen(entry.Description->Reason.empty() ? kUnreadableReason : entry.Description->Reason), text);
    default: return E_INVALIDARG;
    }
}

HRESULT CMKVFileInfo::GetTrackEncoding(const CMKVParser* parser, int32_t position, int32_t encoding,
                                       MKV_CONTENT_ENCODING* facts) {
    if (facts == nullptr) return E_POINTER;
    Entry entry;
    const HRESULT found = FindEntry(parser, position, &entry);
    if (FAILED(found)) return found;
    // The null test has to precede the look at Encodings. A record without a description is
    // answered like an encoding index out of range.
    if (facts->cbSize < sizeof(MKV_CONTENT_ENCODING) || entry.Description == nullptr || encoding < 0 ||
        static_cast<size_t>(encoding) >= entry.Description->Encodings.size())
        return E_INVALIDARG;
    const ContentEncodingInfo& stored = entry.Description->Encodings[static_cast<size_t>(encoding)];
    // Only the length of the compression settings is reported, not their bytes.
    facts->SettingsSize = static_cast<uint32_t>(stored.CompressionSettings.size());
    facts->Order = stored.Order;
    facts->Scope = stored.Scope;
    facts->Type = stored.Type;
    facts->CompressionAlgorithm = stored.CompressionAlgorithm;
    return S_OK;
}

HRESULT CMKVFileInfo::GetChoice(const CMKVParser* parser, int32_t kind, int32_t* rule, LPWSTR* language) {
    if (rule == nullptr) return E_POINTER;
    // Cleared ahead of the other checks, so the caller never finds a stale pointer after an error.
    if (language != nullptr) *language = nullptr;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    const TrackChoice& choice = parser->GetTrackChoice();
    ChoiceRule chosenBy = ChoiceRule::None;
    // Remains null for video, which has no matched language; the call then ends in S_OK with a
    // null language.
    const std::string* match = nullptr;
    switch (kind) {
    case MKV_CHOICE_KIND_VIDEO: chosenBy = choice.VideoRule; break;
    case MKV_CHOICE_KIND_AUDIO:
        chosenBy = choice.AudioRule;
        match = &choice.AudioMatch;
        break;
    case MKV_CHOICE_KIND_SUBTITLE:
        chosenBy = choice.SubtitleRule;
        match = &choice.SubtitleMatch;
        break;
    default: return E_INVALIDARG;
    }
    *rule = static_cast<int32_t>(chosenBy);
    if (language == nullptr || match == nullptr) return S_OK;
    const HRESULT copied = CopyString(Widen(*match), language);
    // An empty match makes CopyString return S_FALSE, which becomes S_OK here because the rule
    // alone is a full answer. If the copy runs out of memory, *rule has already been written.
    return FAILED(copied) ? copied : S_OK;
}
