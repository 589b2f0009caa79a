// The host's one pass over a file's directories that tells convert which
// text comments to ask fltComment about: wherever it calls a comment absent,
// the module must answer 0 too, on whole chains and on damaged ones alike.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comment_presence.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"
#include "support/tiff_layout.h"
#include "vxtiff/vxtiff.h"

namespace {

constexpr int32_t kPages = 4;
constexpr int32_t kAsked = kPages + 2;  // pages past the chain's end too

// Four grey pages, the first three with text comments of their own: a walk
// that stops early answers with an earlier page's comments.
std::vector<vxtest::TiffPage> commentedPages() {
    std::vector<vxtest::TiffPage> pages(kPages);
    for (size_t i = 0; i < pages.size(); ++i) {
        pages[i].width = 4;
        pages[i].height = 2;
        pages[i].data.assign(8, uint8_t(40 * i));
    }
    pages[0].texts = {{315, "Ann"}};
    pages[1].texts = {{305, "maker"}, {285, "second"}};
    pages[2].texts = {{270, "third"}};
    return pages;
}

// Where page's link to the next directory lies.
uint32_t linkAt(const vxtest::Layout& layout, size_t page) {
    const vxtest::LayoutIfd& ifd = layout.pages[page];
    return ifd.offset + 2 + 12 * uint32_t(ifd.entries.size());
}

void put32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

int32_t commentLength(const std::string& path, int32_t page, uint32_t index) {
    CommentRequest request{};
    request.fileName = path.c_str();
    request.commentIndex = index;
    request.pageNumber = page;
    request.format = FMT_TIF;
    return fltComment(&request);
}

struct Damage {
    const char* name;
    std::function<void(const vxtest::Layout&, std::vector<uint8_t>&)> apply;
};

TEST(CommentPresence, AbsentOnlyWhereTheModuleFindsNothing) {
    const Damage damages[] = {
        {"whole", [](const vxtest::Layout&, std::vector<uint8_t>&) {}},
        // The comment query ends its chain at a link of 8; other walks go on.
        {"link of 8", [](const vxtest::Layout& l, std::vector<uint8_t>& b) { put32(b, linkAt(l, 1), 8); }},
        {"link of 9", [](const vxtest::Layout& l, std::vector<uint8_t>& b) { put32(b, linkAt(l, 1), 9); }},
        {"loop back to page 1",
         [](const vxtest::Layout& l, std::vector<uint8_t>& b) { put32(b, linkAt(l, 2), l.pages[0].offset); }},
        {"link past the end",
         [](const vxtest::Layout& l, std::vector<uint8_t>& b) { put32(b, linkAt(l, 1), uint32_t(b.size()) + 100); }},
        {"negative entry count",
         [](const vxtest::Layout& l, std::vector<uint8_t>& b) { b[l.pages[2].offset + 1] = 0x80; }},
        {"last directory cut",
         [](const vxtest::Layout& l, std::vector<uint8_t>& b) { b.resize(l.pages[3].offset + 2 + 12 * 3); }},
        {"link cut", [](const vxtest::Layout& l, std::vector<uint8_t>& b) { b.resize(linkAt(l, 3) + 2); }},
    };
    vxtest::TempDir dir;
    const std::string whole = dir.file("whole.tif");
    ASSERT_TRUE(vxtest::writeTiff(whole, commentedPages()));
    const vxtest::Layout layout = vxtest::readLayout(whole);
    ASSERT_TRUE(layout.ok);
    ASSERT_EQ(layout.pages.size(), size_t(kPages));
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::vector<uint8_t> bytes = layout.bytes;
        damage.apply(layout, bytes);
        const std::string path = dir.file(std::string(damage.name) + ".tif");
        vxtest::writeFile(path, bytes);
        const std::vector<vxhost::PageCommentFacts> facts = vxhost::pageCommentFactsOf(path, kAsked);
        ASSERT_EQ(facts.size(), size_t(kAsked));
        // Page 1 is reached the same way by every walk.
        EXPECT_TRUE(facts[0].known);
        for (int32_t page = 1; page <= kAsked; ++page)
            for (uint32_t index = 0; index <= 9; ++index) {
                const int32_t length = commentLength(path, page, index);
                if (!facts[size_t(page) - 1].mayHold(index)) {
                    EXPECT_EQ(length, 0) << "page " << page << ", comment " << index;
                }
            }
    }
}

TEST(CommentPresence, NamesTheCommentsOfEachPageOfAWholeChain) {
    vxtest::TempDir dir;
    for (const bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        const std::string path = dir.file(motorola ? "mm.tif" : "ii.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, commentedPages(), motorola));
        const std::vector<vxhost::PageCommentFacts> facts = vxhost::pageCommentFactsOf(path, kPages);
        ASSERT_EQ(facts.size(), size_t(kPages));
        const uint16_t expected[kPages] = {1u << 0, (1u << 9) | (1u << 8), 1u << 3, 0};
        for (int32_t page = 0; page < kPages; ++page) {
            EXPECT_TRUE(facts[size_t(page)].known) << "page " << page + 1;
            EXPECT_EQ(facts[size_t(page)].present, expected[page]) << "page " << page + 1;
            EXPECT_EQ(facts[size_t(page)].motorola, motorola);
            EXPECT_EQ(facts[size_t(page)].fileSize, int64_t(vxtest::readFile(path).size()));
        }
    }
}

}  // namespace
