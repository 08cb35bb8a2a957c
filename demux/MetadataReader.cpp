#include "MetadataReader.h"

#include <algorithm>
#include <string>

#include <ebml/EbmlUnicodeString.h>
#include <matroska/KaxChapters.h>
#include <matroska/KaxInfo.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTag.h>
#include <matroska/KaxTags.h>
#include <matroska/KaxTracks.h>

#include "ElementHeader.h"

using namespace libebml;
using namespace libmatroska;

namespace {

// The global tags' names of what IAMMediaContent reports.
const char kArtistTag[] = "ARTIST";
const char kCopyrightTag[] = "COPYRIGHT";

uint32_t IdOf(const EbmlCallbacks& element) { return EBML_INFO_ID(element).GetValue(); }

// The children of one master's data, in order. Stops at the first child
// whose header is damaged, of unknown size or larger than what is left.
class ChildWalk {
public:
    ChildWalk(const uint8_t* data, uint64_t size) : Data(data), Size(size) {}

    // The next child: its ID, data and size. False at the end.
    bool Next(uint32_t* id, const uint8_t** data, uint64_t* size) {
        if (Position >= Size) return false;
        ElementHeader header{};
        const uint64_t left = Size - Position;
        if (ReadElementHeader(Data + Position, static_cast<size_t>(std::min<uint64_t>(left, SIZE_MAX)), &header) !=
                HeaderRead::Complete ||
            header.UnknownSize || header.HeaderLength > left || header.DataSize > left - header.HeaderLength) {
            Position = Size;
            return false;
        }
        *id = header.Id;
        *data = Data + Position + header.HeaderLength;
        *size = header.DataSize;
        Position += header.HeaderLength + header.DataSize;
        return true;
    }

private:
    const uint8_t* Data;
    uint64_t Size;
    uint64_t Position = 0;
};

// An unsigned integer element's value; none for a size no integer has.
bool UnsignedValue(const uint8_t* data, uint64_t size, uint64_t* value) {
    constexpr uint64_t kLargestInteger = 8;
    if (size > kLargestInteger) return false;
    *value = ReadUnsignedValue(data, static_cast<size_t>(size));
    return true;
}

// An EBML string: up to its first zero byte.
std::string StringValue(const uint8_t* data, uint64_t size) {
    const auto* end = std::find(data, data + size, static_cast<uint8_t>(0));
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
}

// Collects the chapters of one edition, depth first, within the limits.
class ChapterCollector {
public:
    explicit ChapterCollector(std::vector<ChapterRecord>* chapters) : Chapters(chapters) {}

    // The ChapterAtoms among a master's children (an edition or an atom).
    void ReadAtoms(const uint8_t* data, uint64_t size, int depth) {
        if (depth > MetadataReader::kMaxChapterDepth) return;
        ChildWalk children(data, size);
        uint32_t id = 0;
        const uint8_t* child = nullptr;
        uint64_t childSize = 0;
        while (children.Next(&id, &child, &childSize)) {
            if (Chapters->size() >= MetadataReader::kMaxChapterAtoms) return;
            if (id == IdOf(EBML_INFO(KaxChapterAtom))) ReadAtom(child, childSize, depth);
        }
    }

private:
    void ReadAtom(const uint8_t* data, uint64_t size, int depth) {
        ChapterRecord record;
        bool shown = true;
        bool hasStart = false;
        bool displaySeen = false;
        ChildWalk children(data, size);
        uint32_t id = 0;
        const uint8_t* child = nullptr;
        uint64_t childSize = 0;
        uint64_t value = 0;
        while (children.Next(&id, &child, &childSize)) {
            if (id == IdOf(EBML_INFO(KaxChapterTimeStart)) && UnsignedValue(child, childSize, &value)) {
                record.StartNs = value;
                hasStart = true;
            } else if (id == IdOf(EBML_INFO(KaxChapterTimeEnd)) && UnsignedValue(child, childSize, &value)) {
                record.EndNs = value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
            } else if (id == IdOf(EBML_INFO(KaxChapterFlagHidden)) && UnsignedValue(child, childSize, &value)) {
                shown = shown && value == 0;
            } else if (id == IdOf(EBML_INFO(KaxChapterFlagEnabled)) && UnsignedValue(child, childSize, &value)) {
                shown = shown && value != 0;
            } else if (id == IdOf(EBML_INFO(KaxChapterDisplay)) && !displaySeen) {
                displaySeen = true;
                record.Title = DisplayString(child, childSize);
            }
        }
        // A hidden or disabled chapter hides its children too.
        if (!shown || !hasStart) return;
        Chapters->push_back(std::move(record));
        ReadAtoms(data, size, depth + 1);
    }

    static std::u16string DisplayString(const uint8_t* data, uint64_t size) {
        ChildWalk children(data, size);
        uint32_t id = 0;
        const uint8_t* child = nullptr;
        uint64_t childSize = 0;
        while (children.Next(&id, &child, &childSize)) {
            if (id == IdOf(EBML_INFO(KaxChapterString))) return MetadataReader::Utf8ToUtf16(child, childSize);
        }
        return std::u16string();
    }

    std::vector<ChapterRecord>* Chapters;
};

// Whether a Tag's Targets name no track, edition, chapter or attachment (a
// UID of 0 stands for all of them, as no UID does).
bool TargetsWholeFile(const uint8_t* data, uint64_t size) {
    const uint32_t uids[] = {IdOf(EBML_INFO(KaxTagTrackUID)), IdOf(EBML_INFO(KaxTagEditionUID)),
                             IdOf(EBML_INFO(KaxTagChapterUID)), IdOf(EBML_INFO(KaxTagAttachmentUID))};
    ChildWalk children(data, size);
    uint32_t id = 0;
    const uint8_t* child = nullptr;
    uint64_t childSize = 0;
    uint64_t value = 0;
    while (children.Next(&id, &child, &childSize)) {
        if (std::find(std::begin(uids), std::end(uids), id) != std::end(uids) &&
            (!UnsignedValue(child, childSize, &value) || value != 0))
            return false;
    }
    return true;
}

// A flag of the TrackEntry: true only when present with the value 1.
template <typename Flag>
bool FlagSet(const KaxTrackEntry& entry) {
    const auto* flag = dynamic_cast<const Flag*>(entry.FindFirstElt(EBML_INFO(Flag)));
    return flag != nullptr && static_cast<uint64_t>(flag->GetValue()) == 1;
}

}  // namespace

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
    text.SetUTF8(StringValue(data, size));
    return ToUtf16(text);
}

void MetadataReader::ReadTrackLabels(const KaxTracks& tracks, SegmentMetadata* metadata) {
    for (size_t index = 0; index < tracks.ListSize(); ++index) {
        const auto* entry = dynamic_cast<const KaxTrackEntry*>(tracks[static_cast<unsigned int>(index)]);
        if (entry == nullptr) continue;
        const auto* number = dynamic_cast<const KaxTrackNumber*>(entry->FindFirstElt(EBML_INFO(KaxTrackNumber)));
        if (number == nullptr) continue;
        TrackLabel label;
        label.TrackNumber = number->GetValue();
        if (const auto* name = dynamic_cast<const KaxTrackName*>(entry->FindFirstElt(EBML_INFO(KaxTrackName))))
            label.Name = ToUtf16(name->GetValue());
        const auto* language = dynamic_cast<const KaxTrackLanguage*>(entry->FindFirstElt(EBML_INFO(KaxTrackLanguage)));
        label.Language = language != nullptr ? std::string(language->GetValue()) : std::string(kDefaultTrackLanguage);
        label.LanguageStored = language != nullptr;
        if (const auto* bcp47 = dynamic_cast<const KaxLanguageIETF*>(entry->FindFirstElt(EBML_INFO(KaxLanguageIETF))))
            label.LanguageBcp47 = std::string(bcp47->GetValue());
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
    metadata->HasTitle = true;
}

void MetadataReader::ReadChapters(const uint8_t* data, uint64_t size, SegmentMetadata* metadata) {
    // The edition played: the first flagged default, else the first.
    const uint8_t* chosen = nullptr;
    uint64_t chosenSize = 0;
    ChildWalk editions(data, size);
    uint32_t id = 0;
    const uint8_t* edition = nullptr;
    uint64_t editionSize = 0;
    while (editions.Next(&id, &edition, &editionSize)) {
        if (id != IdOf(EBML_INFO(KaxEditionEntry))) continue;
        bool flaggedDefault = false;
        ChildWalk children(edition, editionSize);
        uint32_t childId = 0;
        const uint8_t* child = nullptr;
        uint64_t childSize = 0;
        uint64_t value = 0;
        while (children.Next(&childId, &child, &childSize)) {
            if (childId == IdOf(EBML_INFO(KaxEditionFlagDefault)) && UnsignedValue(child, childSize, &value) && value == 1)
                flaggedDefault = true;
        }
        if (chosen == nullptr || flaggedDefault) {
            chosen = edition;
            chosenSize = editionSize;
        }
        if (flaggedDefault) break;
    }
    metadata->HasChapters = true;
    metadata->Chapters.clear();
    if (chosen == nullptr) return;
    ChapterCollector collector(&metadata->Chapters);
    collector.ReadAtoms(chosen, chosenSize, 1);
    std::stable_sort(metadata->Chapters.begin(), metadata->Chapters.end(),
                     [](const ChapterRecord& left, const ChapterRecord& right) { return left.StartNs < right.StartNs; });
}

void MetadataReader::ReadTags(const uint8_t* data, uint64_t size, SegmentMetadata* metadata) {
    metadata->HasTags = true;
    ChildWalk tags(data, size);
    uint32_t id = 0;
    const uint8_t* tag = nullptr;
    uint64_t tagSize = 0;
    for (size_t looked = 0; looked < kMaxTags && tags.Next(&id, &tag, &tagSize); ++looked) {
        if (id != IdOf(EBML_INFO(KaxTag))) continue;
        // A Tag without Targets applies to the whole file, as one with empty Targets does.
        bool global = true;
        std::vector<std::pair<const uint8_t*, uint64_t>> simpleTags;
        ChildWalk children(tag, tagSize);
        uint32_t childId = 0;
        const uint8_t* child = nullptr;
        uint64_t childSize = 0;
        while (children.Next(&childId, &child, &childSize)) {
            if (childId == IdOf(EBML_INFO(KaxTagTargets))) global = global && TargetsWholeFile(child, childSize);
            if (childId == IdOf(EBML_INFO(KaxTagSimple))) simpleTags.emplace_back(child, childSize);
        }
        if (!global) continue;
        for (const auto& [simple, simpleSize] : simpleTags) {
            std::string name;
            const uint8_t* text = nullptr;
            uint64_t textSize = 0;
            ChildWalk fields(simple, simpleSize);
            uint32_t fieldId = 0;
            const uint8_t* field = nullptr;
            uint64_t fieldSize = 0;
            while (fields.Next(&fieldId, &field, &fieldSize)) {
                if (fieldId == IdOf(EBML_INFO(KaxTagName))) name = StringValue(field, fieldSize);
                if (fieldId == IdOf(EBML_INFO(KaxTagString))) {
                    text = field;
                    textSize = fieldSize;
                }
            }
            if (text == nullptr) continue;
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
