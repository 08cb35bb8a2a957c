// What quor-mkv shows of what renderers need from the file, on the files
// mkvmerge and ffmpeg wrote for it: the attachments (against mkvmerge -J and
// mkvextract's copies), the picture description and its media-type fields
// (against ffprobe's colour fields and side data), and the names extract
// makes safe.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AttachmentFiles.h"
#include "RealMediaFiles.h"
#include "ToolFixtures.h"
#include "ToolProcess.h"

namespace QuorTest {
namespace {

using Json = nlohmann::json;

const std::string kMediaDirectory = QUOR_MEDIA_DIR;

// Runs info with --json and parses its stdout. The status is checked with EXPECT because ASSERT
// macros return without a value and so cannot be used in a function that returns one.
Json InfoJson(const std::string& name) {
    const ToolRun run = RunQuorMkv({"info", kMediaDirectory + "/" + name, "--json"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    // The false turns off exceptions: unparsable output gives a discarded value, for which
    // contains() is false, instead of a throw.
    return Json::parse(run.Stdout, nullptr, false);
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, not an error.
std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(AttachmentNamesTest, NamesAreMadeSafeAndUnique) {
    // The rules shown by the table: path separators, control characters and reserved punctuation
    // each become one underscore; Windows device names get an underscore in front, in any case and
    // with an extension; a trailing dot or space is replaced too. COM10 and console only resemble
    // device names and stay. Empty, "." and ".." fall back to a numbered name, while "___" is kept
    // because it was stored that way.
    const struct {
        const char* Stored;
        const char* Safe;
    } cases[] = {
        {"font.ttf", "font.ttf"},
        {"../notes.txt", ".._notes.txt"},
        {"..\\..\\windows\\system.ini", ".._.._windows_system.ini"},
        {"/etc/passwd", "_etc_passwd"},
        {"a:b*c?d\"e<f>g|h.txt", "a_b_c_d_e_f_g_h.txt"},
        {"tab\there", "tab_here"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"Lpt1.log", "_Lpt1.log"},
        {"COM0.txt", "_COM0.txt"},
        {"lpt\xC2\xB9.txt", "_lpt\xC2\xB9.txt"},
        {"COM10.txt", "COM10.txt"},
        {"console.txt", "console.txt"},
        {"trailing. ", "trailing__"},
        {"..", "attachment-3"},
        {".", "attachment-3"},
        {"", "attachment-3"},
        {"___", "___"},
        {"\xC3\xA9t\xC3\xA9.ttf", "\xC3\xA9t\xC3\xA9.ttf"},
    };
    // The second argument is the attachment's zero-based index, and the fallback name counts from
    // one, so index 2 gives "attachment-3".
    for (const auto& c : cases) EXPECT_EQ(QuorTool::SafeAttachmentName(c.Stored, 2), c.Safe) << c.Stored;
    // 250 two-byte characters are cut at a character's edge, within 200 bytes.
    std::string longName;
    // This builds 500 bytes, of which the expected 200 hold exactly 100 characters.
    for (int index = 0; index < 250; ++index) longName += "\xC3\xA9";
    EXPECT_EQ(QuorTool::SafeAttachmentName(longName, 0), longName.substr(0, 200));
    // Names are compared without regard to case, and each is checked against those already given
    // out. "A.TXT" becomes "A (2).TXT"; the third "a.txt" finds 2 taken and gets 3; the stored "a
    // (2).txt" now collides and becomes "a (2) (2).txt". The number goes before the extension, but
    // the leading dot of ".hidden" does not start one.
    EXPECT_EQ(QuorTool::UniqueAttachmentNames({"a.txt", "A.TXT", "a.txt", "a (2).txt", "b", "b", ".hidden", ".hidden"}),
              (std::vector<std::string>{"a.txt", "A (2).TXT", "a (3).txt", "a (2) (2).txt", "b", "b (2)", ".hidden",
                                        ".hidden (2)"}));
}

TEST(RendererFactsTest, InfoListsTheAttachmentsAsMkvmergeDoesAndSaysWhatBecameOfTheFonts) {
    const Json mkvmerge = ReadJsonFile(kMediaDirectory + "/attached_fonts.mkvmerge.json");
    const Json info = InfoJson("attached_fonts.mkv");
    // Indexing a const Json with a missing key is undefined, so the key's presence is asserted
    // before it is read.
    ASSERT_TRUE(info.contains("attachments")) << info.dump();
    const Json& attachments = info["attachments"];
    // The sizes must agree before the loop, which uses one index for both arrays.
    ASSERT_EQ(attachments.size(), mkvmerge["attachments"].size());
    for (size_t index = 0; index < attachments.size(); ++index) {
        const Json& expected = mkvmerge["attachments"][index];
        SCOPED_TRACE(expected["file_name"].get<std::string>());
        // This is the name as stored in the file; the safe names matter only when extract writes
        // to disk.
        EXPECT_EQ(attachments[index]["name"], expected["file_name"]);
        EXPECT_EQ(attachments[index]["media_type"], expected["content_type"]);
        EXPECT_EQ(attachments[index]["size"], expected["size"]);
        EXPECT_EQ(attachments[index]["uid"], expected["properties"]["uid"]);
        // Either side may leave the description out, so an absent one counts as empty on both.
        EXPECT_EQ(attachments[index].value("description", ""), expected.value("description", ""));
    }
    // Two fonts by their types; on Linux no GDI takes the sound one.
    EXPECT_EQ(attachments[0]["font"]["handed_to_renderers"], false);
    EXPECT_EQ(attachments[0]["font"]["reason"], "this build has no GDI (the Windows DLL hands fonts to the renderers)");
    // The second font is refused for its own damage, a different reason from the first one's,
    // which shows that the data is examined even where no font could be handed over.
    EXPECT_EQ(attachments[1]["font"]["reason"], "its table directory does not lie within its data");
    // A non-font has no "font" entry at all, rather than one saying it was not handed over.
    for (size_t index = 2; index < attachments.size(); ++index) EXPECT_FALSE(attachments[index].contains("font"));
    // A file without attachments shows none, in JSON as in text.
    EXPECT_FALSE(InfoJson("avc_aac_two_of_each.mkv").contains("attachments"));
    const ToolRun text = RunQuorMkv({"info", kMediaDirectory + "/attached_fonts.mkv"});
    // The leading newline makes the heading start its own line, and the entry must follow it
    // directly.
    EXPECT_NE(text.Stdout.find("\nattachments\n  0   \"QuorAttachedSans.ttf\", font/ttf, "), std::string::npos) << text.Stdout;
}

// Extracts the same attachments with both programs and compares the bytes. Only the names may
// differ, so the expected ones are spelled out here.
TEST(RendererFactsTest, ExtractWritesTheAttachmentsAsMkvextractDoesUnderSafeNames) {
    const std::string path = kMediaDirectory + "/attached_fonts.mkv";
    const std::string directory = ScratchPath("attached-fonts-extract");
    const std::string reference = ScratchPath("attached-fonts-mkvextract");
    const ToolRun run = RunQuorMkv({"extract", path, directory});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    // In the order of the attachments in the file, because the loop derives mkvextract's number
    // from the position. The last two differ only in case, so the later one is numbered to keep it
    // from overwriting the first on a case-insensitive file system.
    const std::vector<std::string> names = {"QuorAttachedSans.ttf", "broken.ttf", ".._notes.txt", "_CON.txt",
                                            "a_b_c_.txt", "same.txt", "SAME (2).txt"};
    for (size_t index = 0; index < names.size(); ++index) {
        SCOPED_TRACE(names[index]);
        const std::string copy = reference + "-" + std::to_string(index + 1);
        // mkvextract numbers attachments from one, hence index + 1. The single quotes keep spaces
        // in the paths from splitting the shell's arguments.
        const std::string command = "mkvextract -q attachments '" + path + "' " + std::to_string(index + 1) + ":'" + copy + "'";
        // Asserted because without the reference copy there is nothing to compare; a machine
        // without mkvextract fails here, with the command shown.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string written = directory + "/attachments/" + names[index];
        // The tabs on both sides make the whole path match as one field, so a longer path that
        // merely begins the same does not count.
        EXPECT_NE(run.Stdout.find("attachment\t" + written + "\t"), std::string::npos) << run.Stdout;
        EXPECT_EQ(ReadBytes(written), ReadBytes(copy));
        // Both copies are deleted once compared, so that a later run cannot pass on files left
        // over from this one.
        std::remove(copy.c_str());
        std::remove(written.c_str());
    }
}

// ITU-T H.273's codes of ffprobe's names, for the names the test files carry.
uint32_t CodeOf(const std::map<std::string, uint32_t>& codes, const Json& stream, const char* key) {
    // A key that ffprobe left out reads as an empty name, which is in none of the tables passed
    // in, so it is reported just like an unknown name.
    const std::string name = stream.value(key, "");
    const auto found = codes.find(name);
    EXPECT_NE(found, codes.end()) << key << " " << name;
    return found != codes.end() ? found->second : 0;
}

// Accepts a JSON number or a string holding a fraction: "34000/50000" gives 0.68. The denominator
// starts at 1, so a string without a slash is read as a whole value.
double Rational(const Json& value) {
    if (value.is_number()) return value.get<double>();
    double numerator = 0, denominator = 1;
    std::sscanf(value.get<std::string>().c_str(), "%lf/%lf", &numerator, &denominator);
    return numerator / denominator;
}

// ffprobe's saved output is the reference for each file. It is checked twice against the tool: by
// numeric codes in the track's picture description, then by symbolic names in the pin's media
// type.
TEST(RendererFactsTest, ColourAndHdrAsFfprobeReadsThem) {
    for (const char* name : {"picture_hdr10.mkv", "picture_hdr10_mkvmerge.mkv", "picture_colour_bt709.mkv"}) {
        SCOPED_TRACE(name);
        // Drops the four characters of ".mkv", so "picture_hdr10.mkv" leads to
        // "picture_hdr10.packets.json".
        const std::string base = std::string(name).substr(0, std::string(name).size() - 4);
        const Json stream = ReadJsonFile(kMediaDirectory + "/" + base + ".packets.json")["streams"][0];
        const Json info = InfoJson(name);
        const Json& picture = info["tracks"][0]["picture"];
        const Json& colour = picture["colour"];
        EXPECT_EQ(colour["matrix_coefficients"]["code"], CodeOf({{"bt709", 1}, {"bt2020nc", 9}}, stream, "color_space"));
        EXPECT_EQ(colour["transfer_characteristics"]["code"],
                  CodeOf({{"bt709", 1}, {"smpte2084", 16}}, stream, "color_transfer"));
        EXPECT_EQ(colour["primaries"]["code"], CodeOf({{"bt709", 1}, {"bt2020", 9}}, stream, "color_primaries"));
        EXPECT_EQ(colour["range"]["code"], CodeOf({{"tv", 1}, {"pc", 2}}, stream, "color_range"));
        // A stream without side data gives an empty array and skips the loop. Types not named
        // below are passed over, so new kinds of side data in the reference do no harm.
        for (const Json& side : stream.value("side_data_list", Json::array())) {
            const std::string type = side["side_data_type"];
            if (type == "Content light level metadata") {
                EXPECT_EQ(picture["hdr"]["max_cll"], side["max_content"]);
                EXPECT_EQ(picture["hdr"]["max_fall"], side["max_average"]);
            } else if (type == "Mastering display metadata") {
                const Json& mastering = picture["hdr"]["mastering"];
                // The values pass through fractions on one side and decimals on the other, so they
                // are compared within a tolerance, not exactly.
                for (const char* key : {"red_x", "red_y", "green_x", "green_y", "blue_x", "blue_y"})
                    EXPECT_NEAR(mastering[key].get<double>(), Rational(side[key]), 1e-6) << key;
                EXPECT_NEAR(mastering["white_x"].get<double>(), Rational(side["white_point_x"]), 1e-6);
                EXPECT_NEAR(mastering["white_y"].get<double>(), Rational(side["white_point_y"]), 1e-6);
                // Peak luminance is a far larger number than the chromaticities, which lie below
                // 1, so its tolerance is wider.
                EXPECT_NEAR(mastering["luminance_max"].get<double>(), Rational(side["max_luminance"]), 1e-3);
                EXPECT_NEAR(mastering["luminance_min"].get<double>(), Rational(side["min_luminance"]), 1e-6);
            } else if (type == "Stereo 3D") {
                EXPECT_EQ(side["type"], "side by side");
                EXPECT_EQ(picture["stereo_mode"]["code"], 1);  // side by side, left eye first
            } else if (type == "Spherical Mapping") {
                EXPECT_EQ(side["projection"], "equirectangular");
                EXPECT_EQ(picture["projection"]["type"]["code"], 1);
                EXPECT_DOUBLE_EQ(picture["projection"]["pose_yaw"].get<double>(), side["yaw"].get<double>());
                EXPECT_DOUBLE_EQ(picture["projection"]["pose_pitch"].get<double>(), side["pitch"].get<double>());
                // ffprobe shows the roll in whole degrees.
                EXPECT_NEAR(picture["projection"]["pose_roll"].get<double>(), side["roll"].get<double>(), 1.0);
            }
        }
        // The media type says the same by Media Foundation's names.
        const Json control = info["pins"][0]["media_types"][0]["format"]["control"];
        // Taken from ffprobe's answer, not the tool's, so a wrong transfer function in the tool
        // cannot select the expectations that match it.
        const bool hdr = stream["color_transfer"] == "smpte2084";
        for (const char* expected : {"AMCONTROL_USED", "AMCONTROL_COLORINFO_PRESENT", "MFNominalRange_16_235",
                                     hdr ? "MFVideoTransferMatrix_BT2020_10" : "MFVideoTransferMatrix_BT709",
                                     hdr ? "MFVideoPrimaries_BT2020" : "MFVideoPrimaries_BT709",
                                     hdr ? "MFVideoTransFunc_2084" : "MFVideoTransFunc_709"}) {
            // Looks for membership only: the order of the flags does not matter and additional
            // ones are allowed.
            EXPECT_NE(std::find(control.begin(), control.end(), expected), control.end()) << expected << " in " << control.dump();
        }
    }
}

TEST(RendererFactsTest, CropAndFieldOrderReachTheMediaType) {
    const Json cropped = InfoJson("picture_cropped_tff.mkv");
    const Json& format = cropped["pins"][0]["media_types"][0]["format"];
    // The rectangle is left, top, right, bottom. With a 160 by 120 picture and the crop checked
    // below, right is 160 - 16 = 144 and bottom is 120 - 10 = 110.
    EXPECT_EQ(format["source_rect"], Json({8, 4, 144, 110}));
    EXPECT_EQ(format["target_rect"], Json({8, 4, 144, 110}));
    // The ratio stays that of the full picture, not the 136 by 106 that remain after cropping.
    EXPECT_EQ(format["aspect_ratio"], "160:120");  // mkvmerge stores the display size
    // A flat list of strings becomes a JSON array, so the order of the flags counts here, unlike
    // in the colour test.
    EXPECT_EQ(format["interlace"], Json({"AMINTERLACE_IsInterlaced", "AMINTERLACE_Field1First",
                                         "AMINTERLACE_FieldPatBothRegular", "AMINTERLACE_DisplayModeBobOrWeave"}));
    // Here each inner pair starts with a string, so the library builds an object, not an array.
    // Objects compare without regard to the order written, but an extra key would fail.
    EXPECT_EQ(cropped["tracks"][0]["picture"]["crop"], Json({{"top", 4}, {"bottom", 10}, {"left", 8}, {"right", 16}}));
    const Json bottomFirst = InfoJson("picture_bff.mkv");
    // The same flags as for the top-first file except AMINTERLACE_Field1First; its absence is all
    // that marks the bottom field as first.
    EXPECT_EQ(bottomFirst["pins"][0]["media_types"][0]["format"]["interlace"],
              Json({"AMINTERLACE_IsInterlaced", "AMINTERLACE_FieldPatBothRegular", "AMINTERLACE_DisplayModeBobOrWeave"}));
    // An untagged file shows none of it.
    const Json plain = InfoJson("avc_aac_two_of_each.mkv");
    // The keys themselves must be absent, so a reader of the JSON can tell untagged from tagged
    // with zeros. The interlace flags are different: they are still present, as 0.
    EXPECT_FALSE(plain["tracks"][0].contains("picture"));
    EXPECT_FALSE(plain["pins"][0]["media_types"][0]["format"].contains("control"));
    EXPECT_EQ(plain["pins"][0]["media_types"][0]["format"]["interlace_flags"], 0);
}

}  // namespace
}  // namespace QuorTest
