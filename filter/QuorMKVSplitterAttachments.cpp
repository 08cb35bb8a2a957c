// The splitter's IMKVAttachments, and the attached fonts it hands to GDI.

#include "CAutoLock.h"
#include "CMKVAttachments.h"
#include "CMKVParser.h"
#include "MSInputStream.h"
#include "QuorMKVSplitter.h"

// Hands the demuxer's attachment list to Fonts.Load together with a callback that fetches one
// attachment's bytes on request. Nothing is loaded unless a parser, its demux and the byte source
// all exist. The interface methods below read the results back through Fonts.Verdict.
void QuorMKVSplitter::LoadAttachedFonts() {
    CMKVParser* parser = GetParser();
    if (parser == nullptr || parser->GetDemux() == nullptr || ByteStream == nullptr) return;
    const MKVDemux& demux = *parser->GetDemux();
    Fonts.Load(demux.GetAttachments(), [&](size_t index, uint64_t size, std::vector<uint8_t>* data) {
        data->resize(static_cast<size_t>(size));
        // A short read counts as a failure: the byte count returned has to equal the full size.
        return demux.ReadAttachmentData(ByteStream, index, 0, data->data(), static_cast<uint32_t>(size)) == size;
    });
}

STDMETHODIMP QuorMKVSplitter::GetAttachmentCount(int32_t* count) {
    CAutoLock lock(&FilterLock);
    return CMKVAttachments::GetAttachmentCount(GetParser(), count);
}

STDMETHODIMP QuorMKVSplitter::GetAttachment(int32_t index, MKV_ATTACHMENT_FACTS* facts) {
    CAutoLock lock(&FilterLock);
    // Verdict runs before CMKVAttachments sees the index, so it gets unchecked values: -1 arrives
    // as the largest size_t.
    return CMKVAttachments::GetAttachment(GetParser(), index, Fonts.Verdict(static_cast<size_t>(index)), facts);
}

STDMETHODIMP QuorMKVSplitter::GetAttachmentString(int32_t index, int32_t which, LPWSTR* text) {
    CAutoLock lock(&FilterLock);
    return CMKVAttachments::GetAttachmentString(GetParser(), index, which, Fonts.Verdict(static_cast<size_t>(index)), text);
}

STDMETHODIMP QuorMKVSplitter::ReadAttachment(int32_t index, uint64_t offset, uint32_t count, BYTE* buffer, uint32_t* read) {
    // The byte source is the one the header was read through; seeks use it too.
    CAutoLock lock(&FilterLock);
    // FilterLock is held for the whole read, so other methods that take it wait until the read
    // ends.
    return CMKVAttachments::ReadAttachment(GetParser(), ByteStream, index, offset, count, buffer, read);
}
