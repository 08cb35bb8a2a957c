/*
 * Maps a Matroska subtitle codec to a media type, once with this project's own subtypes and once
 * with Media Foundation's. Each public builder rejects null pointers, picks a subtype for the
 * codec and leaves the format block to BuildSubtitleInfo, so both flavours carry the same block.
 * Plain ASCII text in the first builder is the exception and gets no block. A codec without a
 * subtype ends in E_NOTIMPL.
 */
#include <cstring>

#include "../include/MatroskaFormatBlocks.h"
#include "MediaTypeBuilders.h"
#include "../include/MediaTypeGuids.h"

namespace {

// ASCII text is absent here because BuildSubtitleMediaType handles it before the lookup. Null
// means the codec has no subtype, and the callers turn it into E_NOTIMPL.
const GUID* SubtitleSubtype(int32_t codec) {
    switch (codec) {
    case MKV_CODEC_TEXT_UTF8:
        return &QuorMedia::MEDIASUBTYPE_UTF8;
    case MKV_CODEC_TEXT_SSA:
        return &QuorMedia::MEDIASUBTYPE_SSA;
    case MKV_CODEC_TEXT_ASS:
        return &QuorMedia::MEDIASUBTYPE_ASS;
    case MKV_CODEC_TEXT_USF:
        return &QuorMedia::MEDIASUBTYPE_USF;
    case MKV_CODEC_PGS:
        return &QuorMedia::MFSubtitleFormat_PGS;
    case MKV_CODEC_VOBSUB:
        return &QuorMedia::MFSubtitleFormat_VobSub;
    case MKV_CODEC_WEBVTT:
        return &QuorMedia::MFSubtitleFormat_WebVTT;
    default:
        return nullptr;
    }
}

// Media Foundation's subtype of each codec it has one for.
const GUID* MediaFoundationSubtype(int32_t codec) {
    switch (codec) {
    case MKV_CODEC_TEXT_ASCII:
    case MKV_CODEC_TEXT_UTF8:
        return &QuorMedia::MFSubtitleFormat_SRT;
    case MKV_CODEC_TEXT_SSA:
    case MKV_CODEC_TEXT_ASS:
        return &QuorMedia::MFSubtitleFormat_SSA;
    case MKV_CODEC_TEXT_USF:
        return nullptr;  // Media Foundation has none
    default:
        return SubtitleSubtype(codec);  // PGS, VobSub, WebVTT: the first type's are Media Foundation's
    }
}

// A SUBTITLEINFO (language, name) with the CodecPrivate after it.
HRESULT BuildSubtitleInfo(CMediaType* type, const SubtitleTrackInfo& subtitle, const GUID& subtype) {
    // A null pointer or a size of zero or less counts as no private data, so the cast below never
    // turns a negative size into a huge one.
    const bool hasPrivate = subtitle.PrivateSize > 0 && subtitle.PrivateData != nullptr;
    const size_t privateSize = hasPrivate ? static_cast<size_t>(subtitle.PrivateSize) : 0;
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(sizeof(QuorMedia::SUBTITLEINFO) + privateSize));
    if (block == nullptr) return E_OUTOFMEMORY;
    QuorMedia::SUBTITLEINFO info{};
    // The private data begins right after the fixed part; without any, this offset equals the
    // block's whole length.
    info.dwOffset = sizeof(QuorMedia::SUBTITLEINFO);
    std::memcpy(info.IsoLang, subtitle.Language, sizeof info.IsoLang);
    std::memcpy(info.TrackName, subtitle.Name, sizeof info.TrackName);
    std::memcpy(block, &info, sizeof info);
    if (privateSize > 0) std::memcpy(block + sizeof info, subtitle.PrivateData, privateSize);
    type->SetSubtype(&subtype);
    type->SetFormatType(&QuorMedia::FORMAT_SubtitleInfo);
    return S_OK;
}

}  // namespace

// BuildSubtitleInfo copies sizeof TrackName bytes out of Name, so a shorter Name would be read
// past its end and a longer one cut.
static_assert(sizeof(QuorMedia::SUBTITLEINFO::TrackName) == sizeof(SubtitleTrackInfo::Name), "TrackName holds Name");

HRESULT BuildSubtitleMediaType(int32_t codec, CMediaType* type, const SubtitleTrackInfo* subtitle) {
    if (type == nullptr || subtitle == nullptr) return E_INVALIDARG;
    if (codec == MKV_CODEC_TEXT_ASCII) {
        // Plain text goes to the text renderer: no format block.
        type->SetType(&MEDIATYPE_Text);
        type->SetSubtype(&GUID_NULL);
        type->SetFormatType(&FORMAT_None);
        return S_OK;
    }
    type->SetType(&QuorMedia::MEDIATYPE_Subtitle);
    const GUID* subtype = SubtitleSubtype(codec);
    if (subtype == nullptr) return E_NOTIMPL;
    return BuildSubtitleInfo(type, *subtitle, *subtype);
}

HRESULT BuildMediaFoundationSubtitleType(int32_t codec, CMediaType* type, const SubtitleTrackInfo* subtitle) {
    if (type == nullptr || subtitle == nullptr) return E_INVALIDARG;
    const GUID* subtype = MediaFoundationSubtype(codec);
    if (subtype == nullptr) return E_NOTIMPL;
    type->SetType(&QuorMedia::MFMediaType_Subtitle);
    return BuildSubtitleInfo(type, *subtitle, *subtype);
}
