/*
 * Answers questions about the files attached to a Matroska file and copies out ranges of their
 * data. Apart from the count, each request first looks its index up in the demultiplexer's list
 * and borrows a pointer to the record, used only within that call. Strings leave as copies made
 * through CMKVFileInfo. What became of a font comes in as the caller's verdict and is passed on as
 * it stands.
 */
#include "CMKVAttachments.h"

#include "CMKVFileInfo.h"

namespace {

// The attachment at `index`, or an error for the caller to return.
HRESULT FindAttachment(const CMKVParser* parser, int32_t index, const AttachmentRecord** found) {
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    const std::vector<AttachmentRecord>& attachments = parser->GetDemux()->GetAttachments();
    if (index < 0 || static_cast<size_t>(index) >= attachments.size()) return E_INVALIDARG;
    *found = &attachments[static_cast<size_t>(index)];
    return S_OK;
}

}  // namespace

HRESULT CMKVAttachments::GetAttachmentCount(const CMKVParser* parser, int32_t* count) {
    if (count == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    *count = static_cast<int32_t>(parser->GetDemux()->GetAttachments().size());
    return S_OK;
}

HRESULT CMKVAttachments::GetAttachment(const CMKVParser* parser, int32_t index, const FontVerdict& verdict,
                                       MKV_ATTACHMENT_FACTS* facts) {
    if (facts == nullptr) return E_POINTER;
    const AttachmentRecord* attachment = nullptr;
    const HRESULT found = FindAttachment(parser, index, &attachment);
    if (FAILED(found)) return found;
    // The caller sets cbSize beforehand; it is checked before any field is written and is left as
    // it was.
    if (facts->cbSize < sizeof(MKV_ATTACHMENT_FACTS)) return E_INVALIDARG;
    facts->FontState = verdict.State;
    facts->Size = attachment->DataSize;
    facts->Uid = attachment->Uid;
    return S_OK;
}

HRESULT CMKVAttachments::GetAttachmentString(const CMKVParser* parser, int32_t index, int32_t which,
                                             const FontVerdict& verdict, LPWSTR* text) {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    const AttachmentRecord* attachment = nullptr;
    const HRESULT found = FindAttachment(parser, index, &attachment);
    if (FAILED(found)) return found;
    switch (which) {
    case MKV_ATTACHMENT_STRING_NAME: return CMKVFileInfo::CopyString(CMKVFileInfo::Widen(attachment->FileName), text);
    case MKV_ATTACHMENT_STRING_MEDIA_TYPE: return CMKVFileInfo::CopyString(CMKVFileInfo::Widen(attachment->MediaType), text);
    case MKV_ATTACHMENT_STRING_DESCRIPTION:
        return CMKVFileInfo::CopyString(CMKVFileInfo::Widen(attachment->Description), text);
    case MKV_ATTACHMENT_STRING_FONT_REASON:
        // Any other state yields an empty string, which CopyString turns into S_FALSE with a null
        // text.
        return CMKVFileInfo::CopyString(
            verdict.State == MKV_FONT_NOT_HANDED ? CMKVFileInfo::Widen(verdict.Reason) : std::u16string(), text);
    default: return E_INVALIDARG;
    }
}

HRESULT CMKVAttachments::ReadAttachment(const CMKVParser* parser, QuorMP::InputStream* stream, int32_t index,
                                        uint64_t offset, uint32_t count, BYTE* buffer, uint32_t* read) {
    if (buffer == nullptr && count > 0) return E_POINTER;
    if (read != nullptr) *read = 0;
    const AttachmentRecord* attachment = nullptr;
    const HRESULT found = FindAttachment(parser, index, &attachment);
    if (FAILED(found)) return found;
    if (stream == nullptr) return E_FAIL;
    // Reading zero bytes succeeds at any offset, while a real request at or past the end gives
    // S_FALSE with nothing read. Returning here also keeps the unsigned subtraction below from
    // wrapping.
    if (count == 0 || offset >= attachment->DataSize) return count == 0 ? S_OK : S_FALSE;
    const uint64_t available = attachment->DataSize - offset;
    // With DataSize 1000, offset 900 and count 256, 100 bytes are wanted; getting all 100 ends in
    // S_FALSE, since that is short of the count.
    const uint32_t wanted = available < count ? static_cast<uint32_t>(available) : count;
    const uint32_t done = parser->GetDemux()->ReadAttachmentData(stream, static_cast<size_t>(index), offset, buffer, wanted);
    if (read != nullptr) *read = done;
    // Falling short of the clipped amount is a failure, though *read already tells how many bytes
    // arrived.
    if (done < wanted) return E_FAIL;
    return done == count ? S_OK : S_FALSE;
}
