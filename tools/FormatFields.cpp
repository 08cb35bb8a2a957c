/*
 * Turns the format block of a DirectShow media type into named JSON fields. FormatFields picks a
 * reader by the formattype GUID; the reader checks the block's length, copies the fixed structure
 * out and adds its fields in a set order, which ordered_json keeps. Sizes that the block states
 * for sequence headers, extra wave bytes and Vorbis headers are compared with cbFormat, and an
 * overrun shows as an additional field. No state is kept between calls, and the media type is only
 * read.
 */
#include "FormatFields.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "../include/MatroskaFormatBlocks.h"
#include "../include/MediaTypeGuids.h"
#include "MediaTypeNames.h"
#include "TextEncoding.h"

namespace QuorTool {

namespace {

using Json = nlohmann::ordered_json;

// Copies the structure at the start of the block out (format blocks carry
// no alignment promise); false when the block is shorter than it.
template <typename T>
bool ReadBlock(const AM_MEDIA_TYPE& type, T* value) {
    // A longer block passes, because codec bytes may follow the structure; only its first
    // sizeof(T) bytes are copied. On failure *value is left as the caller set it.
    if (type.pbFormat == nullptr || type.cbFormat < sizeof(T)) return false;
    std::memcpy(value, type.pbFormat, sizeof(T));
    return true;
}

// Reads the code from its lowest byte up, the order in which a FourCC is stored: 0x31435641 gives
// "AVC1". Bytes outside printable ASCII become a dot, so the result has exactly four characters
// and a code of 0 (BI_RGB) shows as "....".
std::string FourCCField(DWORD code) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned char character = static_cast<unsigned char>((code >> shift) & 0xFF);
        text += character >= 0x20 && character < 0x7F ? static_cast<char>(character) : '.';
    }
    return text;
}

// Pads to at least four digits, so 0x55 prints as "0x0055", while a wider value keeps all its
// digits. The buffer has room for the eight digits of a 32-bit value, its prefix and the
// terminator.
std::string HexWord(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", value);
    return text;
}

// A language field of up to four characters, zero-padded.
std::string LanguageField(const char* language, size_t capacity) {
    // A field filled to its capacity has no terminator, so the length is bounded by `capacity`
    // instead of running into the next member.
    return std::string(language, strnlen(language, capacity));
}

// The part shared by all four video formats. The target rectangle appears only when at least one
// edge is not zero, as all zeros means that none was set. The height keeps its sign, which in a
// BITMAPINFOHEADER can be negative for top-down pictures. The frame time is in units of 100
// nanoseconds: 400000 is 40 ms, or 25 frames a second.
void AddPicture(Json& fields, const RECT& source, const RECT& target, REFERENCE_TIME averageTimePerFrame, const BITMAPINFOHEADER& bitmap) {
    fields["width"] = bitmap.biWidth;
    fields["height"] = bitmap.biHeight;
    fields["source_rect"] = {source.left, source.top, source.right, source.bottom};
    if (target.right != 0 || target.bottom != 0 || target.left != 0 || target.top != 0)
        fields["target_rect"] = {target.left, target.top, target.right, target.bottom};
    fields["avg_time_per_frame"] = averageTimePerFrame;
    fields["compression"] = FourCCField(bitmap.biCompression);
}

// The name of `value` in a table of Media Foundation's values; the number
// when it has none there.
std::string ValueName(const CodeName* names, size_t count, DWORD value) {
    // The number serves as the fallback text, so a value the table lacks still shows in the
    // output: a transfer matrix of 7 gives "7".
    return NameOfCode(names, count, value, std::to_string(value));
}

// dwInterlaceFlags by name: the flags, then the field pattern and display mode.
Json InterlaceNames(DWORD flags) {
    Json names = Json::array();
    if (flags & AMINTERLACE_IsInterlaced) names.push_back("AMINTERLACE_IsInterlaced");
    if (flags & AMINTERLACE_1FieldPerSample) names.push_back("AMINTERLACE_1FieldPerSample");
    if (flags & AMINTERLACE_Field1First) names.push_back("AMINTERLACE_Field1First");
    static const CodeName kPatterns[] = {
        {AMINTERLACE_FieldPatField1Only, "AMINTERLACE_FieldPatField1Only"},
        {AMINTERLACE_FieldPatField2Only, "AMINTERLACE_FieldPatField2Only"},
        {AMINTERLACE_FieldPatBothRegular, "AMINTERLACE_FieldPatBothRegular"},
        {AMINTERLACE_FieldPatBothIrregular, "AMINTERLACE_FieldPatBothIrregular"},
    };
    static const CodeName kModes[] = {
        {AMINTERLACE_DisplayModeBobOnly, "AMINTERLACE_DisplayModeBobOnly"},
        {AMINTERLACE_DisplayModeWeaveOnly, "AMINTERLACE_DisplayModeWeaveOnly"},
        {AMINTERLACE_DisplayModeBobOrWeave, "AMINTERLACE_DisplayModeBobOrWeave"},
    };
    // Pattern and display mode are two-bit fields, not single flags, and zero is a named value in
    // each. They are therefore masked and looked up whole, and both always add an entry. Flags of
    // 0xA5 give IsInterlaced, Field1First, FieldPatBothRegular and DisplayModeBobOrWeave. The
    // tables hold values still in their bit positions, so nothing is shifted down, and an unnamed
    // mode of 0xC0 shows as "192".
    names.push_back(ValueName(kPatterns, std::size(kPatterns), flags & AMINTERLACE_FieldPatternMask));
    names.push_back(ValueName(kModes, std::size(kModes), flags & AMINTERLACE_DisplayModeMask));
    return names;
}

// dwControlFlags by name: its AMCONTROL_ flags and, when colour is present,
// the DXVA_ExtendedFormat fields in its upper 24 bits (Microsoft's layout:
// chroma siting 4 bits from bit 8, nominal range 3 from 12, transfer matrix
// 3 from 15, lighting 4 from 18, primaries 5 from 22, transfer function 5
// from 27), each as its Media Foundation name.
Json ControlNames(DWORD flags) {
    Json names = Json::array();
    if (flags & AMCONTROL_USED) names.push_back("AMCONTROL_USED");
    if (flags & AMCONTROL_PAD_TO_4x3) names.push_back("AMCONTROL_PAD_TO_4x3");
    if (flags & AMCONTROL_PAD_TO_16x9) names.push_back("AMCONTROL_PAD_TO_16x9");
    // Without this flag the upper 24 bits are not to be read as colour, so the list ends with the
    // plain control flags.
    if (!(flags & AMCONTROL_COLORINFO_PRESENT)) return names;
    names.push_back("AMCONTROL_COLORINFO_PRESENT");
    static const CodeName kMatrices[] = {
        {MFVideoTransferMatrix_Unknown, "MFVideoTransferMatrix_Unknown"},
        {MFVideoTransferMatrix_BT709, "MFVideoTransferMatrix_BT709"},
        {MFVideoTransferMatrix_BT601, "MFVideoTransferMatrix_BT601"},
        {MFVideoTransferMatrix_SMPTE240M, "MFVideoTransferMatrix_SMPTE240M"},
        {MFVideoTransferMatrix_BT2020_10, "MFVideoTransferMatrix_BT2020_10"},
        {MFVideoTransferMatrix_BT2020_12, "MFVideoTransferMatrix_BT2020_12"},
    };
    static const CodeName kRanges[] = {
        {MFNominalRange_Unknown, "MFNominalRange_Unknown"}, {MFNominalRange_0_255, "MFNominalRange_0_255"},
        {MFNominalRange_16_235, "MFNominalRange_16_235"},   {MFNominalRange_48_208, "MFNominalRange_48_208"},
        {MFNominalRange_64_127, "MFNominalRange_64_127"},
    };
    static const CodeName kPrimaries[] = {
        {MFVideoPrimaries_Unknown, "MFVideoPrimaries_Unknown"},
        {MFVideoPrimaries_BT709, "MFVideoPrimaries_BT709"},
        {MFVideoPrimaries_BT470_2_SysM, "MFVideoPrimaries_BT470_2_SysM"},
        {MFVideoPrimaries_BT470_2_SysBG, "MFVideoPrimaries_BT470_2_SysBG"},
        {MFVideoPrimaries_SMPTE170M, "MFVideoPrimaries_SMPTE170M"},
        {MFVideoPrimaries_SMPTE240M, "MFVideoPrimaries_SMPTE240M"},
        {MFVideoPrimaries_EBU3213, "MFVideoPrimaries_EBU3213"},
        {MFVideoPrimaries_SMPTE_C, "MFVideoPrimaries_SMPTE_C"},
        {MFVideoPrimaries_BT2020, "MFVideoPrimaries_BT2020"},
        {MFVideoPrimaries_XYZ, "MFVideoPrimaries_XYZ"},
        {MFVideoPrimaries_DCI_P3, "MFVideoPrimaries_DCI_P3"},
        {MFVideoPrimaries_ACES, "MFVideoPrimaries_ACES"},
    };
    static const CodeName kTransfers[] = {
        {MFVideoTransFunc_Unknown, "MFVideoTransFunc_Unknown"}, {MFVideoTransFunc_10, "MFVideoTransFunc_10"},
        {MFVideoTransFunc_18, "MFVideoTransFunc_18"},           {MFVideoTransFunc_20, "MFVideoTransFunc_20"},
        {MFVideoTransFunc_22, "MFVideoTransFunc_22"},           {MFVideoTransFunc_709, "MFVideoTransFunc_709"},
        {MFVideoTransFunc_240M, "MFVideoTransFunc_240M"},       {MFVideoTransFunc_sRGB, "MFVideoTransFunc_sRGB"},
        {MFVideoTransFunc_28, "MFVideoTransFunc_28"},           {MFVideoTransFunc_Log_100, "MFVideoTransFunc_Log_100"},
        {MFVideoTransFunc_Log_316, "MFVideoTransFunc_Log_316"}, {MFVideoTransFunc_709_sym, "MFVideoTransFunc_709_sym"},
        {MFVideoTransFunc_2020_const, "MFVideoTransFunc_2020_const"}, {MFVideoTransFunc_2020, "MFVideoTransFunc_2020"},
        {MFVideoTransFunc_26, "MFVideoTransFunc_26"},           {MFVideoTransFunc_2084, "MFVideoTransFunc_2084"},
        {MFVideoTransFunc_HLG, "MFVideoTransFunc_HLG"},         {MFVideoTransFunc_10_rel, "MFVideoTransFunc_10_rel"},
    };
    static const CodeName kSubsampling[] = {
        {MFVideoChromaSubsampling_Unknown, "MFVideoChromaSubsampling_Unknown"},
        {MFVideoChromaSubsampling_MPEG2, "MFVideoChromaSubsampling_MPEG2"},
        {MFVideoChromaSubsampling_MPEG1, "MFVideoChromaSubsampling_MPEG1"},
        {MFVideoChromaSubsampling_DV_PAL, "MFVideoChromaSubsampling_DV_PAL"},
        {MFVideoChromaSubsampling_Cosited, "MFVideoChromaSubsampling_Cosited"},
    };
    constexpr DWORD kThreeBits = 0x7, kFourBits = 0xF, kFiveBits = 0x1F;
    // Each field is shifted down to bit 0 before the lookup, unlike the interlace fields, because
    // the Media Foundation enumerations count from zero. Flags of 0x2880A081 give chroma siting 0
    // (Unknown), range 2 (16_235), matrix 1 (BT709), primaries 2 (BT709) and transfer function 5
    // (709). The order of these entries is fixed, and each adds one even when unknown, so a reader
    // can tell them apart by position. Lighting gets no entry.
    names.push_back(ValueName(kSubsampling, std::size(kSubsampling), (flags >> 8) & kFourBits));
    names.push_back(ValueName(kRanges, std::size(kRanges), (flags >> 12) & kThreeBits));
    names.push_back(ValueName(kMatrices, std::size(kMatrices), (flags >> 15) & kThreeBits));
    names.push_back(ValueName(kPrimaries, std::size(kPrimaries), (flags >> 22) & kFiveBits));
    names.push_back(ValueName(kTransfers, std::size(kTransfers), (flags >> 27) & kFiveBits));
    return names;
}

void AddHeader2(Json& fields, const VIDEOINFOHEADER2& header) {
    AddPicture(fields, header.rcSource, header.rcTarget, header.AvgTimePerFrame, header.bmiHeader);
    // Printed as the two stored numbers, without reducing them: 1920 and 1080 give "1920:1080",
    // and an unset ratio gives "0:0".
    fields["aspect_ratio"] = std::to_string(header.dwPictAspectRatioX) + ":" + std::to_string(header.dwPictAspectRatioY);
    fields["interlace_flags"] = header.dwInterlaceFlags;
    // Untagged pictures show as they always did: these only appear when set.
    if (header.dwInterlaceFlags != 0) fields["interlace"] = InterlaceNames(header.dwInterlaceFlags);
    if (header.dwControlFlags != 0) {
        // The raw number stands beside the names, so bits that ControlNames does not list can
        // still be seen.
        fields["control_flags"] = header.dwControlFlags;
        fields["control"] = ControlNames(header.dwControlFlags);
    }
}

// The sequence header's size as the block states it, and whether it fits
// the block after `offset`.
void AddSequenceHeader(Json& fields, const AM_MEDIA_TYPE& type, size_t offset, DWORD size) {
    fields["sequence_header_size"] = size;
    // The stated size is only compared and no header byte is read, so a wrong size is reported
    // without reading past the block. With an offset of 132 and a size of 40, a block of 160 bytes
    // is 12 short and gets the field.
    if (offset + size > type.cbFormat) fields["sequence_header_overruns_block"] = true;
}

Json VideoInfo(const AM_MEDIA_TYPE& type) {
    Json fields = Json::object();
    VIDEOINFOHEADER header{};
    // A block too short for its structure yields this one field alone, so zeros from the empty
    // structure are never shown as if they had been stored. The other readers answer in the same
    // way.
    if (!ReadBlock(type, &header)) return {{"short_block", true}};
    AddPicture(fields, header.rcSource, header.rcTarget, header.AvgTimePerFrame, header.bmiHeader);
    return fields;
}

Json VideoInfo2(const AM_MEDIA_TYPE& type) {
    Json fields = Json::object();
    VIDEOINFOHEADER2 header{};
    if (!ReadBlock(type, &header)) return {{"short_block", true}};
    AddHeader2(fields, header);
    // A VFW track's BITMAPINFOHEADER may carry codec bytes after it.
    fields["extra_size"] = type.cbFormat - sizeof(VIDEOINFOHEADER2);
    return fields;
}

Json Mpeg1Video(const AM_MEDIA_TYPE& type) {
    Json fields = Json::object();
    // MPEG1VIDEOINFO ends in a one-element array that stands for a sequence header of any length.
    // Only the part before the array is required and copied; asking for the full sizeof would
    // reject a block whose sequence header is empty.
    if (type.cbFormat < offsetof(MPEG1VIDEOINFO, bSequenceHeader)) return {{"short_block", true}};
    MPEG1VIDEOINFO info{};
    std::memcpy(&info, type.pbFormat, offsetof(MPEG1VIDEOINFO, bSequenceHeader));
    AddPicture(fields, info.hdr.rcSource, info.hdr.rcTarget, info.hdr.AvgTimePerFrame, info.hdr.bmiHeader);
    AddSequenceHeader(fields, type, offsetof(MPEG1VIDEOINFO, bSequenceHeader), info.cbSequenceHeader);
    return fields;
}

Json Mpeg2Video(const AM_MEDIA_TYPE& type) {
    Json fields = Json::object();
    // As for MPEG-1, the trailing array is a placeholder, so the fixed part before it decides
    // whether the block is long enough.
    if (type.cbFormat < offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) return {{"short_block", true}};
    MPEG2VIDEOINFO info{};
    std::memcpy(&info, type.pbFormat, offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
    AddHeader2(fields, info.hdr);
    fields["profile"] = info.dwProfile;
    fields["level"] = info.dwLevel;
    fields["flags"] = info.dwFlags;
    // Called last because it needs the stated size from the copied structure, while the offset is
    // that of the array in the block.
    AddSequenceHeader(fields, type, offsetof(MPEG2VIDEOINFO, dwSequenceHeader), info.cbSequenceHeader);
    return fields;
}

// The wave format tags of mmreg.h that A_MS/ACM tracks carry most.
const char* WaveFormatTagName(WORD tag) {
    static const struct {
        WORD Tag;
        const char* Name;
    } kTags[] = {
        {0x0001, "WAVE_FORMAT_PCM"},        {0x0002, "WAVE_FORMAT_ADPCM"},      {0x0003, "WAVE_FORMAT_IEEE_FLOAT"},
        {0x0006, "WAVE_FORMAT_ALAW"},       {0x0007, "WAVE_FORMAT_MULAW"},      {0x0011, "WAVE_FORMAT_IMA_ADPCM"},
        {0x0031, "WAVE_FORMAT_GSM610"},     {0x0050, "WAVE_FORMAT_MPEG"},       {0x0055, "WAVE_FORMAT_MPEGLAYER3"},
        {0x0160, "WAVE_FORMAT_MSAUDIO1"},   {0x0161, "WAVE_FORMAT_WMAUDIO2"},   {0x0162, "WAVE_FORMAT_WMAUDIO3"},
        {0x0163, "WAVE_FORMAT_WMAUDIO_LOSSLESS"}, {0x2000, "WAVE_FORMAT_DVM"},  {0xFFFE, "WAVE_FORMAT_EXTENSIBLE"},
    };
    for (const auto& entry : kTags) {
        if (entry.Tag == tag) return entry.Name;
    }
    // Tells the caller to leave the name out; the number is still shown as "format_tag".
    return nullptr;
}

// Reads the common WAVEFORMATEX first, then, where the tag announces a longer structure, copies
// the block again from its start as that structure. If the block is too short for the longer form,
// its additional fields are left out and the common ones stay. A 16-byte PCMWAVEFORMAT, which has
// no cbSize, counts as a short block here, because WAVEFORMATEX takes 18 bytes.
Json WaveFormat(const AM_MEDIA_TYPE& type) {
    Json fields = Json::object();
    WAVEFORMATEX wave{};
    if (!ReadBlock(type, &wave)) return {{"short_block", true}};
    fields["format_tag"] = HexWord(wave.wFormatTag);
    if (const char* tagName = WaveFormatTagName(wave.wFormatTag)) fields["format_tag_name"] = tagName;
    fields["channels"] = wave.nChannels;
    fields["samples_per_sec"] = wave.nSamplesPerSec;
    fields["avg_bytes_per_sec"] = wave.nAvgBytesPerSec;
    fields["block_align"] = wave.nBlockAlign;
    fields["bits_per_sample"] = wave.wBitsPerSample;
    // The extra bytes: the AAC AudioSpecificConfig, MPEG audio's header fields.
    fields["extra_size"] = wave.cbSize;
    // cbSize counts the bytes after WAVEFORMATEX. An extensible format states 22 and so needs 18 +
    // 22 = 40 bytes; in a block of 38 it gets this field.
    if (sizeof(WAVEFORMATEX) + wave.cbSize > type.cbFormat) fields["extra_overruns_block"] = true;
    MPEG1WAVEFORMAT mpeg{};
    MPEGLAYER3WAVEFORMAT layer3{};
    if (wave.wFormatTag == WAVE_FORMAT_MPEG && ReadBlock(type, &mpeg)) {
        fields["head_layer"] = mpeg.fwHeadLayer;
        fields["head_mode"] = mpeg.fwHeadMode;
    } else if (wave.wFormatTag == WAVE_FORMAT_MPEGLAYER3 && ReadBlock(type, &layer3)) {
        fields["id"] = layer3.wID;
        fields["flags"] = layer3.fdwFlags;
        fields["block_size"] = layer3.nBlockSize;
        fields["frames_per_block"] = layer3.nFramesPerBlock;
        fields["codec_delay"] = layer3.nCodecDelay;
    }
    WAVEFORMATEXTENSIBLE extensible{};
    if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && ReadBlock(type, &extensible)) {
        fields["valid_bits_per_sample"] = extensible.Samples.wValidBitsPerSample;
        // One bit for each speaker position, so hexadecimal is easier to read: the six channels of
        // 0x3F show as "0x003F".
        fields["channel_mask"] = HexWord(extensible.dwChannelMask);
        // The SubFormat names of mmreg.h; other values as a subtype would be named.
        const GUID& subFormat = extensible.SubFormat;
        const std::string name = IsEqualGUID(subFormat, KSDATAFORMAT_SUBTYPE_PCM)          ? "KSDATAFORMAT_SUBTYPE_PCM"
                                 : IsEqualGUID(subFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) ? "KSDATAFORMAT_SUBTYPE_IEEE_FLOAT"
                                                                                            : SubtypeName(subFormat);
        fields["sub_format"] = {{"name", name}, {"guid", GuidText(subFormat)}};
    }
    return fields;
}

Json VorbisFormat(const AM_MEDIA_TYPE& type) {
    Json fields = Json::object();
    QuorMedia::VORBISFORMAT2 format{};
    if (!ReadBlock(type, &format)) return {{"short_block", true}};
    fields["channels"] = format.Channels;
    fields["samples_per_sec"] = format.SamplesPerSec;
    fields["bits_per_sample"] = format.BitsPerSample;
    fields["header_sizes"] = {format.HeaderSize[0], format.HeaderSize[1], format.HeaderSize[2]};
    // Added up in 64 bits, so that large stated sizes cannot wrap round to a small sum and hide an
    // overrun. The three headers follow the structure back to back, which is why one sum covers
    // them.
    const uint64_t headers = uint64_t{format.HeaderSize[0]} + format.HeaderSize[1] + format.HeaderSize[2];
    if (sizeof(format) + headers > type.cbFormat) fields["headers_overrun_block"] = true;
    return fields;
}

// The lines of a VobSub .idx header ("size: 720x480", "palette: 000000,
// ...") that say how its bitmaps are drawn.
void AddVobSubHeader(Json& fields, const std::string& header) {
    // Walks the text line by line and accepts a last line without a newline. Only the two keys
    // below are taken; if a key is repeated, the later line replaces the earlier one.
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        std::string line = header.substr(start, end - start);
        // Lines ending in CR LF would otherwise carry the CR into the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Advanced before the tests below, so that `continue` moves on to the next line instead of
        // looping on the same one.
        start = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        // The first colon splits the line, and spaces after it are skipped: "size: 720x480" gives
        // the key "size" and the value "720x480". A value of nothing but spaces becomes empty,
        // since substr would throw on npos.
        size_t valueStart = line.find_first_not_of(' ', colon + 1);
        const std::string value = valueStart == std::string::npos ? "" : line.substr(valueStart);
        if (key == "size") {
            fields["vobsub_size"] = value;
        } else if (key == "palette") {
            Json colours = Json::array();
            size_t position = 0;
            // Splits at commas and strips leading spaces: "000000, ffffff" gives two entries. An
            // empty entry between two commas is kept as "", so that later colours keep their
            // palette index; a comma at the very end adds none.
            while (position < value.size()) {
                size_t comma = value.find(',', position);
                if (comma == std::string::npos) comma = value.size();
                std::string colour = value.substr(position, comma - position);
                const size_t first = colour.find_first_not_of(' ');
                colours.push_back(first == std::string::npos ? "" : colour.substr(first));
                position = comma + 1;
            }
            fields["vobsub_palette"] = colours;
        }
    }
}

Json SubtitleInfo(const AM_MEDIA_TYPE& type) {
    Json fields = Json::object();
    QuorMedia::SUBTITLEINFO info{};
    if (!ReadBlock(type, &info)) return {{"short_block", true}};
    fields["language"] = LanguageField(info.IsoLang, sizeof info.IsoLang);
    // The name is zero-terminated inside its array; a full array is cut at its end.
    info.TrackName[sizeof info.TrackName / sizeof info.TrackName[0] - 1] = 0;
    fields["track_name"] = QuorHost::ToUtf8(reinterpret_cast<LPCWSTR>(info.TrackName));
    fields["header_offset"] = info.dwOffset;
    // For SSA and ASS the script header follows the structure.
    fields["header_size"] = info.dwOffset <= type.cbFormat ? type.cbFormat - info.dwOffset : 0;
    // VobSub keeps its .idx text after the structure, and the block's length is its only bound, so
    // the string is built with an explicit size. The offset test keeps both the pointer and that
    // size within the block.
    if (IsEqualGUID(type.subtype, QuorMedia::MFSubtitleFormat_VobSub) && info.dwOffset < type.cbFormat) {
        AddVobSubHeader(fields, std::string(reinterpret_cast<const char*>(type.pbFormat) + info.dwOffset,
                                            type.cbFormat - info.dwOffset));
    }
    return fields;
}

}  // namespace

// The choice rests on formattype alone, as this GUID tells which structure pbFormat points to; the
// subtype matters only inside a reader. A format with no reader gives an empty object, which
// differs from a recognised block that is too short: that one has "short_block".
nlohmann::ordered_json FormatFields(const AM_MEDIA_TYPE& type) {
    const GUID& format = type.formattype;
    if (IsEqualGUID(format, FORMAT_VideoInfo)) return VideoInfo(type);
    if (IsEqualGUID(format, FORMAT_VideoInfo2)) return VideoInfo2(type);
    if (IsEqualGUID(format, FORMAT_MPEGVideo)) return Mpeg1Video(type);
    if (IsEqualGUID(format, FORMAT_MPEG2Video)) return Mpeg2Video(type);
    if (IsEqualGUID(format, FORMAT_WaveFormatEx)) return WaveFormat(type);
    if (IsEqualGUID(format, QuorMedia::FORMAT_VorbisFormat2)) return VorbisFormat(type);
    if (IsEqualGUID(format, QuorMedia::FORMAT_SubtitleInfo)) return SubtitleInfo(type);
    return Json::object();
}

}  // namespace QuorTool
