// The comment index and field table, checked against libtiff's own EXIF and
// GPS field definitions.
#include <tiffio.h>

#include <cstring>

#include <gtest/gtest.h>

#include "comment/comment_fields.h"
#include "support/test_support.h"

namespace {

TEST(CommentFields, TableLayoutForTheSaveSide) {
    EXPECT_EQ(kCommentFieldTable.pairs[20][0], TYPE_ASCII) << "the pair that belongs to no index";
    EXPECT_EQ(kCommentFieldTable.pairs[20][1], -1);
    EXPECT_EQ(std::memcmp(kCommentFieldTable.exifVersion, "0110", 4), 0);
    for (uint32_t i = 21; i <= 40; ++i) EXPECT_EQ(commentFieldType(i), kCommentFieldTable.pairs[i - 21][0]);
    for (uint32_t i = 41; i <= 67; ++i) EXPECT_EQ(commentFieldBytes(i), kCommentFieldTable.pairs[i - 20][1]);
    EXPECT_EQ(commentFieldType(5), TYPE_ASCII);
    EXPECT_EQ(commentFieldBytes(5), -1);
    EXPECT_EQ(commentFieldType(15), 0);
}

// Each kind fits its field type, and a fixed length is a whole number of values.
TEST(CommentFields, KindsTypesAndLengthsAgree) {
    for (uint32_t i = 21; i <= 67; ++i) {
        SCOPED_TRACE(commentName(i));
        const int32_t type = commentFieldType(i);
        const int32_t bytes = commentFieldBytes(i);
        switch (commentKind(i)) {
            case CommentKind::Bytes:
                EXPECT_TRUE(type == TYPE_BYTE || type == TYPE_ASCII || type == TYPE_UNDEFINED);
                break;
            case CommentKind::Rationals:
                EXPECT_TRUE(type == TYPE_RATIONAL || type == TYPE_SRATIONAL);
                EXPECT_TRUE(bytes == 8 || bytes == 24);
                break;
            case CommentKind::Short:
                EXPECT_EQ(type, TYPE_SHORT);
                EXPECT_EQ(bytes, 2);
                break;
            case CommentKind::None: ADD_FAILURE(); break;
        }
    }
}

// libtiff's definitions of the same fields: the types agree, and so do the
// fixed counts of the numeric fields.
TEST(CommentFields, AgreeWithLibtiffDefinitions) {
    vxtest::TempDir dir;
    TIFF* tif = TIFFOpen(dir.file("fields.tif").c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // The page's texts are ASCII tags of an ordinary directory.
    for (uint32_t i = 0; i <= 9; ++i) {
        SCOPED_TRACE(commentName(i));
        const TIFFField* f = TIFFFieldWithTag(tif, commentTag(i));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(TIFFFieldDataType(f), TIFF_ASCII);
    }
    for (bool exif : {true, false}) {
        ASSERT_EQ(exif ? TIFFCreateEXIFDirectory(tif) : TIFFCreateGPSDirectory(tif), 0);
        const uint32_t first = exif ? 21 : 41, last = exif ? 40 : 67;
        for (uint32_t i = first; i <= last; ++i) {
            SCOPED_TRACE(commentName(i));
            const TIFFField* f = TIFFFieldWithTag(tif, commentTag(i));
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(int32_t(TIFFFieldDataType(f)), commentFieldType(i));
            const int count = TIFFFieldReadCount(f);
            const int32_t bytes = commentFieldBytes(i);
            if (commentFieldType(i) != TYPE_ASCII && bytes > 0 && count > 0) {
                EXPECT_EQ(int32_t(count * fieldTypeSize(uint32_t(commentFieldType(i)))), bytes);
            }
        }
    }
    TIFFClose(tif);
}

}  // namespace
