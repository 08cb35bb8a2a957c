/*
 * Turns the picture fields of a track's facts into a JSON object, and that object into indented
 * text lines. DescribePicture alone reads MKV_TRACK_FACTS; PrintPicture sees only the JSON, so the
 * key names are the contract between the two and must change in both. A part the track does not
 * store is left out rather than set to null, and the printer tests for each part before reading
 * it. Codes pass through the tables below, which pair a number with its name, and both are kept in
 * the output.
 */
#include "PictureDescription.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "MediaTypeNames.h"

namespace QuorTool {

namespace {

using Json = nlohmann::ordered_json;

// {"code": 1, "name": "BT.709"}; "code 42" for one outside the table.
template <size_t Count>
Json Coded(const CodeName (&names)[Count], uint32_t code) {
    // The array reference lets the compiler supply the entry count, so a table can grow without
    // another edit. Matrix code 3 has no entry and gives {"code": 3, "name": "code 3"}, so an
    // unlisted number is still reported.
    return Json{{"code", code}, {"name", NameOfCode(names, Count, code, "code " + std::to_string(code))}};
}

// ITU-T H.273's codes, Matroska's Range and chroma siting.
constexpr CodeName kMatrices[] = {
    {0, "identity (GBR)"}, {1, "BT.709"}, {2, "unspecified"}, {4, "FCC"}, {5, "BT.470 System B, G"},
    {6, "SMPTE 170M"}, {7, "SMPTE 240M"}, {8, "YCgCo"}, {9, "BT.2020 non-constant luminance"},
    {10, "BT.2020 constant luminance"}, {11, "SMPTE ST 2085"}, {12, "chromaticity-derived non-constant luminance"},
    {13, "chromaticity-derived constant luminance"}, {14, "ICtCp"},
};
// Entries carry their code explicitly, since several of these tables have gaps and a position
// would not equal the code.
constexpr CodeName kRanges[] = {{0, "unspecified"}, {1, "broadcast"}, {2, "full"}, {3, "defined by matrix and transfer"}};
constexpr CodeName kTransfers[] = {
    {1, "BT.709"}, {2, "unspecified"}, {4, "gamma 2.2 (BT.470 System M)"}, {5, "gamma 2.8 (BT.470 System B, G)"},
    {6, "SMPTE 170M"}, {7, "SMPTE 240M"}, {8, "linear"}, {9, "logarithmic 100:1"}, {10, "logarithmic 316:1"},
    {11, "IEC 61966-2-4"}, {12, "BT.1361"}, {13, "IEC 61966-2-1 (sRGB)"}, {14, "BT.2020 10-bit"},
    {15, "BT.2020 12-bit"}, {16, "SMPTE ST 2084 (PQ)"}, {17, "SMPTE ST 428-1"}, {18, "ARIB STD-B67 (HLG)"},
};
constexpr CodeName kPrimaries[] = {
    {1, "BT.709"}, {2, "unspecified"}, {4, "BT.470 System M"}, {5, "BT.470 System B, G"}, {6, "SMPTE 170M"},
    {7, "SMPTE 240M"}, {8, "film"}, {9, "BT.2020"}, {10, "SMPTE ST 428-1 (XYZ)"}, {11, "SMPTE RP 431-2 (DCI-P3)"},
    {12, "SMPTE EG 432-1 (Display P3)"}, {22, "EBU Tech. 3213-E"},
};
constexpr CodeName kHorizontalSitings[] = {{0, "unspecified"}, {1, "left collocated"}, {2, "half"}};
constexpr CodeName kVerticalSitings[] = {{0, "unspecified"}, {1, "top collocated"}, {2, "half"}};
// The codes are sparse: 6, 9 and 14 follow 2. Here 0 means progressive, while in kInterlacing
// below 0 means undetermined and 2 means progressive, so the two tables cannot stand in for each
// other.
constexpr CodeName kFieldOrders[] = {
    {0, "progressive"}, {1, "top field first"}, {2, "undetermined"}, {6, "bottom field first"},
    {9, "bottom field first, top stored first"}, {14, "top field first, bottom stored first"},
};
constexpr CodeName kInterlacing[] = {{0, "undetermined"}, {1, "interlaced"}, {2, "progressive"}};
constexpr CodeName kStereoModes[] = {
    {0, "mono"}, {1, "side by side, left first"}, {2, "top-bottom, right first"}, {3, "top-bottom, left first"},
    {4, "checkboard, right first"}, {5, "checkboard, left first"}, {6, "row interleaved, right first"},
    {7, "row interleaved, left first"}, {8, "column interleaved, right first"}, {9, "column interleaved, left first"},
    {10, "anaglyph cyan-red"}, {11, "side by side, right first"}, {12, "anaglyph green-magenta"},
    {13, "both eyes laced in one block, left first"}, {14, "both eyes laced in one block, right first"},
};
constexpr CodeName kProjections[] = {{0, "rectangular"}, {1, "equirectangular"}, {2, "cubemap"}, {3, "mesh"}};

// Unlike the code tables, this one goes by position: entry N names both bit N of MasteringPresent
// and element N of Mastering. Reordering it would put names on the wrong values, and a name too
// few would leave a null pointer at the end.
const char* const kMasteringNames[MKV_MASTERING_VALUES] = {
    "red_x", "red_y", "green_x", "green_y", "blue_x", "blue_y", "white_x", "white_y", "luminance_max", "luminance_min",
};

// Six significant digits without trailing zeros: 0.3127 stays "0.3127", 1000 prints as "1000", and
// 0.00005 turns to "5e-05".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", value);
    return text;
}

// Takes an object made by Coded and gives, for instance, "BT.709 (1)". Both keys must be present,
// since reading a missing key of a const JSON value is undefined.
std::string CodedText(const Json& value) {
    return value["name"].get<std::string>() + " (" + std::to_string(value["code"].get<uint32_t>()) + ")";
}

}  // namespace

// Builds the parts in a fixed order, which ordered_json keeps in the output. Most parts hang on a
// bit of PictureFlags; the mastering values have their own mask, and interlacing can also come
// from the flag's value.
Json DescribePicture(const MKV_TRACK_FACTS& facts) {
    Json picture = Json::object();
    // A structure that declares fewer bytes than this layout may not hold the picture fields, so
    // none of them is read.
    if (facts.cbSize < sizeof(MKV_TRACK_FACTS)) return picture;
    if (facts.PictureFlags & MKV_PICTURE_COLOUR) {
        Json colour;
        colour["matrix_coefficients"] = Coded(kMatrices, facts.MatrixCoefficients);
        colour["range"] = Coded(kRanges, facts.Range);
        colour["transfer_characteristics"] = Coded(kTransfers, facts.TransferCharacteristics);
        colour["primaries"] = Coded(kPrimaries, facts.Primaries);
        colour["chroma_siting_horizontal"] = Coded(kHorizontalSitings, facts.ChromaSitingHorz);
        colour["chroma_siting_vertical"] = Coded(kVerticalSitings, facts.ChromaSitingVert);
        // Zero means no depth to report, so the key is left out and PrintPicture has to test for
        // it.
        if (facts.BitsPerChannel != 0) colour["bits_per_channel"] = facts.BitsPerChannel;
        picture["colour"] = colour;
    }
    Json hdr = Json::object();
    if (facts.PictureFlags & MKV_PICTURE_MAX_CLL) hdr["max_cll"] = facts.MaxCLL;
    if (facts.PictureFlags & MKV_PICTURE_MAX_FALL) hdr["max_fall"] = facts.MaxFALL;
    if (facts.MasteringPresent != 0) {
        Json mastering = Json::object();
        for (int index = 0; index < MKV_MASTERING_VALUES; ++index) {
            // Each value is present on its own: a mask of 0x300 has bits 8 and 9 set and yields
            // just luminance_max and luminance_min.
            if (facts.MasteringPresent & (1u << index)) mastering[kMasteringNames[index]] = facts.Mastering[index];
        }
        hdr["mastering"] = mastering;
    }
    // An empty object would make PrintPicture print a bare "HDR:" line.
    if (!hdr.empty()) picture["hdr"] = hdr;
    if (facts.PictureFlags & MKV_PICTURE_CROP) {
        picture["crop"] = Json{{"top", facts.PixelCropTop}, {"bottom", facts.PixelCropBottom},
                               {"left", facts.PixelCropLeft}, {"right", facts.PixelCropRight}};
    }
    // Only what says more than "progressive", which most files store.
    if ((facts.PictureFlags & MKV_PICTURE_FIELD_ORDER) || facts.FlagInterlaced == 1) {
        // Either condition brings out both fields, so PrintPicture can read the two without
        // testing them singly.
        picture["interlacing"] = Json{{"flag_interlaced", Coded(kInterlacing, facts.FlagInterlaced)},
                                      {"field_order", Coded(kFieldOrders, facts.FieldOrder)}};
    }
    if (facts.PictureFlags & MKV_PICTURE_STEREO_MODE) picture["stereo_mode"] = Coded(kStereoModes, facts.StereoMode);
    if (facts.PictureFlags & MKV_PICTURE_PROJECTION) {
        picture["projection"] = Json{{"type", Coded(kProjections, facts.ProjectionType)},
                                     {"pose_yaw", facts.ProjectionPoseYaw},
                                     {"pose_pitch", facts.ProjectionPosePitch},
                                     {"pose_roll", facts.ProjectionPoseRoll}};
    }
    return picture;
}

// Expects an object from DescribePicture; an empty one prints nothing. Within a part, only the
// keys that DescribePicture may omit, the bit depth and the HDR entries, are tested before use.
void PrintPicture(const Json& picture) {
    constexpr const char* kIndent = "                      ";
    if (picture.contains("colour")) {
        const Json& colour = picture["colour"];
        std::string line = "colour: matrix " + CodedText(colour["matrix_coefficients"]) + ", range " +
                           CodedText(colour["range"]) + ", transfer " + CodedText(colour["transfer_characteristics"]) +
                           ", primaries " + CodedText(colour["primaries"]) + ", chroma siting " +
                           CodedText(colour["chroma_siting_horizontal"]) + " and " +
                           CodedText(colour["chroma_siting_vertical"]);
        if (colour.contains("bits_per_channel"))
            line += ", " + std::to_string(colour["bits_per_channel"].get<uint32_t>()) + " bits";
        std::printf("%s%s\n", kIndent, line.c_str());
    }
    if (picture.contains("hdr")) {
        const Json& hdr = picture["hdr"];
        std::string line = "HDR:";
        if (hdr.contains("max_cll")) line += " MaxCLL " + std::to_string(hdr["max_cll"].get<uint32_t>()) + " cd/m2";
        if (hdr.contains("max_fall")) line += " MaxFALL " + std::to_string(hdr["max_fall"].get<uint32_t>()) + " cd/m2";
        if (hdr.contains("mastering")) {
            line += " mastering";
            // The items come in insertion order, so the primaries and luminances print in the
            // order of kMasteringNames; a plain nlohmann::json would sort them by key.
            for (const auto& value : hdr["mastering"].items()) line += " " + value.key() + " " + Number(value.value().get<double>());
        }
        std::printf("%s%s\n", kIndent, line.c_str());
    }
    if (picture.contains("crop")) {
        const Json& crop = picture["crop"];
        std::printf("%scrop: top %u, bottom %u, left %u, right %u\n", kIndent, crop["top"].get<unsigned>(),
                    crop["bottom"].get<unsigned>(), crop["left"].get<unsigned>(), crop["right"].get<unsigned>());
    }
    if (picture.contains("interlacing")) {
        const Json& fields = picture["interlacing"];
        // Flag 1 with field order 1 prints "fields: interlaced (1), top field first (1)".
        std::printf("%sfields: %s, %s\n", kIndent, CodedText(fields["flag_interlaced"]).c_str(),
                    CodedText(fields["field_order"]).c_str());
    }
    if (picture.contains("stereo_mode")) std::printf("%sstereo: %s\n", kIndent, CodedText(picture["stereo_mode"]).c_str());
    if (picture.contains("projection")) {
        const Json& projection = picture["projection"];
        std::printf("%sprojection: %s, yaw %s, pitch %s, roll %s\n", kIndent, CodedText(projection["type"]).c_str(),
                    Number(projection["pose_yaw"].get<double>()).c_str(), Number(projection["pose_pitch"].get<double>()).c_str(),
                    Number(projection["pose_roll"].get<double>()).c_str());
    }
}

}  // namespace QuorTool
