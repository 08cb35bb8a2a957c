#pragma once
// Reads a file's Attachments element through the byte source, element header
// by element header: the names, media types, descriptions and UIDs of its
// AttachedFiles, and where each FileData lies and how long it is. FileData
// itself is never loaded here, so an attachment of any size costs only its
// headers.

#include <cstdint>
#include <vector>

#include "AttachmentRecord.h"
#include "InputStream.h"

class AttachmentReader {
public:
    // No more children of the Attachments than this are looked at (so no
    // more AttachedFiles are listed), nor more children of one AttachedFile:
    // a hostile file of tiny elements costs a bounded number of reads.
    static constexpr size_t kMaxAttachments = 4096;
    static constexpr size_t kMaxAttachedFileChildren = 64;
    // A FileName, FileMediaType or FileDescription longer than this is left out.
    static constexpr uint64_t kMaxTextSize = 65536;

    // Appends the AttachedFiles of the Attachments element whose header
    // begins at file offset `position`. Stops at the first element header
    // that is damaged, of unknown size or reaches beyond its parent or the
    // end of the source, keeping what it read before. False when no
    // Attachments element of known size begins there.
    static bool Read(QuorMP::InputStream& stream, uint64_t position, std::vector<AttachmentRecord>* attachments);

    // Reads `count` bytes from `offset` within the attachment's data into
    // `buffer`. The number read: fewer than `count` only at the end of the
    // data or when the source fails.
    static uint32_t ReadData(QuorMP::InputStream& stream, const AttachmentRecord& attachment, uint64_t offset,
                             uint8_t* buffer, uint32_t count);
};
