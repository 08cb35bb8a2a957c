// DllInstall's option strings: what each asks for, and the malformed ones,
// which must change nothing (Parse leaves the options as they were).
#include "InstallOptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(InstallOptionsTest, ReadsEachOptionAndRefusesAnythingElse) {
    // The columns after Parses mean something only when it is true, and Merit only when HasMerit
    // is true as well. Names and spaces are read loosely, so " Types , WEBM , Merit = Preferred "
    // is accepted. Numbers are strict: they need the 0x prefix, and 0x123456789 is refused because
    // nine hex digits do not fit a DWORD.
    struct {
        const char* Text;  // ASCII, widened for the call
        bool Parses;
        bool HasMerit;
        DWORD Merit;
        bool FileTypes;
        bool WebM;
    } cases[] = {
        {nullptr, true, false, 0, false, false},
        {"", true, false, 0, false, false},
        {"  ", true, false, 0, false, false},
        {"merit=do-not-use", true, true, 0x00200000, false, false},
        {"merit=unlikely", true, true, 0x00400000, false, false},
        {"merit=normal", true, true, 0x00600000, false, false},
        {"merit=preferred", true, true, 0x00800000, false, false},
        {"merit=0x00800001", true, true, 0x00800001, false, false},
        {"merit=0xFFFFFFFF", true, true, 0xFFFFFFFF, false, false},
        {"merit=0x1", true, true, 1, false, false},
        {"merit=normal,types,webm", true, true, 0x00600000, true, true},
        {" Types , WEBM , Merit = Preferred ", true, true, 0x00800000, true, true},
        {"webm", true, false, 0, false, true},
        {"types", true, false, 0, true, false},
        // Malformed.
        {"types,", false, false, 0, false, false},
        {",types", false, false, 0, false, false},
        {"types,,webm", false, false, 0, false, false},
        {"types,types", false, false, 0, false, false},
        {"merit=normal,merit=normal", false, false, 0, false, false},
        {"merit=", false, false, 0, false, false},
        {"merit", false, false, 0, false, false},
        {"merit=high", false, false, 0, false, false},
        {"merit=600000", false, false, 0, false, false},
        {"merit=0x", false, false, 0, false, false},
        {"merit=0x123456789", false, false, 0, false, false},
        {"merit=0x0060000g", false, false, 0, false, false},
        {"merit=-1", false, false, 0, false, false},
        {"type", false, false, 0, false, false},
        {"types;webm", false, false, 0, false, false},
        {"types=1", false, false, 0, false, false},
    };
    for (const auto& each : cases) {
        // Every field starts out set, which tests both outcomes. A string that parses must clear
        // what it does not name, so "webm" has to turn FileTypes and HasMerit off. A string that
        // is refused must leave all four values standing, including a merit that no row uses.
        InstallOptions options;
        options.HasMerit = true;
        options.Merit = 0x12345678;
        options.FileTypes = true;
        options.WebM = true;
        const char* name = each.Text != nullptr ? each.Text : "(null)";
        std::basic_string<WCHAR> wide;
        // Copies character by character, which widens correctly because the texts are ASCII. A
        // null text is skipped here, since strlen cannot take it, and is passed on as null below.
        if (each.Text != nullptr) wide.assign(each.Text, each.Text + std::strlen(each.Text));
        const bool parsed = InstallOptions::Parse(each.Text != nullptr ? wide.c_str() : nullptr, &options);
        ASSERT_EQ(parsed, each.Parses) << name;
        if (!each.Parses) {
            // Untouched.
            EXPECT_TRUE(options.HasMerit && options.Merit == 0x12345678 && options.FileTypes && options.WebM) << name;
            continue;
        }
        EXPECT_EQ(options.HasMerit, each.HasMerit) << name;
        // Without a merit option the value left in Merit is not part of what is tested.
        if (each.HasMerit) {
            EXPECT_EQ(options.Merit, each.Merit) << name;
        }
        EXPECT_EQ(options.FileTypes, each.FileTypes) << name;
        EXPECT_EQ(options.WebM, each.WebM) << name;
    }
    // The text is valid, so only the missing output can make this fail.
    EXPECT_FALSE(InstallOptions::Parse(QUOR_WIDE("types"), nullptr));
}

}  // namespace
