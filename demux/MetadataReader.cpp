#include "MetadataReader.h"

#include <ebml/EbmlUnicodeString.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTracks.h>

using namespace libebml;
using namespace libmatroska;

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
        metadata->TrackLabels.push_back(std::move(label));
    }
}
