/*
 * Turns the ContentEncodings of a parsed track entry into plain ContentEncodingInfo records and
 * judges whether they can be undone. Read collects the records and puts them in undoing order;
 * Unsupported then scans such a list and gives a reason or an empty string. Neither keeps state,
 * and Read filters nothing out by type or algorithm, so a list must go through Unsupported before
 * a ContentDecoder is built from it.
 */
#include "ContentEncodingReader.h"

#include <algorithm>

#include <matroska/KaxContentEncoding.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTracks.h>

#include "ChildElements.h"

using namespace libebml;
using namespace libmatroska;

namespace {

// The fallback stands in only for an absent child; a stored 0 is returned as 0.
template <typename Element>
uint64_t UnsignedOr(const EbmlMaster& master, uint64_t fallback) {
    const Element* child = LastChild<Element>(master);
    return child != nullptr ? child->GetValue() : fallback;
}

ContentEncodingInfo ReadEncoding(const KaxContentEncoding& encoding) {
    ContentEncodingInfo info;
    // Each field's own initial value is passed as the fallback, so a default set by
    // ContentEncodingInfo survives when the child is absent.
    info.Order = UnsignedOr<KaxContentEncodingOrder>(encoding, info.Order);
    info.Scope = UnsignedOr<KaxContentEncodingScope>(encoding, info.Scope);
    info.Type = UnsignedOr<KaxContentEncodingType>(encoding, info.Type);
    if (const auto* compression = LastChild<KaxContentCompression>(encoding)) {
        info.CompressionAlgorithm = UnsignedOr<KaxContentCompAlgo>(*compression, info.CompressionAlgorithm);
        if (const auto* settings = LastChild<KaxContentCompSettings>(*compression)) {
            // An empty settings element leaves the vector alone, which avoids pointer arithmetic
            // on a buffer that may be null.
            if (settings->GetSize() > 0)
                info.CompressionSettings.assign(settings->GetBuffer(), settings->GetBuffer() + settings->GetSize());
        }
    }
    return info;
}

}  // namespace

std::vector<ContentEncodingInfo> ContentEncodingReader::Read(const KaxTrackEntry& entry) {
    std::vector<ContentEncodingInfo> encodings;
    const auto* list = LastChild<KaxContentEncodings>(entry);
    if (list == nullptr) return encodings;
    for (size_t index = 0; index < list->ListSize(); ++index) {
        const EbmlElement* child = (*list)[static_cast<unsigned int>(index)];
        // A master can hold other elements among its encodings, so each child is matched by ID
        // before the cast.
        if (child == nullptr || EbmlId(*child) != EBML_ID(KaxContentEncoding)) continue;
        if (const auto* encoding = dynamic_cast<const KaxContentEncoding*>(child)) encodings.push_back(ReadEncoding(*encoding));
    }
    // Undone from the highest order down.
    std::stable_sort(encodings.begin(), encodings.end(),
                     [](const ContentEncodingInfo& left, const ContentEncodingInfo& right) { return left.Order > right.Order; });
    return encodings;
}

std::string ContentEncodingReader::Unsupported(const std::vector<ContentEncodingInfo>& encodings) {
    for (const ContentEncodingInfo& encoding : encodings) {
        // The type is tested before the algorithm, because CompressionAlgorithm means something
        // only for a compression encoding.
        if (encoding.Type == kEncodingTypeEncryption) return "the track is encrypted";
        if (encoding.Type != kEncodingTypeCompression)
            return "content encoding type " + std::to_string(encoding.Type) + " is not supported";
        // The accepted cases must match those ContentDecoder::RunStep handles; one accepted here
        // alone would make every Decode of that track fail.
        switch (encoding.CompressionAlgorithm) {
        case kCompressionZlib:
        case kCompressionHeaderStripping:
            break;
        case kCompressionBzlib:
            return "bzlib compression is not supported";
        case kCompressionLzo1x:
            return "lzo1x compression is not supported";
        default:
            return "compression algorithm " + std::to_string(encoding.CompressionAlgorithm) + " is not supported";
        }
    }
    return {};
}
