#include <cstddef>
#include <cstring>

#include "MediaTypeBuilders.h"
#include "VideoPictureFields.h"
#include "../include/MediaTypeGuids.h"

namespace {

constexpr DWORD kBitmapInfoHeaderSize = sizeof(BITMAPINFOHEADER);
// Nanoseconds to 100 ns units, rounded to the nearest.
constexpr int64_t kNanosecondsPerUnit = 100;
constexpr int64_t kRoundingHalfUnit = 50;
// Every delivered AVC frame carries 4-byte NAL lengths (shorter ones are
// widened while parsing); MPEG2VIDEOINFO.dwFlags says so.
constexpr DWORD kAvcNalLengthFlags = 4;
constexpr int32_t kLongestNalLength = 4;
// biCompression of the AVC type: the bytes "avc1".
constexpr DWORD kAvcCompression = MAKEFOURCC('a', 'v', 'c', '1');
// A VFW CodecPrivate begins with a BITMAPINFOHEADER; its biCompression is the FourCC.
constexpr size_t kBitmapCompressionOffset = offsetof(BITMAPINFOHEADER, biCompression);
// biCompression of the HEVC type, as its subtype: parameter sets out of band.
constexpr DWORD kHevcCompression = MAKEFOURCC('H', 'V', 'C', '1');

// Codecs whose type is a VIDEOINFOHEADER2 followed by the CodecPrivate.
// Those of the AVI world (AviBitmap) describe their picture as an AVI's
// stream format does: one plane, decoded to 24 bits, and then offer the same
// in a VIDEOINFOHEADER, as V_MS/VFW/FOURCC does.
struct VideoInfo2Codec {
    int32_t Codec;
    DWORD Compression;
    const GUID* Subtype;
    bool AviBitmap;
};
constexpr VideoInfo2Codec kVideoInfo2Codecs[] = {
    {MKV_CODEC_AV1, MAKEFOURCC('A', 'V', '0', '1'), &QuorMedia::MFVideoFormat_AV1, false},
    {MKV_CODEC_VP9, MAKEFOURCC('V', 'P', '9', '0'), &QuorMedia::MFVideoFormat_VP90, false},
    {MKV_CODEC_VP8, MAKEFOURCC('V', 'P', '8', '0'), &QuorMedia::MFVideoFormat_VP80, false},
    {MKV_CODEC_THEORA, MAKEFOURCC('t', 'h', 'e', 'o'), &QuorMedia::MFVideoFormat_Theora, false},
    {MKV_CODEC_MJPEG, MAKEFOURCC('M', 'J', 'P', 'G'), &QuorMedia::MFVideoFormat_MJPG, true},
    {MKV_CODEC_MSMPEG4V3, MAKEFOURCC('M', 'P', '4', '3'), &QuorMedia::MFVideoFormat_MP43, true},
};
constexpr WORD kAviBitmapPlanes = 1;
constexpr WORD kAviBitmapBitCount = 24;

const VideoInfo2Codec* FindVideoInfo2Codec(int32_t codec) {
    for (const VideoInfo2Codec& entry : kVideoInfo2Codecs) {
        if (entry.Codec == codec) return &entry;
    }
    return nullptr;
}

// The bitmap of a VIDEOINFOHEADER2 codec: its FourCC and, for the AVI
// world's, the plane count, bit depth and image size an AVI states.
void FillCodecBitmap(BITMAPINFOHEADER& bitmap, const VideoTrackInfo& video, const VideoInfo2Codec& codec) {
    bitmap.biCompression = codec.Compression;
    if (!codec.AviBitmap) return;
    bitmap.biPlanes = kAviBitmapPlanes;
    bitmap.biBitCount = kAviBitmapBitCount;
    const uint64_t imageSize = static_cast<uint64_t>(video.Width > 0 ? video.Width : 0) *
                               static_cast<uint64_t>(video.Height > 0 ? video.Height : 0) * (kAviBitmapBitCount / 8);
    bitmap.biSizeImage = imageSize > UINT32_MAX ? 0 : static_cast<DWORD>(imageSize);
}

// For today's codecs an absent display size is the pixel size (the
// demultiplexer fills it in; a record built elsewhere may not).
VideoTrackInfo WithDisplaySize(const VideoTrackInfo& video) {
    VideoTrackInfo shown = video;
    if (shown.DisplayWidth <= 0 || shown.DisplayHeight <= 0) {
        shown.DisplayWidth = shown.Width;
        shown.DisplayHeight = shown.Height;
    }
    return shown;
}

void FillHeader(RECT& source, RECT& target, REFERENCE_TIME& averageTimePerFrame, BITMAPINFOHEADER& bitmap,
                const VideoTrackInfo& video) {
    source.left = 0;
    source.top = 0;
    source.right = video.Width;
    source.bottom = video.Height;
    CroppedPictureRect(video, &source, &target);
    averageTimePerFrame = (video.DefaultDuration + kRoundingHalfUnit) / kNanosecondsPerUnit;
    bitmap.biSize = kBitmapInfoHeaderSize;
    bitmap.biWidth = video.Width;
    bitmap.biHeight = video.Height;
}

void FillHeader2(VIDEOINFOHEADER2& header, const VideoTrackInfo& video) {
    FillHeader(header.rcSource, header.rcTarget, header.AvgTimePerFrame, header.bmiHeader, video);
    PictureAspectRatio(video, video.DisplayWidth, video.DisplayHeight, &header.dwPictAspectRatioX,
                       &header.dwPictAspectRatioY);
    header.dwInterlaceFlags = PictureInterlaceFlags(video.Picture);
    header.dwControlFlags = PictureControlFlags(video.Picture);
}

HRESULT BuildMpeg1(CMediaType* type, const VideoTrackInfo& video) {
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(sizeof(MPEG1VIDEOINFO) + video.PrivateSize));
    if (block == nullptr) return E_OUTOFMEMORY;
    auto* info = reinterpret_cast<MPEG1VIDEOINFO*>(block);
    FillHeader(info->hdr.rcSource, info->hdr.rcTarget, info->hdr.AvgTimePerFrame, info->hdr.bmiHeader, video);
    if (video.PrivateSize > 0) {
        info->cbSequenceHeader = static_cast<DWORD>(video.PrivateSize);
        std::memcpy(block + offsetof(MPEG1VIDEOINFO, bSequenceHeader), video.PrivateData,
                    static_cast<size_t>(video.PrivateSize));
    }
    type->SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    type->SetFormatType(&FORMAT_MPEGVideo);
    return S_OK;
}

// MPEG-2, MPEG-4 ASP and AVC: an MPEG2VIDEOINFO whose sequence header is
// `first` followed by `second`.
HRESULT BuildMpeg2Info(CMediaType* type, const VideoTrackInfo& video, const BYTE* first, int32_t firstSize,
                       const BYTE* second, int32_t secondSize, MPEG2VIDEOINFO** infoOut) {
    const size_t sequenceSize = static_cast<size_t>(firstSize) + static_cast<size_t>(secondSize);
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(sizeof(MPEG2VIDEOINFO) + sequenceSize));
    if (block == nullptr) return E_OUTOFMEMORY;
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    FillHeader2(info->hdr, video);
    BYTE* sequence = block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    if (firstSize > 0) std::memcpy(sequence, first, static_cast<size_t>(firstSize));
    if (secondSize > 0) std::memcpy(sequence + firstSize, second, static_cast<size_t>(secondSize));
    info->cbSequenceHeader = static_cast<DWORD>(sequenceSize);
    *infoOut = info;
    return S_OK;
}

// The stored BITMAPINFOHEADER and its extra bytes in place of bmiHeader, at
// `bitmap`; the subtype is its FourCC.
void PlaceStoredBitmap(CMediaType* type, BYTE* bitmap, const VideoTrackInfo& video, const GUID& formatType) {
    std::memcpy(bitmap, video.PrivateData, static_cast<size_t>(video.PrivateSize));
    DWORD fourcc = 0;
    std::memcpy(&fourcc, video.PrivateData + kBitmapCompressionOffset, sizeof fourcc);
    const GUID subtype = QuorMedia::FourCCSubtype(fourcc);
    type->SetSubtype(&subtype);
    type->SetFormatType(&formatType);
}

HRESULT BuildVfw(CMediaType* type, const VideoTrackInfo& video) {
    const size_t headerSize = offsetof(VIDEOINFOHEADER2, bmiHeader);
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(headerSize + video.PrivateSize));
    if (block == nullptr) return E_OUTOFMEMORY;
    auto* header = reinterpret_cast<VIDEOINFOHEADER2*>(block);
    FillHeader2(*header, video);
    PlaceStoredBitmap(type, block + headerSize, video, FORMAT_VideoInfo2);
    return S_OK;
}

// HEVC: an MPEG2VIDEOINFO as for AVC, the sequence header holding every
// NAL unit of the configuration record's arrays.
HRESULT BuildHevc(CMediaType* type, const VideoTrackInfo& video) {
    // Without a configuration record the frames' NAL lengths cannot be read.
    if (video.NalLengthSize < 1 || video.NalLengthSize > kLongestNalLength) return E_NOTIMPL;
    if (video.ExtraSize < 0 || (video.ExtraSize > 0 && video.ExtraData == nullptr)) return E_INVALIDARG;
    MPEG2VIDEOINFO* info = nullptr;
    const HRESULT result =
        BuildMpeg2Info(type, WithDisplaySize(video), video.ExtraData, video.ExtraSize, nullptr, 0, &info);
    if (FAILED(result)) return result;
    info->dwProfile = static_cast<DWORD>(video.AvcProfile);
    info->dwLevel = static_cast<DWORD>(video.AvcLevel);
    info->dwFlags = kAvcNalLengthFlags;
    info->hdr.bmiHeader.biCompression = kHevcCompression;
    type->SetSubtype(&QuorMedia::MEDIASUBTYPE_HVC1);
    type->SetFormatType(&FORMAT_MPEG2Video);
    return S_OK;
}

// AV1, VP9, VP8: a whole VIDEOINFOHEADER2 with the codec's FourCC, then the CodecPrivate.
HRESULT BuildVideoInfo2(CMediaType* type, const VideoTrackInfo& video, const VideoInfo2Codec& codec) {
    if (video.ExtraSize < 0 || (video.ExtraSize > 0 && video.ExtraData == nullptr)) return E_INVALIDARG;
    const size_t extraSize = static_cast<size_t>(video.ExtraSize);
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER2) + extraSize));
    if (block == nullptr) return E_OUTOFMEMORY;
    auto* header = reinterpret_cast<VIDEOINFOHEADER2*>(block);
    FillHeader2(*header, WithDisplaySize(video));
    FillCodecBitmap(header->bmiHeader, video, codec);
    if (extraSize > 0) std::memcpy(block + sizeof(VIDEOINFOHEADER2), video.ExtraData, extraSize);
    type->SetSubtype(codec.Subtype);
    type->SetFormatType(&FORMAT_VideoInfo2);
    return S_OK;
}

// MJPEG and MS-MPEG4 v3 in a VIDEOINFOHEADER, the CodecPrivate after it.
HRESULT BuildVideoInfo(CMediaType* type, const VideoTrackInfo& video, const VideoInfo2Codec& codec) {
    if (video.ExtraSize < 0 || (video.ExtraSize > 0 && video.ExtraData == nullptr)) return E_INVALIDARG;
    const size_t extraSize = static_cast<size_t>(video.ExtraSize);
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + extraSize));
    if (block == nullptr) return E_OUTOFMEMORY;
    auto* header = reinterpret_cast<VIDEOINFOHEADER*>(block);
    FillHeader(header->rcSource, header->rcTarget, header->AvgTimePerFrame, header->bmiHeader, video);
    FillCodecBitmap(header->bmiHeader, video, codec);
    if (extraSize > 0) std::memcpy(block + sizeof(VIDEOINFOHEADER), video.ExtraData, extraSize);
    type->SetSubtype(codec.Subtype);
    type->SetFormatType(&FORMAT_VideoInfo);
    return S_OK;
}

// The same picture in a VIDEOINFOHEADER, for decoders that read only that.
HRESULT BuildVfwVideoInfo(CMediaType* type, const VideoTrackInfo& video) {
    const size_t headerSize = offsetof(VIDEOINFOHEADER, bmiHeader);
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(headerSize + video.PrivateSize));
    if (block == nullptr) return E_OUTOFMEMORY;
    auto* header = reinterpret_cast<VIDEOINFOHEADER*>(block);
    FillHeader(header->rcSource, header->rcTarget, header->AvgTimePerFrame, header->bmiHeader, video);
    PlaceStoredBitmap(type, block + headerSize, video, FORMAT_VideoInfo);
    return S_OK;
}

}  // namespace

HRESULT BuildAlternateVfwMediaType(CMediaType* type, const VideoTrackInfo* video, int32_t codec) {
    if (type == nullptr || video == nullptr) return E_INVALIDARG;
    const VideoInfo2Codec* fourccCodec = FindVideoInfo2Codec(codec);
    if (fourccCodec != nullptr && fourccCodec->AviBitmap) {
        const HRESULT result = BuildVideoInfo(type, *video, *fourccCodec);
        if (FAILED(result)) return result;
        type->SetType(&MEDIATYPE_Video);
        type->SetVariableSize();
        return S_OK;
    }
    if (codec != MKV_CODEC_VFW) return E_NOTIMPL;
    if (video->PrivateSize > kVideoPrivateCapacity) return E_INVALIDARG;
    if (video->PrivateSize < static_cast<int32_t>(kBitmapInfoHeaderSize)) return E_NOTIMPL;
    const HRESULT result = BuildVfwVideoInfo(type, *video);
    if (FAILED(result)) return result;
    type->SetType(&MEDIATYPE_Video);
    type->SetVariableSize();
    return S_OK;
}

HRESULT BuildVideoMediaType(CMediaType* type, const VideoTrackInfo* video, int32_t codec) {
    if (type == nullptr || video == nullptr) return E_INVALIDARG;
    const bool isAvc = codec == MKV_CODEC_AVC;
    const int32_t privateCapacity = isAvc ? kAvcParameterSetCapacity : kVideoPrivateCapacity;
    if (video->PrivateSize < 0 || video->PrivateSize > privateCapacity) return E_INVALIDARG;
    if (isAvc && (video->PpsSize < 0 || video->PpsSize > kAvcPictureSetCapacity)) return E_INVALIDARG;

    HRESULT result = E_NOTIMPL;
    switch (codec) {
    case MKV_CODEC_MPEG1:
        result = BuildMpeg1(type, *video);
        break;
    case MKV_CODEC_MPEG2:
    case MKV_CODEC_MPEG4_ASP: {
        MPEG2VIDEOINFO* info = nullptr;
        result = BuildMpeg2Info(type, *video, video->PrivateData, video->PrivateSize, nullptr, 0, &info);
        if (FAILED(result)) break;
        const GUID mpeg4Subtype = QuorMedia::FourCCSubtype(MAKEFOURCC('m', 'p', '4', 'v'));
        type->SetSubtype(codec == MKV_CODEC_MPEG2 ? &MEDIASUBTYPE_MPEG2_VIDEO : &mpeg4Subtype);
        type->SetFormatType(&FORMAT_MPEG2Video);
        break;
    }
    case MKV_CODEC_AVC: {
        // Without a configuration record the frames' NAL lengths cannot be read.
        if (video->NalLengthSize < 1 || video->NalLengthSize > kLongestNalLength) return E_NOTIMPL;
        MPEG2VIDEOINFO* info = nullptr;
        result = BuildMpeg2Info(type, *video, video->PrivateData, video->PrivateSize, video->PpsData,
                                video->PpsSize, &info);
        if (FAILED(result)) break;
        info->dwProfile = static_cast<DWORD>(video->AvcProfile);
        info->dwLevel = static_cast<DWORD>(video->AvcLevel);
        info->dwFlags = kAvcNalLengthFlags;
        info->hdr.bmiHeader.biCompression = kAvcCompression;
        const GUID subtype = QuorMedia::FourCCSubtype(MAKEFOURCC('A', 'V', 'C', '1'));
        type->SetSubtype(&subtype);
        type->SetFormatType(&FORMAT_MPEG2Video);
        break;
    }
    case MKV_CODEC_VFW:
        // Without a whole BITMAPINFOHEADER there is no FourCC and no picture format.
        if (video->PrivateSize < static_cast<int32_t>(kBitmapInfoHeaderSize)) return E_NOTIMPL;
        result = BuildVfw(type, *video);
        break;
    case MKV_CODEC_HEVC:
        result = BuildHevc(type, *video);
        break;
    default: {
        const VideoInfo2Codec* found = FindVideoInfo2Codec(codec);
        if (found == nullptr) return E_NOTIMPL;
        result = BuildVideoInfo2(type, *video, *found);
        break;
    }
    }
    if (FAILED(result)) return result;
    type->SetType(&MEDIATYPE_Video);
    type->SetVariableSize();
    return S_OK;
}
