/*
 * Turns GUIDs and numeric codes into readable text. The name functions search fixed tables and
 * fall back to "unknown"; subtypes outside their table get a second chance, because a GUID built
 * on the FourCC base carries its code in Data1 and can be spelled out from that. SubtypeName and
 * SubtypeSuffix share this path, so a new subtype needs one table entry to serve both. Apart from
 * the constant tables there is no shared state.
 */
#include "MediaTypeNames.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "../include/MediaTypeGuids.h"

namespace QuorTool {

namespace {

// Holds the address of a GUID, not a copy, so the GUID has to live as long as the table. Suffix is
// null outside kSubtypes and must not be turned into a std::string there.
struct GuidName {
    const GUID* Guid;
    const char* Name;
    const char* Suffix;  // subtypes only
};

// The FourCC subtypes the splitter builds itself: MPEG-4 ASP and AVC.
const GUID kMp4vSubtype = QuorMedia::FourCCSubtype(MAKEFOURCC('m', 'p', '4', 'v'));
// Case counts, since GUIDs are compared byte for byte: a subtype made from 'avc1' misses this
// entry and is named "FourCC avc1" by the fallback.
const GUID kAvc1Subtype = QuorMedia::FourCCSubtype(MAKEFOURCC('A', 'V', 'C', '1'));

// Unlike subtypes, a major type has no fallback by code: a GUID missing here is reported as
// "unknown".
const GuidName kMajorTypes[] = {
    {&MEDIATYPE_Video, "MEDIATYPE_Video", nullptr},
    {&MEDIATYPE_Audio, "MEDIATYPE_Audio", nullptr},
    {&MEDIATYPE_Text, "MEDIATYPE_Text", nullptr},
    {&MEDIATYPE_Stream, "MEDIATYPE_Stream", nullptr},
    {&QuorMedia::MEDIATYPE_Subtitle, "MEDIATYPE_Subtitle", nullptr},
    {&QuorMedia::MFMediaType_Subtitle, "MFMediaType_Subtitle", nullptr},
};

// The suffixes say what the payload bytes are: AVC frames keep 4-byte NAL
// lengths ("avc1", not an Annex B stream), AAC frames are raw (no ADTS).
const GuidName kSubtypes[] = {
    {&MEDIASUBTYPE_MPEG1Payload, "MEDIASUBTYPE_MPEG1Payload", "m1v"},
    {&MEDIASUBTYPE_MPEG2_VIDEO, "MEDIASUBTYPE_MPEG2_VIDEO", "m2v"},
    {&kMp4vSubtype, "MEDIASUBTYPE_MP4V", "mp4v"},
    {&kAvc1Subtype, "MEDIASUBTYPE_AVC1", "avc1"},
    {&MEDIASUBTYPE_MPEG1AudioPayload, "MEDIASUBTYPE_MPEG1AudioPayload", "mpa"},
    {&QuorMedia::MEDIASUBTYPE_MP3, "MEDIASUBTYPE_MP3", "mp3"},
    {&MEDIASUBTYPE_DOLBY_AC3, "MEDIASUBTYPE_DOLBY_AC3", "ac3"},
    {&QuorMedia::MEDIASUBTYPE_DTS, "MEDIASUBTYPE_DTS", "dts"},
    {&QuorMedia::MEDIASUBTYPE_DTS_Alternate, "MEDIASUBTYPE_DTS (alternate)", "dts"},
    {&QuorMedia::MEDIASUBTYPE_RAW_AAC1, "MEDIASUBTYPE_RAW_AAC1", "aac"},
    {&QuorMedia::MEDIASUBTYPE_Vorbis2, "MEDIASUBTYPE_Vorbis2", "vorbis"},
    {&QuorMedia::MEDIASUBTYPE_UTF8, "MEDIASUBTYPE_UTF8", "utf8"},
    {&QuorMedia::MEDIASUBTYPE_SSA, "MEDIASUBTYPE_SSA", "ssa"},
    {&QuorMedia::MEDIASUBTYPE_ASS, "MEDIASUBTYPE_ASS", "ass"},
    {&QuorMedia::MEDIASUBTYPE_USF, "MEDIASUBTYPE_USF", "usf"},
    // HEVC frames keep 4-byte NAL lengths as AVC's do; PCM is little-endian.
    {&QuorMedia::MEDIASUBTYPE_HVC1, "MEDIASUBTYPE_HVC1", "hvc1"},
    {&QuorMedia::MFVideoFormat_AV1, "MFVideoFormat_AV1", "av1"},
    {&QuorMedia::MFVideoFormat_VP90, "MFVideoFormat_VP90", "vp9"},
    {&QuorMedia::MFVideoFormat_VP80, "MFVideoFormat_VP80", "vp8"},
    {&QuorMedia::MFAudioFormat_Opus, "MFAudioFormat_Opus", "opus"},
    {&QuorMedia::MFAudioFormat_FLAC, "MFAudioFormat_FLAC", "flac"},
    {&QuorMedia::MEDIASUBTYPE_DOLBY_DDPLUS, "MEDIASUBTYPE_DOLBY_DDPLUS", "eac3"},
    {&MEDIASUBTYPE_PCM, "MEDIASUBTYPE_PCM", "pcm"},
    {&MEDIASUBTYPE_IEEE_FLOAT, "MEDIASUBTYPE_IEEE_FLOAT", "pcm"},
    {&QuorMedia::MEDIASUBTYPE_DOLBY_TRUEHD, "MEDIASUBTYPE_DOLBY_TRUEHD", "thd"},
    {&QuorMedia::MFAudioFormat_ALAC, "MFAudioFormat_ALAC", "alac"},
    {&QuorMedia::MFVideoFormat_Theora, "MFVideoFormat_Theora", "theora"},
    {&QuorMedia::MFVideoFormat_MJPG, "MFVideoFormat_MJPG", "mjpg"},
    {&QuorMedia::MFVideoFormat_MP43, "MFVideoFormat_MP43", "mp43"},
    // Bitmap subtitles go out as Matroska stores them: PGS segments without
    // a .sup file's headers, VobSub packets without an MPEG stream's.
    {&QuorMedia::MFSubtitleFormat_PGS, "MFSubtitleFormat_PGS", "pgs"},
    {&QuorMedia::MFSubtitleFormat_VobSub, "MFSubtitleFormat_VobSub", "vobsub"},
    {&QuorMedia::MFSubtitleFormat_WebVTT, "MFSubtitleFormat_WebVTT", "vtt"},
    {&QuorMedia::MFSubtitleFormat_SRT, "MFSubtitleFormat_SRT", "srt"},
    {&QuorMedia::MFSubtitleFormat_SSA, "MFSubtitleFormat_SSA", "ssa"},
    {&GUID_NULL, "GUID_NULL", "txt"},  // plain text for the text renderer
};

// Names the layout of the format block. An entry here affects the name only; it does not make the
// block's fields readable.
const GuidName kFormatTypes[] = {
    {&FORMAT_None, "FORMAT_None", nullptr},
    {&FORMAT_VideoInfo, "FORMAT_VideoInfo", nullptr},
    {&FORMAT_VideoInfo2, "FORMAT_VideoInfo2", nullptr},
    {&FORMAT_WaveFormatEx, "FORMAT_WaveFormatEx", nullptr},
    {&FORMAT_MPEGVideo, "FORMAT_MPEGVideo", nullptr},
    {&FORMAT_MPEG2Video, "FORMAT_MPEG2Video", nullptr},
    {&QuorMedia::FORMAT_VorbisFormat2, "FORMAT_VorbisFormat2", nullptr},
    {&QuorMedia::FORMAT_SubtitleInfo, "FORMAT_SubtitleInfo", nullptr},
};

// The table's length comes from its type, so entries can be added without keeping a count. The
// first match wins, and the pointer returned leads into the table itself; null means not found.
template <size_t Count>
const GuidName* Find(const GuidName (&table)[Count], const GUID& guid) {
    for (const GuidName& entry : table) {
        if (IsEqualGUID(*entry.Guid, guid)) return &entry;
    }
    return nullptr;
}

// A FOURCCMap GUID: the code in Data1, the fixed base in the rest.
bool IsFourCCSubtype(const GUID& guid) {
    // Code 0 yields the bare base, so comparing everything except Data1 tells whether the GUID
    // belongs to the family, whatever its code.
    const GUID base = QuorMedia::FourCCSubtype(0);
    return guid.Data2 == base.Data2 && guid.Data3 == base.Data3 && std::memcmp(guid.Data4, base.Data4, sizeof base.Data4) == 0;
}

// Wave format tags fill only the low 16 bits.
constexpr DWORD kLargestWaveFormatTag = 0xFFFF;

// The four characters, when all are printable.
bool FourCCText(DWORD code, std::string* text) {
    text->clear();
    // Reads the lowest byte first, the order MAKEFOURCC packs them in: 0x31435641 gives 'A', 'V',
    // 'C', '1'. On failure text may hold the characters before the unprintable one, so use it only
    // when the result is true.
    for (int shift = 0; shift < 32; shift += 8) {
        const char character = static_cast<char>((code >> shift) & 0xFF);
        if (!std::isprint(static_cast<unsigned char>(character))) return false;
        *text += character;
    }
    return true;
}

}  // namespace

std::string GuidText(const GUID& guid) {
    // The braced form takes 38 characters and a terminating null, so 40 bytes are enough.
    char text[40];
    std::snprintf(text, sizeof(text), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), static_cast<unsigned>(guid.Data2),
                  static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string MajorTypeName(const GUID& guid) {
    const GuidName* entry = Find(kMajorTypes, guid);
    return entry != nullptr ? entry->Name : "unknown";
}

std::string SubtypeName(const GUID& guid) {
    if (const GuidName* entry = Find(kSubtypes, guid)) return entry->Name;
    if (IsFourCCSubtype(guid)) {
        std::string fourcc;
        // Small codes are taken as wave format tags before the character test: Data1 of 0x0161
        // gives "WAVE_FORMAT 0x0161". Their upper two bytes are zero, so they could not be spelled
        // as four printable characters.
        if (guid.Data1 <= kLargestWaveFormatTag) {
            char text[32];
            std::snprintf(text, sizeof(text), "WAVE_FORMAT 0x%04lX", static_cast<unsigned long>(guid.Data1));
            return text;
        }
        if (FourCCText(guid.Data1, &fourcc)) return "FourCC " + fourcc;
    }
    return "unknown";
}

std::string FormatTypeName(const GUID& guid) {
    const GuidName* entry = Find(kFormatTypes, guid);
    return entry != nullptr ? entry->Name : "unknown";
}

std::string SubtypeSuffix(const GUID& guid) {
    // Entries in kSubtypes must all have a suffix, because it becomes a std::string here without a
    // null test.
    if (const GuidName* entry = Find(kSubtypes, guid)) return entry->Suffix;
    std::string fourcc;
    // Wave format tags are excluded, so a tag missing from the table ends as "bin" although
    // SubtypeName can show its number.
    if (IsFourCCSubtype(guid) && guid.Data1 > kLargestWaveFormatTag && FourCCText(guid.Data1, &fourcc)) {
        std::string suffix;
        for (char character : fourcc) {
            // Keeps letters and digits only, in lower case: "DX50" becomes "dx50", and a code
            // padded with spaces loses them. If nothing is left, the suffix is "bin".
            if (std::isalnum(static_cast<unsigned char>(character))) {
                suffix += static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
            }
        }
        if (!suffix.empty()) return suffix;
    }
    return "bin";
}

// For duplicate codes the first entry wins. A count of 0 skips the loop, so names is not read and
// the caller's fallback is returned.
std::string NameOfCode(const CodeName* names, size_t count, uint32_t code, const std::string& otherwise) {
    for (size_t index = 0; index < count; ++index) {
        if (names[index].Code == code) return names[index].Name;
    }
    return otherwise;
}

}  // namespace QuorTool
