#include "FileDiagnosis.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "ToolFiles.h"
#include "ToolReport.h"

namespace QuorTool {

namespace {

constexpr uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr uint32_t kDocTypeId = 0x4282;
// The EBML header is a few dozen bytes; this is far more than any needs.
constexpr size_t kProbeSize = 4096;
constexpr int kLongestId = 4;
constexpr int kLongestSize = 8;

// A variable-size integer at `position`: its length from the leading zero
// bits of the first byte. With `keepMarker` (element IDs) the marker bit
// stays in the value. *allOnes (may be null) tells a size of all one bits,
// which means "unknown". False when it runs past the bytes or is too long.
bool ReadVint(const std::vector<uint8_t>& bytes, size_t* position, int longest, bool keepMarker, uint64_t* value,
              bool* allOnes) {
    if (*position >= bytes.size()) return false;
    const uint8_t first = bytes[*position];
    int length = 1;
    while (length <= longest && (first & (0x80 >> (length - 1))) == 0) ++length;
    if (length > longest || *position + static_cast<size_t>(length) > bytes.size()) return false;
    const uint8_t marker = static_cast<uint8_t>(0x80 >> (length - 1));
    uint64_t bits = static_cast<uint8_t>(first & ~marker);
    for (int index = 1; index < length; ++index) bits = bits << 8 | bytes[*position + static_cast<size_t>(index)];
    if (allOnes != nullptr) *allOnes = bits == (uint64_t{1} << (7 * length)) - 1;
    *value = keepMarker ? bits | uint64_t{marker} << (8 * (length - 1)) : bits;
    *position += static_cast<size_t>(length);
    return true;
}

}  // namespace

EbmlHeaderProbe ProbeEbmlHeader(const std::string& path) {
    EbmlHeaderProbe probe;
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) return probe;
    std::vector<uint8_t> bytes(kProbeSize);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    probe.Empty = bytes.empty();

    size_t position = 0;
    uint64_t id = 0;
    uint64_t size = 0;
    bool unknownSize = false;
    if (!ReadVint(bytes, &position, kLongestId, true, &id, nullptr) || id != kEbmlHeaderId) return probe;
    probe.IsEbml = true;
    if (!ReadVint(bytes, &position, kLongestSize, false, &size, &unknownSize)) return probe;
    const size_t headerEnd = unknownSize || size > bytes.size() - position ? bytes.size() : position + static_cast<size_t>(size);
    while (position < headerEnd) {
        if (!ReadVint(bytes, &position, kLongestId, true, &id, nullptr)) return probe;
        if (!ReadVint(bytes, &position, kLongestSize, false, &size, &unknownSize) || unknownSize) return probe;
        if (size > headerEnd - position) return probe;
        if (id == kDocTypeId) {
            std::string docType(reinterpret_cast<const char*>(bytes.data() + position), static_cast<size_t>(size));
            // EBML strings may be padded with zero bytes.
            probe.DocType = docType.substr(0, docType.find('\0'));
            return probe;
        }
        position += static_cast<size_t>(size);
    }
    return probe;
}

std::string RefusalReason(const std::string& path, HRESULT result, bool webmOpened) {
    if (result == E_FAIL) {
        return "no playable track (no video or audio track of a codec the splitter plays)";
    }
    if (result != VFW_E_TYPE_NOT_ACCEPTED) {
        return "the splitter refused the file (" + HexCode(result) + ")";
    }
    const EbmlHeaderProbe probe = ProbeEbmlHeader(path);
    if (probe.Empty) return "not a Matroska file (the file is empty)";
    if (!probe.IsEbml) return "not a Matroska file";
    if (probe.DocType == "webm" && webmOpened) return "a WebM file whose header the splitter cannot read (no Segment Info)";
    if (probe.DocType == "webm") return "a WebM file, which the splitter does not take";
    if (probe.DocType == "matroska") return "a Matroska file whose header the splitter cannot read (no Segment Info)";
    if (probe.DocType.empty()) return "not a Matroska file (an EBML header without a document type)";
    return "not a Matroska file (an EBML document of type \"" + probe.DocType + "\")";
}

}  // namespace QuorTool
