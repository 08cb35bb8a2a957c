// CMediaType and the media-type helpers: deep copies of the format block and
// the reference on pUnk that every copy holds.
#include <gtest/gtest.h>

#include "CMediaType.h"
#include "CUnknown.h"

namespace QuorTest {
namespace {

// Counts the references the media type helpers take and give back.
class CountedUnknown : public CUnknown, public IUnknown {
public:
    // A CUnknown starts with a count of zero, so the constructor takes the test's own reference.
    // The final NonDelegatingRelease of the test gives it back and destroys the object.
    CountedUnknown() : CUnknown(NAME("Counted"), nullptr) { NonDelegatingAddRef(); }
    ~CountedUnknown() override = default;
    DECLARE_IUNKNOWN
    LONG References() {
        // The count can be read only as the result of a call, so this adds a reference and returns
        // what is left after dropping it again.
        NonDelegatingAddRef();
        return static_cast<LONG>(NonDelegatingRelease());
    }
};

const BYTE formatBytes[] = {1, 2, 3, 4, 5, 6, 7};

// Builds a fully specified type with major type, subtype, format type and a block of seven bytes.
// It is returned by value, so each test owns its own block.
CMediaType TypeWithFormat() {
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    type.SetFormatType(&FORMAT_MPEG2Video);
    EXPECT_TRUE(type.SetFormat(formatBytes, sizeof(formatBytes)));
    return type;
}

// Equality compares the contents of the blocks, while the pointer check shows that the memory is
// separate. Both are needed, because two types sharing one block would also compare equal.
TEST(MediaTypeTest, CopiesOwnTheirFormatBlock) {
    CMediaType original = TypeWithFormat();
    CMediaType copy(original);
    CMediaType assigned;
    assigned = original;
    for (const CMediaType* type : {&copy, &assigned}) {
        EXPECT_TRUE(*type == original);
        ASSERT_EQ(type->FormatLength(), sizeof(formatBytes));
        EXPECT_NE(type->Format(), original.Format());
    }
    // Writes through the original only. A shared block would change the copy's first byte from 1
    // to 99 as well.
    original.Format()[0] = 99;
    EXPECT_EQ(copy.Format()[0], 1);
    EXPECT_TRUE(copy != original);
    const CMediaType& itself = assigned;
    assigned = itself;  // self-assignment keeps the block
    EXPECT_EQ(assigned.FormatLength(), sizeof(formatBytes));
    EXPECT_EQ(assigned.Format()[6], 7);
}

TEST(MediaTypeTest, FormatBufferGrowsKeepingItsBytesAndResets) {
    CMediaType type = TypeWithFormat();
    // Growing from 7 to 10 bytes keeps bytes 0 to 6 and fills bytes 7 to 9 with zeros.
    BYTE* grown = type.ReallocFormatBuffer(10);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(type.FormatLength(), 10u);
    EXPECT_EQ(grown[6], 7);
    EXPECT_EQ(grown[9], 0);
    type.ResetFormatBuffer();
    EXPECT_EQ(type.Format(), nullptr);
    EXPECT_EQ(type.FormatLength(), 0u);
    // A null source with a length of 4 is refused, so there is nothing to copy from and the call
    // reports failure.
    EXPECT_FALSE(type.SetFormat(nullptr, 4));
}

// GUID_NULL in the partial type acts as a wildcard, and a field that is given must be equal. The
// table varies the major type and the subtype; the format block is checked after the loop.
TEST(MediaTypeTest, MatchesPartialIgnoresWhatThePartialLeavesOpen) {
    CMediaType full = TypeWithFormat();
    struct Case {
        const char* Name;
        GUID Major;
        GUID Sub;
        bool Matches;
    };
    const Case cases[] = {
        {"nothing specified", GUID_NULL, GUID_NULL, true},
        {"major only", MEDIATYPE_Video, GUID_NULL, true},
        {"wrong major", MEDIATYPE_Audio, GUID_NULL, false},
        {"both", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, true},
        {"wrong subtype", MEDIATYPE_Video, MEDIASUBTYPE_DOLBY_AC3, false},
    };
    for (const Case& test : cases) {
        CMediaType partial;
        partial.SetType(&test.Major);
        partial.SetSubtype(&test.Sub);
        EXPECT_EQ(full.MatchesPartial(&partial) != FALSE, test.Matches) << test.Name;
        // Holds for the row with both GUIDs too: these types have no format type, and that alone
        // leaves them partial.
        EXPECT_TRUE(partial.IsPartiallySpecified()) << test.Name;
    }
    CMediaType otherFormat = TypeWithFormat();
    // Changes one byte in the middle from 4 to 0, so the length and all the GUIDs still agree and
    // only the contents differ.
    otherFormat.Format()[3] = 0;
    EXPECT_FALSE(full.MatchesPartial(&otherFormat));  // a format type given: the block must match
    EXPECT_TRUE(full.MatchesPartial(&full));
    EXPECT_FALSE(full.IsPartiallySpecified());
}

// Follows the count through each way to copy and free a type. It stands at 2 between the steps,
// one for the test and one for the type, and at 3 while a copy exists.
TEST(MediaTypeTest, EveryCopyHoldsAReferenceOnPUnkAndFreeingGivesItBack) {
    auto* counted = new CountedUnknown;
    {
        CMediaType type = TypeWithFormat();
        // Assigning the field directly takes no reference, but the type's destructor will release
        // one, so it has to be added by hand on the next line.
        type.pUnk = static_cast<IUnknown*>(counted);
        counted->NonDelegatingAddRef();  // the type's own reference
        EXPECT_EQ(counted->References(), 2);

        AM_MEDIA_TYPE plain = {};
        ASSERT_EQ(CopyMediaType(&plain, &type), S_OK);
        EXPECT_EQ(counted->References(), 3);
        EXPECT_NE(plain.pbFormat, type.pbFormat);
        FreeMediaType(plain);
        EXPECT_EQ(counted->References(), 2);
        // FreeMediaType clears the pointers but leaves the structure itself, which lives on the
        // stack here.
        EXPECT_EQ(plain.pbFormat, nullptr);
        EXPECT_EQ(plain.pUnk, nullptr);

        AM_MEDIA_TYPE* created = CreateMediaType(&type);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(counted->References(), 3);
        EXPECT_EQ(created->cbFormat, sizeof(formatBytes));
        // Unlike FreeMediaType, this also frees the structure that CreateMediaType allocated, so
        // the pointer must not be used afterwards.
        DeleteMediaType(created);
        EXPECT_EQ(counted->References(), 2);

        CMediaType copy(type);
        EXPECT_EQ(counted->References(), 3);
        copy.InitMediaType();  // drops the block and the reference
        EXPECT_EQ(counted->References(), 2);
        EXPECT_EQ(copy.Format(), nullptr);
    }
    EXPECT_EQ(counted->References(), 1);  // the type's destructor gave its reference back
    counted->NonDelegatingRelease();
}

// A null source gives an allocated but empty type, which the caller still has to delete.
TEST(MediaTypeTest, CreateMediaTypeWithoutSourceIsEmpty) {
    AM_MEDIA_TYPE* created = CreateMediaType(nullptr);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->majortype, GUID_NULL);
    EXPECT_EQ(created->pbFormat, nullptr);
    EXPECT_EQ(created->pUnk, nullptr);
    DeleteMediaType(created);
    DeleteMediaType(nullptr);  // documented as harmless
}

}  // namespace
}  // namespace QuorTest
