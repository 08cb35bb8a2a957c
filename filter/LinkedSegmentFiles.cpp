/*
 * Finds linked segments by UUID and opens their files on demand. FindSegment must record a UUID
 * before OpenSegment can open it, and ReaderOf yields a reader only after that. Entries stay until
 * destruction, so the pointers handed out last as long as this object; FilesLock guards the list.
 */
#include "LinkedSegmentFiles.h"

#include <new>

#include "CAutoLock.h"
#include "CLinkedFileReader.h"

LinkedSegmentFiles::LinkedSegmentFiles(LPCWSTR openFile) : Folder(openFile) {}

LinkedSegmentFiles::~LinkedSegmentFiles() {
    for (const std::unique_ptr<Opened>& file : Files) {
        file->Stream.reset();  // before the reader it reads
        if (file->Reader != nullptr) file->Reader->Release();
    }
}

// The caller must hold FilesLock.
LinkedSegmentFiles::Opened* LinkedSegmentFiles::Find(const std::string& uuid) {
    for (const std::unique_ptr<Opened>& file : Files) {
        if (file->Uuid == uuid) return file.get();
    }
    return nullptr;
}

bool LinkedSegmentFiles::FindSegment(const std::string& uuid, Facts* facts) {
    SegmentFolder::Candidate found;
    if (facts == nullptr || !Folder.Find(uuid, SegmentFolder::Field::SegmentUuid, &found)) return false;
    facts->PrevUuid = found.PrevUuid;
    facts->NextUuid = found.NextUuid;
    facts->DurationNs = found.DurationNs;
    facts->BytesProbed = found.BytesRead;
    facts->Path.assign(found.Path.begin(), found.Path.end());
    CAutoLock lock(&FilesLock);
    // A repeated lookup keeps the first entry, with its path and any open reader.
    if (Find(uuid) == nullptr) {
        std::unique_ptr<Opened> file(new (std::nothrow) Opened);
        if (!file) return false;
        file->Uuid = uuid;
        file->Path = found.Path;
        try {
            Files.push_back(std::move(file));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

QuorMP::InputStream* LinkedSegmentFiles::OpenSegment(const std::string& uuid) {
    CAutoLock lock(&FilesLock);
    Opened* file = Find(uuid);
    if (file == nullptr) return nullptr;
    if (file->Reader == nullptr) {
        if (FAILED(CLinkedFileReader::Open(file->Path.c_str(), &file->Reader))) {
            // Left null so that a later call tries the file again.
            file->Reader = nullptr;
            return nullptr;
        }
        file->Stream.reset(new (std::nothrow) MSInputStream(file->Reader, file->Path.c_str()));
    }
    return file->Stream.get();
}

IAsyncReader* LinkedSegmentFiles::ReaderOf(const std::string& uuid) {
    if (uuid.empty()) return nullptr;
    CAutoLock lock(&FilesLock);
    Opened* file = Find(uuid);
    // The reader is lent without an added reference; it is null until the segment has been opened.
    return file != nullptr ? file->Reader : nullptr;
}
