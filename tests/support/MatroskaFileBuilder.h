#pragma once
// Lays out a whole test file: the EBML header, a Segment (of known, unknown
// or a declared size) and the top-level elements in the order they are added,
// and reports where each one landed. A SeekHead may point at elements added
// after it; its positions are filled in by Build.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EbmlWriter.h"
#include "MatroskaElements.h"

namespace QuorTest {

// A SeekHead entry whose position is that of the part with `TargetLabel`
// (relative to the Segment's data start), or `Position` when no label is given.
struct SeekTarget {
    uint32_t Id = 0;
    std::string TargetLabel;
    uint64_t Position = 0;
};

class MatroskaFileBuilder {
public:
    // Appends `element` at the current level (inside the Segment between
    // BeginSegment and EndSegment). `label` names it for OffsetOf; the first
    // part with a label wins when labels repeat.
    void Add(const Bytes& element, const std::string& label = "");

    void AddEbmlHeader(const EbmlHeaderFields& fields = {});  // label "EBML"

    // Opens the Segment (label "Segment"). Its size field has `sizeWidth`
    // bytes so that the offsets of later parts do not depend on the size.
    void BeginSegment(int sizeWidth = kMaximalSizeWidth);
    void BeginSegmentWithUnknownSize();
    // Writes `declaredSize` whatever the Segment holds (a Segment that claims
    // more or less than follows).
    void BeginSegmentWithDeclaredSize(uint64_t declaredSize, int sizeWidth = kMaximalSizeWidth);
    // Parts added after this follow the Segment.
    void EndSegment();

    void AddSeekHead(const std::vector<SeekTarget>& targets, const std::string& label = "SeekHead");

    // Swaps the content of the first part named `label`, for elements that
    // hold positions of others (Cues): add a placeholder, Build, read the
    // offsets, Replace, Build again. Throws std::out_of_range for no such part.
    void Replace(const std::string& label, const Bytes& element);

    // The file's bytes; OffsetOf and SegmentDataStart answer for this layout.
    Bytes Build();

    // File offset of the first part named `label`; throws std::out_of_range
    // when there is none (a test bug).
    uint64_t OffsetOf(const std::string& label) const;
    // File offset of the first byte after the Segment's size field.
    uint64_t SegmentDataStart() const;
    // OffsetOf(label) - SegmentDataStart(): what SeekPosition and
    // CueClusterPosition hold.
    uint64_t SegmentPosition(const std::string& label) const { return OffsetOf(label) - SegmentDataStart(); }

private:
    enum class SegmentSizeKind { Known, Unknown, Declared };

    struct Part {
        std::string Label;
        Bytes Content;
        std::vector<SeekTarget> SeekTargets;  // non-empty: a SeekHead filled in by Build
        bool IsSeekHead = false;
        bool InsideSegment = false;
        uint64_t Offset = 0;
    };

    Bytes SegmentHeader(uint64_t contentSize) const;

    std::vector<Part> Parts;
    bool InSegment = false;
    bool HasSegment = false;
    size_t SegmentIndex = 0;  // the Segment header's part
    SegmentSizeKind SizeKind = SegmentSizeKind::Known;
    uint64_t DeclaredSize = 0;
    int SizeWidth = kMaximalSizeWidth;
};

}  // namespace QuorTest
