/*
 * Walks a Matroska Attachments element by seeking from one element header to the next. Read steps
 * over the children of the Attachments and hands each AttachedFile to ReadAttachedFile, which
 * steps over that file's children and fills one record. Both loops rely on ReadHeaderAt to keep an
 * element inside its parent, so the positions they add up cannot overflow or leave it. ReadData
 * later uses a record's position and size to fetch the bytes. Each read seeks first, so the
 * stream's position on entry does not matter, and it is not restored.
 */
#include "AttachmentReader.h"

#include <algorithm>
#include <limits>

#include <matroska/KaxAttachments.h>
#include <matroska/KaxSemantic.h>

#include "ElementHeader.h"

using namespace libebml;
using namespace libmatroska;

namespace {

// Enough for any element header: a 4-byte ID and an 8-byte size.
constexpr uint32_t kHeaderProbe = 12;
constexpr size_t kLargestInteger = 8;

uint32_t IdOf(const EbmlCallbacks& element) { return EBML_INFO_ID(element).GetValue(); }

// Reads exactly `count` bytes at `position`; false when fewer come.
bool ReadAt(QuorMP::InputStream& stream, uint64_t position, uint8_t* buffer, uint32_t count) {
    // Seek takes a signed offset; a larger position would turn negative in the cast.
    if (position > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    stream.Seek(static_cast<int64_t>(position));
    uint32_t done = 0;
    // The stream may deliver less than asked, so reading goes on until it delivers nothing. A
    // count of 0 succeeds without a read.
    while (done < count) {
        const uint32_t delivered = stream.Read(buffer + done, count - done);
        if (delivered == 0) return false;
        done += std::min(delivered, count - done);
    }
    return true;
}

// The header of the element at `position`, which must end by `end`; its
// data must end by `end` too.
bool ReadHeaderAt(QuorMP::InputStream& stream, uint64_t position, uint64_t end, ElementHeader* header) {
    if (position >= end) return false;
    uint8_t bytes[kHeaderProbe] = {};
    // An element near its parent's end may be shorter than the probe: with 5 bytes left only 5 are
    // read, so the probe does not run past the end of the source.
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(kHeaderProbe, end - position));
    if (!ReadAt(stream, position, bytes, wanted)) return false;
    if (ReadElementHeader(bytes, wanted, header) != HeaderRead::Complete || header->UnknownSize) return false;
    const uint64_t left = end - position;
    // Subtracting avoids the overflow that adding two sizes from the file could cause. With 100
    // bytes left and a 10-byte header, 90 data bytes fit and 91 do not.
    return header->HeaderLength <= left && header->DataSize <= left - header->HeaderLength;
}

// Text that is too long or cannot be read whole comes back empty, just like an absent one. The
// size is checked before the string is allocated.
std::string ReadText(QuorMP::InputStream& stream, uint64_t position, uint64_t size) {
    if (size > AttachmentReader::kMaxTextSize) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    if (!ReadAt(stream, position, reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(size))) return std::string();
    // EBML strings may be padded with zeros.
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

// Unknown children are stepped over, and a repeated child overwrites the earlier value. A bad
// header ends the walk, with the fields set so far kept.
void ReadAttachedFile(QuorMP::InputStream& stream, uint64_t start, uint64_t end, AttachmentRecord* record) {
    size_t looked = 0;
    for (uint64_t position = start; position < end && looked < AttachmentReader::kMaxAttachedFileChildren; ++looked) {
        ElementHeader child{};
        if (!ReadHeaderAt(stream, position, end, &child)) return;
        const uint64_t data = position + child.HeaderLength;
        if (child.Id == IdOf(EBML_INFO(KaxFileName))) {
            record->FileName = ReadText(stream, data, child.DataSize);
        } else if (child.Id == IdOf(EBML_INFO(KaxMimeType))) {
            record->MediaType = ReadText(stream, data, child.DataSize);
        } else if (child.Id == IdOf(EBML_INFO(KaxFileDescription))) {
            record->Description = ReadText(stream, data, child.DataSize);
        } else if (child.Id == IdOf(EBML_INFO(KaxFileUID)) && child.DataSize <= kLargestInteger) {
            uint8_t bytes[kLargestInteger] = {};
            if (ReadAt(stream, data, bytes, static_cast<uint32_t>(child.DataSize)))
                record->Uid = ReadUnsignedValue(bytes, static_cast<size_t>(child.DataSize));
        } else if (child.Id == IdOf(EBML_INFO(KaxFileData))) {
            record->DataPosition = data;
            record->DataSize = child.DataSize;
            record->HasData = true;
        }
        position = data + child.DataSize;
    }
}

}  // namespace

bool AttachmentReader::Read(QuorMP::InputStream& stream, uint64_t position, std::vector<AttachmentRecord>* attachments) {
    if (attachments == nullptr) return false;
    const int64_t length = stream.GetLength();
    // A length of 0 or less counts as unknown; then only failing reads bound the outermost
    // element.
    const uint64_t sourceEnd = length > 0 ? static_cast<uint64_t>(length) : std::numeric_limits<uint64_t>::max();
    ElementHeader header{};
    if (!ReadHeaderAt(stream, position, sourceEnd, &header) || header.Id != IdOf(EBML_INFO(KaxAttachments))) return false;
    const uint64_t end = position + header.HeaderLength + header.DataSize;
    size_t looked = 0;
    for (uint64_t child = position + header.HeaderLength; child < end && looked < kMaxAttachments; ++looked) {
        ElementHeader file{};
        if (!ReadHeaderAt(stream, child, end, &file)) break;
        const uint64_t data = child + file.HeaderLength;
        if (file.Id == IdOf(EBML_INFO(KaxAttached))) {
            AttachmentRecord record;
            // The record is appended even if its walk stopped early, and the next sibling is still
            // found, because its position comes from this file's own header.
            ReadAttachedFile(stream, data, data + file.DataSize, &record);
            attachments->push_back(std::move(record));
        }
        child = data + file.DataSize;
    }
    return true;
}

uint32_t AttachmentReader::ReadData(QuorMP::InputStream& stream, const AttachmentRecord& attachment, uint64_t offset,
                                    uint8_t* buffer, uint32_t count) {
    if (buffer == nullptr || !attachment.HasData || offset >= attachment.DataSize) return 0;
    // With 1000 data bytes, offset 900 and count 256, 100 are wanted. The check above keeps the
    // subtraction from wrapping.
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(count, attachment.DataSize - offset));
    if (attachment.DataPosition > std::numeric_limits<uint64_t>::max() - offset) return 0;
    stream.Seek(static_cast<int64_t>(attachment.DataPosition + offset));
    uint32_t done = 0;
    while (done < wanted) {
        const uint32_t delivered = stream.Read(buffer + done, wanted - done);
        // Unlike ReadAt, a source that ends early still yields the bytes that came.
        if (delivered == 0) break;
        done += std::min(delivered, wanted - done);
    }
    return done;
}
