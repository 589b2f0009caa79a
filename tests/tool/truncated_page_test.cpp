// A page whose strip or tile data runs past the end of its file: info marks
// it, convert refuses it unless --partial is given, and then warns.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_file.h"
#include "support/test_support.h"
#include "support/tiff_bytes.h"
#include "support/tiff_fixture.h"
#include "tool_runner.h"

namespace {

using tooltest::Json;
using tooltest::runTool;
using tooltest::ToolRun;


constexpr uint32_t kSide = 32, kChunk = 16;  // 8-bit grey; 4 tiles, or 4 strips of 8 rows

uint8_t pixel(uint32_t x, uint32_t y) { return uint8_t(x * 5 + y * 3); }

struct Layout {
    bool tiles;
    bool shortTables;  // offsets and byte counts as SHORT
};

// A little-endian file with its directory first and the pixel data last,
// the way a file cut short loses its data rather than its directory.
std::vector<uint8_t> pageFile(const Layout& layout) {
    std::vector<std::vector<uint8_t>> chunks(4);
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t i = 0; i < (layout.tiles ? kChunk * kChunk : kSide * 8); ++i) {
            const uint32_t x = layout.tiles ? (c % 2) * kChunk + i % kChunk : i % kSide;
            const uint32_t y = layout.tiles ? (c / 2) * kChunk + i / kChunk : c * 8 + i / kSide;
            chunks[c].push_back(pixel(x, y));
        }
    }
    struct Entry {
        uint16_t tag, type;
        std::vector<uint32_t> values;
    };
    const uint16_t tableType = layout.shortTables ? 3 : 4;
    std::vector<Entry> entries;
    for (const Entry& e : {Entry{256, 4, {kSide}}, Entry{257, 4, {kSide}}, Entry{258, 3, {8}}, Entry{259, 3, {1}},
                           Entry{262, 3, {1}}})
        entries.push_back(e);
    size_t offsetsAt = 0, countsAt = 0;
    if (layout.tiles) {
        entries.push_back({322, 3, {kChunk}});
        entries.push_back({323, 3, {kChunk}});
        offsetsAt = entries.size();
        entries.push_back({324, tableType, {}});
        countsAt = entries.size();
        entries.push_back({325, tableType, {}});
    } else {
        offsetsAt = entries.size();
        entries.push_back({273, tableType, {}});
        entries.push_back({278, 3, {8}});
        countsAt = entries.size();
        entries.push_back({279, tableType, {}});
    }
    Entry* offsets = &entries[offsetsAt];
    Entry* counts = &entries[countsAt];
    const uint32_t tableAt = 8 + 2 + uint32_t(entries.size()) * 12 + 4;
    const uint32_t tableBytes = layout.shortTables ? 8 : 16;
    uint32_t at = tableAt + 2 * tableBytes;
    for (uint32_t c = 0; c < 4; ++c) {
        offsets->values.push_back(at);
        counts->values.push_back(uint32_t(chunks[c].size()));
        at += uint32_t(chunks[c].size());
    }
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&f](uint32_t v) { f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&f](uint32_t v) { f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    auto putValue = [&](uint16_t type, uint32_t v) { type == 3 ? put16(v) : put32(v); };
    put16(uint32_t(entries.size()));
    for (const Entry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(uint32_t(e.values.size()));
        if (e.values.size() == 1) {  // in the entry
            putValue(e.type, e.values[0]);
            if (e.type == 3) put16(0);
        } else {
            put32(&e == offsets ? tableAt : tableAt + tableBytes);
        }
    }
    put32(0);
    for (const Entry* table : {offsets, counts})
        for (uint32_t v : table->values) putValue(tableType, v);
    for (const std::vector<uint8_t>& chunk : chunks) f.insert(f.end(), chunk.begin(), chunk.end());
    return f;
}

TEST(TruncatedPages, InfoMarksThemAndConvertNeedsPartial) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    struct Case {
        const char* name;
        Layout layout;
        size_t cut;  // bytes taken off the end
    } cases[] = {
        {"whole strips", {false, false}, 0},
        {"whole tiles", {true, true}, 0},
        {"last strip cut", {false, false}, 10},
        {"last strip cut, SHORT tables", {false, true}, 1},
        {"every strip gone", {false, false}, 4 * kSide * 8},
        {"last two tiles cut", {true, false}, kChunk * kChunk + 5},
        {"last tile cut, SHORT tables", {true, true}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = pageFile(c.layout);
        const size_t whole = bytes.size();
        bytes.resize(whole - c.cut);
        const std::string in = dir.file("page.tif"), png = dir.file("page.png"), tif = dir.file("again.tif");
        vxtest::writeFile(in, bytes);
        std::remove(png.c_str());
        std::remove(tif.c_str());
        const bool truncated = c.cut > 0;

        ToolRun run = runTool({"info", in, "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Json pages;
        ASSERT_TRUE(tooltest::parseJson(run.out, pages)) << run.out;
        ASSERT_EQ(pages.items.size(), 1u);
        const Json& page = pages.items[0];
        EXPECT_EQ(page.members.at("truncated").kind, Json::Bool);
        EXPECT_EQ(page.members.at("truncated").number, truncated ? 1 : 0);
        if (truncated) {
            EXPECT_EQ(page.members.at("dataEnd").number, double(whole));
            EXPECT_EQ(page.members.at("fileSize").number, double(bytes.size()));
        } else {
            EXPECT_EQ(page.members.count("dataEnd"), 0u);
        }
        run = runTool({"info", in});
        EXPECT_EQ(run.out.find("truncated") != std::string::npos, truncated) << run.out;

        // Without --partial a cut page is refused and nothing is written.
        for (const std::string& out : {png, tif}) {
            run = runTool({"convert", in, out});
            if (!truncated) {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_EQ(run.err, "");
                continue;
            }
            EXPECT_EQ(run.exitCode, 1) << out;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
            EXPECT_NE(run.err.find("page.tif: page 1 is truncated"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(std::to_string(whole)), std::string::npos) << run.err;
            EXPECT_TRUE(vxtest::readFile(out).empty()) << out << " was written";

            run = runTool({"convert", in, out, "--partial"});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
            EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
        }
        // What is there is converted: the first row is whole in every case
        // but the one that lost every strip.
        vxhost::Picture picture;
        std::string error;
        ASSERT_TRUE(vxhost::readPictureFile(png, picture, error)) << error;
        picture = vxhost::convertKind(picture, vxhost::PixelKind::Grey);
        ASSERT_EQ(picture.width, int32_t(kSide));
        if (c.cut < 4 * kSide * 8) {
            for (uint32_t x = 0; x < kSide; ++x) EXPECT_EQ(picture.pixels[x], pixel(x, 0)) << "x " << x;
        }
    }
}

// A page whose strip lies wholly past the end of its file, with no byte
// count or a count of 0 to say how long it is: there is nothing to show, and
// it is refused like a cut page rather than converted into blank rows.
TEST(TruncatedPages, StripsPastTheEndWithoutCountsNeedPartial) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    struct Case {
        const char* name;
        bool countTag;
    } cases[] = {{"no StripByteCounts", false}, {"StripByteCounts 0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 4,096 x 4,096 RGB (48 MiB of pixels) in a file of about 150 bytes.
        std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
        auto put16 = [&f](uint32_t v) { f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8)}); };
        auto put32 = [&f](uint32_t v) { f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
        const uint16_t count = c.countTag ? 9 : 8;
        const uint32_t bitsAt = 8 + 2 + count * 12u + 4;
        const uint32_t stripAt = 1u << 20;  // far past the end
        put16(count);
        auto entry = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) {
            put16(tag), put16(type), put32(n), type == 3 && n == 1 ? (put16(value), put16(0)) : put32(value);
        };
        entry(256, 3, 1, 4096);
        entry(257, 3, 1, 4096);
        entry(258, 3, 3, bitsAt);
        entry(259, 3, 1, 1);
        entry(262, 3, 1, 2);
        entry(273, 4, 1, stripAt);
        entry(277, 3, 1, 3);
        entry(278, 3, 1, 4096);
        if (c.countTag) entry(279, 4, 1, 0);
        put32(0);
        put16(8), put16(8), put16(8);
        const std::string in = dir.file("page.tif"), out = dir.file("page.pam");
        vxtest::writeFile(in, f);
        std::remove(out.c_str());

        ToolRun run = runTool({"convert", in, out});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find("page.tif: page 1 is truncated"), std::string::npos) << run.err;
        // Uncompressed: the data should end where the strip's rows do.
        EXPECT_NE(run.err.find("should end at byte " + std::to_string(stripAt + 4096u * 4096u * 3u)),
                  std::string::npos) << run.err;
        EXPECT_TRUE(vxtest::readFile(out).empty()) << "written";
        run = runTool({"info", in, "--json"});
        EXPECT_NE(run.out.find("\"truncated\": true"), std::string::npos) << run.out;

        run = runTool({"convert", in, out, "--partial"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
        std::remove(out.c_str());
    }
}

// An uncompressed page whose strip (or tile) byte count is smaller than its
// rows need has data the file does not say it holds: refused like a cut page
// unless --partial is given. The module reads such a strip's rows on from its
// offset, so here, where the rest of the rows follow in the file, the partial
// page comes out whole.
TEST(TruncatedPages, UncompressedCountsShortOfTheirRows) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    struct Case {
        const char* name;
        uint32_t width, height, samples, bits;
        bool planar;
        uint32_t rowsPerStrip, tileSide;  // tiles when tileSide is set
        std::vector<uint32_t> needs, counts;
        const char* reason;  // "" when the page is whole
    } cases[] = {
        {"last strip holds its fewer rows", 4, 5, 1, 8, false, 2, 0, {8, 8, 4}, {8, 8, 4}, ""},
        {"middle strip one byte short", 4, 5, 1, 8, false, 2, 0, {8, 8, 4}, {8, 7, 4}, "holds 7 of the 8 bytes"},
        {"last strip short of its rows", 4, 5, 1, 8, false, 2, 0, {8, 8, 4}, {8, 8, 3}, "holds 3 of the 4 bytes"},
        {"1-bit rows round up to bytes", 9, 3, 1, 1, false, 2, 0, {4, 2}, {3, 2}, "holds 3 of the 4 bytes"},
        // A page of one strip is read as far as the file holds its rows.
        {"one strip, its count short but its rows in the file", 4, 2, 1, 8, false, 2, 0, {8}, {7}, ""},
        {"planar, a plane's last strip", 4, 3, 3, 8, true, 2, 0, {8, 4, 8, 4, 8, 4}, {8, 4, 8, 4, 8, 3},
         "holds 3 of the 4 bytes"},
        {"bottom tiles hold the rows inside the page", 20, 20, 1, 8, false, 0, 16, {256, 256, 64, 64},
         {256, 256, 64, 64}, ""},
        {"a tile one byte short", 20, 20, 1, 8, false, 0, 16, {256, 256, 64, 64}, {256, 255, 64, 64},
         "holds 255 of the 256 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page with the given byte counts; its data is there in full.
        auto pageWith = [&c](const std::vector<uint32_t>& counts) {
            vxtest::TiffBytes t;
            std::vector<uint32_t> offsets;
            for (size_t i = 0; i < c.needs.size(); ++i) {
                std::vector<uint8_t> chunk(c.needs[i]);
                for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = uint8_t(i * 50 + k * 3);
                offsets.push_back(t.append(chunk));
            }
            std::vector<vxtest::TiffEntry> entries = {
                t.longs(256, {c.width}), t.longs(257, {c.height}),
                t.shorts(258, std::vector<uint32_t>(c.samples, c.bits)), t.shorts(259, {1}),
                t.shorts(262, {c.samples == 3 ? 2u : 1u}), t.shorts(277, {c.samples}),
                t.shorts(284, {c.planar ? 2u : 1u})};
            if (c.tileSide) {
                entries.insert(entries.end(), {t.shorts(322, {c.tileSide}), t.shorts(323, {c.tileSide}),
                                               t.longs(324, offsets), t.longs(325, counts)});
            } else {
                entries.insert(entries.end(), {t.longs(273, offsets), t.shorts(278, {c.rowsPerStrip}),
                                               t.longs(279, counts)});
            }
            std::sort(entries.begin(), entries.end(),
                      [](const vxtest::TiffEntry& a, const vxtest::TiffEntry& b) { return a.tag < b.tag; });
            t.setFirstIfd(t.addIfd(entries));
            return t.bytes;
        };
        const std::string in = dir.file("page.tif"), out = dir.file("page.pam");
        vxtest::writeFile(in, pageWith(c.counts));
        std::remove(out.c_str());
        const bool truncated = *c.reason != '\0';

        // libtiff, reading the file as tiffcp does, agrees on the strips.
        if (!c.tileSide) {
            vxtest::LibtiffDiagnostics quiet;
            TIFF* tif = TIFFOpen(in.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            std::vector<uint8_t> strip(size_t(TIFFStripSize(tif)));
            bool read = true;
            for (uint32_t i = 0; i < TIFFNumberOfStrips(tif); ++i)
                read = read && TIFFReadEncodedStrip(tif, i, strip.data(), tmsize_t(strip.size())) >= 0;
            TIFFClose(tif);
            EXPECT_EQ(read, !truncated) << "libtiff";
        }

        ToolRun run = runTool({"info", in, "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Json pages;
        ASSERT_TRUE(tooltest::parseJson(run.out, pages)) << run.out;
        ASSERT_EQ(pages.items.size(), 1u);
        EXPECT_EQ(pages.items[0].members.at("truncated").number, truncated ? 1 : 0) << run.out;
        EXPECT_EQ(pages.items[0].members.count("shortStrip"), truncated ? 1u : 0u) << run.out;

        // The same page with counts that cover its rows.
        vxtest::writeFile(dir.file("whole.tif"), pageWith(c.needs));
        run = runTool({"convert", dir.file("whole.tif"), dir.file("whole.pam")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> wholePicture = vxtest::readFile(dir.file("whole.pam"));

        run = runTool({"convert", in, out});
        if (!truncated) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(vxtest::readFile(out), wholePicture);
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find("page.tif: page 1 is truncated: its strip at byte"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_TRUE(vxtest::readFile(out).empty()) << "written";

        run = runTool({"convert", in, out, "--partial"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
        EXPECT_EQ(vxtest::readFile(out), wholePicture);
    }
}

}  // namespace
