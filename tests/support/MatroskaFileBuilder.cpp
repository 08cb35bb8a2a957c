/*
 * Keeps the file as an ordered list of finished byte strings and joins them in Build. The Segment
 * is a part that holds only its header; its children are the later parts marked as inside it.
 * Build first measures with a header and SeekHeads of final length, then fills in the real size
 * and positions without moving anything. OffsetOf and SegmentDataStart read what the last Build
 * stored, so they mean nothing before it.
 */
#include "MatroskaFileBuilder.h"

#include <stdexcept>

#include "MatroskaIds.h"

namespace QuorTest {

void MatroskaFileBuilder::Add(const Bytes& element, const std::string& label) {
    Part part;
    part.Label = label;
    part.Content = element;
    part.InsideSegment = InSegment;
    Parts.push_back(std::move(part));
}

void MatroskaFileBuilder::AddEbmlHeader(const EbmlHeaderFields& fields) {
    Add(EbmlHeader(fields), "EBML");
}

void MatroskaFileBuilder::BeginSegment(int sizeWidth) {
    if (HasSegment) throw std::logic_error("one Segment per builder");
    HasSegment = true;
    SizeKind = SegmentSizeKind::Known;
    SizeWidth = sizeWidth;
    SegmentIndex = Parts.size();
    Add({}, "Segment");  // the header is written by Build
    // Set only after the header's part is added, so that the header is not counted in the
    // Segment's content size.
    InSegment = true;
}

void MatroskaFileBuilder::BeginSegmentWithUnknownSize() {
    BeginSegment(kMaximalSizeWidth);
    // BeginSegment resets the kind to Known, so the kind is set after it.
    SizeKind = SegmentSizeKind::Unknown;
}

void MatroskaFileBuilder::BeginSegmentWithDeclaredSize(uint64_t declaredSize, int sizeWidth) {
    BeginSegment(sizeWidth);
    SizeKind = SegmentSizeKind::Declared;
    DeclaredSize = declaredSize;
}

void MatroskaFileBuilder::EndSegment() {
    InSegment = false;
}

void MatroskaFileBuilder::AddSeekHead(const std::vector<SeekTarget>& targets, const std::string& label) {
    // The zero positions take as many bytes as the final ones, so offsets measured with this
    // placeholder still hold once Build rewrites it.
    std::vector<SeekEntry> placeholder;
    for (const SeekTarget& target : targets) placeholder.push_back({target.Id, 0});
    Add(SeekHeadElement(placeholder), label);
    Parts.back().SeekTargets = targets;
    Parts.back().IsSeekHead = true;
}

void MatroskaFileBuilder::Replace(const std::string& label, const Bytes& element) {
    for (Part& part : Parts) {
        if (part.Label == label) {
            part.Content = element;
            return;
        }
    }
    throw std::out_of_range("no part labelled " + label);
}

Bytes MatroskaFileBuilder::SegmentHeader(uint64_t contentSize) const {
    switch (SizeKind) {
        case SegmentSizeKind::Unknown:
            return ElementWithUnknownSize(MatroskaId::kSegment, {}, SizeWidth);
        case SegmentSizeKind::Declared:
            return ElementWithDeclaredSize(MatroskaId::kSegment, DeclaredSize, {}, SizeWidth);
        case SegmentSizeKind::Known:
            break;
    }
    return ElementWithDeclaredSize(MatroskaId::kSegment, contentSize, {}, SizeWidth);
}

Bytes MatroskaFileBuilder::Build() {
    // The Segment header has the same length whatever size it declares.
    if (HasSegment) Parts[SegmentIndex].Content = SegmentHeader(0);
    // With an EBML header of 40 bytes and a Segment size field of 8, the Segment's part lands at
    // 40, its header takes 4 + 8 bytes, and the first child lands at 52, which is position 0 in
    // the Segment.
    uint64_t offset = 0;
    uint64_t segmentContentSize = 0;
    for (Part& part : Parts) {
        part.Offset = offset;
        offset += part.Content.size();
        if (part.InsideSegment) segmentContentSize += part.Content.size();
    }
    if (HasSegment) Parts[SegmentIndex].Content = SegmentHeader(segmentContentSize);
    for (Part& part : Parts) {
        if (!part.IsSeekHead) continue;
        std::vector<SeekEntry> entries;
        for (const SeekTarget& target : part.SeekTargets) {
            // A label that no part has makes Build throw std::out_of_range, and a labelled target
            // without a Segment throws std::logic_error.
            const uint64_t position = target.TargetLabel.empty() ? target.Position : SegmentPosition(target.TargetLabel);
            entries.push_back({target.Id, position});
        }
        part.Content = SeekHeadElement(entries);
    }
    Bytes file;
    file.reserve(static_cast<size_t>(offset));
    for (const Part& part : Parts) Append(file, part.Content);
    return file;
}

uint64_t MatroskaFileBuilder::OffsetOf(const std::string& label) const {
    for (const Part& part : Parts) {
        if (part.Label == label) return part.Offset;
    }
    throw std::out_of_range("no part labelled " + label);
}

uint64_t MatroskaFileBuilder::SegmentDataStart() const {
    if (!HasSegment) throw std::logic_error("no Segment");
    const Part& segment = Parts[SegmentIndex];
    return segment.Offset + segment.Content.size();
}

}  // namespace QuorTest
