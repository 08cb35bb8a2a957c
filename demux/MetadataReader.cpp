/*
 * Fills a SegmentMetadata from two kinds of input: elements libmatroska has already parsed (tracks
 * and Segment Info), and raw bytes walked one level at a time (tags, while chapters are handed on
 * to ChaptersReader). No state is kept between calls; everything goes into the caller's record.
 * Names, titles and tag texts end up as UTF-16, through ToUtf16 for the library's strings and
 * Utf8ToUtf16 for raw bytes. Track labels and edition titles are appended without clearing, so
 * reading the same element twice into one record doubles them.
 */
#include "MetadataReader.h"

#include <algorithm>
#include <string>

#include <ebml/EbmlUnicodeString.h>
#include <matroska/KaxChapters.h>
#include <matroska/KaxInfo.h>
#include <matroska/KaxInfoData.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTag.h>
#include <matroska/KaxTags.h>
#include <matroska/KaxTracks.h>

#include "ChaptersReader.h"
#include "RawElements.h"

using namespace libebml;
using namespace libmatroska;
using RawElements::ChildWalk;
using RawElements::IdOf;
using RawElements::StringValue;
using RawElements::UnsignedValue;

namespace {

// The global tags' names of what IAMMediaContent reports.
const char kArtistTag[] = "ARTIST";
const char kCopyrightTag[] = "COPYRIGHT";
// The tag that names an edition its Tag targets.
const char kTitleTag[] = "TITLE";

// What a Tag's Targets name: none of the UIDs (or only 0, which stands for
// all, as no UID does) is the whole file; editions, by their EditionUIDs,
// when nothing but editions is named.
struct TagTargets {
    bool WholeFile = true;
    // Still true while nothing at all is named, so it means something only once WholeFile is
    // false.
    bool OnlyEditions = true;
    std::vector<uint64_t> EditionUids;
};

// Narrows the defaults of `targets` as UIDs turn up, so several Targets in one Tag add up.
// EditionUID 5 beside TrackUID 0 leaves an editions-only target, because the 0 is skipped;
// EditionUID 5 beside TrackUID 7 clears OnlyEditions, and ReadTags then drops the Tag.
void ReadTargets(const uint8_t* data, uint64_t size, TagTargets* targets) {
    const uint32_t otherUids[] = {IdOf(EBML_INFO(KaxTagTrackUID)), IdOf(EBML_INFO(KaxTagChapterUID)),
                                  IdOf(EBML_INFO(KaxTagAttachmentUID))};
    ChildWalk children(data, size);
    uint32_t id = 0;
    const uint8_t* child = nullptr;
    uint64_t childSize = 0;
    uint64_t value = 0;
    while (children.Next(&id, &child, &childSize)) {
        const bool edition = id == IdOf(EBML_INFO(KaxTagEditionUID));
        // Other children of Targets, such as a target type, do not narrow the scope, so a Tag
        // holding only those still counts as global.
        if (!edition && std::find(std::begin(otherUids), std::end(otherUids), id) == std::end(otherUids)) continue;
        // A UID of more than 8 bytes cannot be read, but it still names something: it clears both
        // flags below rather than letting the Tag pass for a global one.
        const bool readable = UnsignedValue(child, childSize, &value);
        if (readable && value == 0) continue;
        targets->WholeFile = false;
        if (edition && readable) {
            targets->EditionUids.push_back(value);
        } else {
            targets->OnlyEditions = false;
        }
    }
}

// A flag of the TrackEntry: true only when present with the value 1.
template <typename Flag>
bool FlagSet(const KaxTrackEntry& entry) {
    // FindFirstElt gives null for an absent child and dynamic_cast passes null through, so one
    // test covers absence.
    const auto* flag = dynamic_cast<const Flag*>(entry.FindFirstElt(EBML_INFO(Flag)));
    return flag != nullptr && static_cast<uint64_t>(flag->GetValue()) == 1;
}

}  // namespace

// Reads up to the first zero unit. Where wchar_t has 16 bits the units are UTF-16 already,
// surrogates included, and are copied one by one; only a 32-bit wchar_t reaches the splitting
// branch.
std::u16string MetadataReader::ToUtf16(const UTFstring& text) {
    std::u16string result;
    const wchar_t* units = text.c_str();
    constexpr uint32_t kLargestSingleUnit = 0xFFFF;
    constexpr uint32_t kFirstSupplementary = 0x10000;
    constexpr uint32_t kHighSurrogate = 0xD800;
    constexpr uint32_t kLowSurrogate = 0xDC00;
    constexpr uint32_t kSurrogateBits = 10;
    constexpr uint32_t kLowSurrogateMask = 0x3FF;
    for (size_t index = 0; units != nullptr && units[index] != 0; ++index) {
        const uint32_t codePoint = static_cast<uint32_t>(units[index]);
        if (codePoint > kLargestSingleUnit) {
            // A 32-bit wchar_t holds whole code points: split them into pairs.
            const uint32_t offset = codePoint - kFirstSupplementary;
            // U+1F600 gives offset 0xF600: its upper bits are 0x3D, making 0xD83D, and its lower
            // ten are 0x200, making 0xDE00.
            result.push_back(static_cast<char16_t>(kHighSurrogate + (offset >> kSurrogateBits)));
            result.push_back(static_cast<char16_t>(kLowSurrogate + (offset & kLowSurrogateMask)));
        } else {
            result.push_back(static_cast<char16_t>(codePoint));
        }
    }
    return result;
}

std::u16string MetadataReader::Utf8ToUtf16(const uint8_t* data, uint64_t size) {
    UTFstring text;
    // StringValue cuts at the first zero byte, so padding after the text is dropped before
    // decoding.
    text.SetUTF8(StringValue(data, size));
    return ToUtf16(text);
}

void MetadataReader::ReadTrackLabels(const KaxTracks& tracks, SegmentMetadata* metadata) {
    for (size_t index = 0; index < tracks.ListSize(); ++index) {
        // The list can hold children that are not a TrackEntry, such as Void; the cast gives null
        // for them.
        const auto* entry = dynamic_cast<const KaxTrackEntry*>(tracks[static_cast<unsigned int>(index)]);
        if (entry == nullptr) continue;
        const auto* number = dynamic_cast<const KaxTrackNumber*>(entry->FindFirstElt(EBML_INFO(KaxTrackNumber)));
        // Labels are looked up by track number (FindTrackLabel), so an entry without one could not
        // be found again.
        if (number == nullptr) continue;
        TrackLabel label;
        label.TrackNumber = number->GetValue();
        if (const auto* name = dynamic_cast<const KaxTrackName*>(entry->FindFirstElt(EBML_INFO(KaxTrackName))))
            label.Name = ToUtf16(name->GetValue());
        const auto* language = dynamic_cast<const KaxTrackLanguage*>(entry->FindFirstElt(EBML_INFO(KaxTrackLanguage)));
        label.Language = language != nullptr ? std::string(language->GetValue()) : std::string(kDefaultTrackLanguage);
        // Keeps a stored "eng" distinguishable from the default filled in above.
        label.LanguageStored = language != nullptr;
        if (const auto* bcp47 = dynamic_cast<const KaxLanguageIETF*>(entry->FindFirstElt(EBML_INFO(KaxLanguageIETF))))
            label.LanguageBcp47 = std::string(bcp47->GetValue());
        // Not read through FlagSet: an absent FlagDefault means 1, so the label's initial true
        // must stay unless the element is there to overrule it.
        if (const auto* flag = dynamic_cast<const KaxTrackFlagDefault*>(entry->FindFirstElt(EBML_INFO(KaxTrackFlagDefault))))
            label.Default = static_cast<uint64_t>(flag->GetValue()) == 1;
        label.Forced = FlagSet<KaxTrackFlagForced>(*entry);
        label.HearingImpaired = FlagSet<KaxFlagHearingImpaired>(*entry);
        label.VisualImpaired = FlagSet<KaxFlagVisualImpaired>(*entry);
        label.TextDescriptions = FlagSet<KaxFlagTextDescriptions>(*entry);
        label.Original = FlagSet<KaxFlagOriginal>(*entry);
        label.Commentary = FlagSet<KaxFlagCommentary>(*entry);
        metadata->TrackLabels.push_back(std::move(label));
    }
}

void MetadataReader::ReadTitle(const KaxInfo& info, SegmentMetadata* metadata) {
    const auto* title = dynamic_cast<const KaxTitle*>(info.FindFirstElt(EBML_INFO(KaxTitle)));
    if (title == nullptr) return;
    metadata->Title = ToUtf16(title->GetValue());
    // Set even for an empty Title, which tells it from an absent one.
    metadata->HasTitle = true;
}

void MetadataReader::ReadSegmentUuids(const KaxInfo& info, SegmentMetadata* metadata) {
    // A UUID of any other size is no UUID: the link is not followed.
    auto read = [&info](const EbmlCallbacks& element, std::string* uuid) {
        const auto* binary = dynamic_cast<const EbmlBinary*>(info.FindFirstElt(element));
        if (binary == nullptr || binary->GetSize() != kUuidSize || binary->GetBuffer() == nullptr) return;
        // The length is passed explicitly because a UUID may contain zero bytes, which would end a
        // C string early. On the early return above, the field keeps what it held.
        uuid->assign(reinterpret_cast<const char*>(binary->GetBuffer()), kUuidSize);
    };
    read(EBML_INFO(KaxSegmentUID), &metadata->SegmentUuid);
    read(EBML_INFO(KaxPrevUID), &metadata->PrevUuid);
    read(EBML_INFO(KaxNextUID), &metadata->NextUuid);
}

void MetadataReader::ReadChapters(const uint8_t* data, uint64_t size, SegmentMetadata* metadata) {
    ChaptersReader::Read(data, size, metadata);
}

void MetadataReader::ReadTags(const uint8_t* data, uint64_t size, SegmentMetadata* metadata) {
    // Set before the walk, so an empty or damaged Tags element counts as read too.
    metadata->HasTags = true;
    ChildWalk tags(data, size);
    uint32_t id = 0;
    const uint8_t* tag = nullptr;
    uint64_t tagSize = 0;
    // Every child counts towards the limit, including those that are not a Tag, so the work stays
    // bounded whatever the element is filled with.
    for (size_t looked = 0; looked < kMaxTags && tags.Next(&id, &tag, &tagSize); ++looked) {
        if (id != IdOf(EBML_INFO(KaxTag))) continue;
        // A Tag without Targets applies to the whole file, as one with empty Targets does.
        TagTargets targets;
        // Targets may come after the SimpleTags, so these are only remembered here. The pointers
        // lead into `data` and are not copies.
        std::vector<std::pair<const uint8_t*, uint64_t>> simpleTags;
        ChildWalk children(tag, tagSize);
        uint32_t childId = 0;
        const uint8_t* child = nullptr;
        uint64_t childSize = 0;
        while (children.Next(&childId, &child, &childSize)) {
            if (childId == IdOf(EBML_INFO(KaxTagTargets))) ReadTargets(child, childSize, &targets);
            if (childId == IdOf(EBML_INFO(KaxTagSimple))) simpleTags.emplace_back(child, childSize);
        }
        const bool editionTitles = !targets.WholeFile && targets.OnlyEditions && !targets.EditionUids.empty();
        if (!targets.WholeFile && !editionTitles) continue;
        for (const auto& [simple, simpleSize] : simpleTags) {
            std::string name;
            const uint8_t* text = nullptr;
            uint64_t textSize = 0;
            ChildWalk fields(simple, simpleSize);
            uint32_t fieldId = 0;
            const uint8_t* field = nullptr;
            uint64_t fieldSize = 0;
            // Name and string may come in either order, and the last of each wins. SimpleTags
            // nested inside this one are not looked into.
            while (fields.Next(&fieldId, &field, &fieldSize)) {
                if (fieldId == IdOf(EBML_INFO(KaxTagName))) name = StringValue(field, fieldSize);
                if (fieldId == IdOf(EBML_INFO(KaxTagString))) {
                    text = field;
                    textSize = fieldSize;
                }
            }
            // Null means no string element was seen; an empty one still has an address and is kept
            // as empty text.
            if (text == nullptr) continue;
            if (editionTitles) {
                if (name == kTitleTag) {
                    // One TITLE is stored once for each edition named: UIDs 5 and 9 give two
                    // entries with the same text.
                    for (uint64_t uid : targets.EditionUids) metadata->EditionTitles.emplace_back(uid, Utf8ToUtf16(text, textSize));
                }
                continue;
            }
            // The first match in file order wins, even an empty one, and the comparison is exact,
            // so "Artist" is not taken.
            if (name == kArtistTag && !metadata->HasAuthor) {
                metadata->Author = Utf8ToUtf16(text, textSize);
                metadata->HasAuthor = true;
            } else if (name == kCopyrightTag && !metadata->HasCopyright) {
                metadata->Copyright = Utf8ToUtf16(text, textSize);
                metadata->HasCopyright = true;
            }
        }
    }
}
