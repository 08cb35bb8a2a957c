// The identifiers of the face being built against their documented values.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "SdkGuidTable.h"

namespace QuorTest {
namespace {

TEST(SdkGuidTableTest, EveryIdentifierHasItsDocumentedValue) {
    ASSERT_GT(SdkGuidCheckCount, 0u);
    for (size_t index = 0; index < SdkGuidCheckCount; ++index) {
        const SdkGuidCheck& check = SdkGuidChecks[index];
        EXPECT_EQ(FormatGuid(*check.Value), check.Documented) << check.Name;
    }
}

TEST(SdkGuidTableTest, NoTwoNamesShareAValueUnlessBothAreNull) {
    // A copied line with a forgotten edit gives two names one value.
    std::set<std::string> seen;
    for (size_t index = 0; index < SdkGuidCheckCount; ++index) {
        const SdkGuidCheck& check = SdkGuidChecks[index];
        if (*check.Value == GUID_NULL) {
            continue;  // GUID_NULL, CLSID_NULL and TIME_FORMAT_NONE are all zero by definition
        }
        if (check.AliasOf != nullptr) continue;  // checked below
        EXPECT_TRUE(seen.insert(check.Documented).second) << check.Name;
    }
}

TEST(SdkGuidTableTest, AnAliasHasTheValueOfTheEntryItNames) {
    int aliases = 0;
    for (size_t index = 0; index < SdkGuidCheckCount; ++index) {
        const SdkGuidCheck& alias = SdkGuidChecks[index];
        if (alias.AliasOf == nullptr) continue;
        ++aliases;
        const SdkGuidCheck* named = nullptr;
        for (size_t other = 0; other < SdkGuidCheckCount; ++other) {
            if (std::string(SdkGuidChecks[other].Name) == alias.AliasOf) named = &SdkGuidChecks[other];
        }
        ASSERT_NE(named, nullptr) << alias.Name;
        EXPECT_EQ(named->AliasOf, nullptr) << alias.Name << " names another alias";
        EXPECT_EQ(FormatGuid(*alias.Value), FormatGuid(*named->Value)) << alias.Name;
    }
    EXPECT_EQ(aliases, 2);  // the two SubFormat names of WAVEFORMATEXTENSIBLE
}

TEST(SdkGuidTableTest, FormatWritesEveryFieldInItsPlace) {
    const GUID guid = {0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    EXPECT_EQ(FormatGuid(guid), "01234567-89AB-CDEF-FEDC-BA9876543210");
}

}  // namespace
}  // namespace QuorTest
