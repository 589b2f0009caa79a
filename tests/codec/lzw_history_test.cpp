// The LZW decoder copies most strings from its history of decoded bytes and
// writes short ones from their table entries; these tests hold it to the
// plain rule (every string walked along its prefix chain) on valid streams,
// on streams whose strings outlive the history, and on damaged ones.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "codec_harness.h"
#include "frame/thread_state.h"
#include "support/test_support.h"

using namespace codectest;

namespace {

struct ChainDecoded {
    std::vector<uint8_t> bytes;
    bool overflow = false;  // a string longer than 4907 bytes: -77
};

// The prefix and suffix tables, which a strip leaves to the next one until
// a clear.
struct ChainTables {
    std::vector<int32_t> prefix = std::vector<int32_t>(9001, 0);
    std::vector<uint8_t> suffix = byteSuffixes();
    static std::vector<uint8_t> byteSuffixes() {
        std::vector<uint8_t> suffix(8192, 0);
        for (int32_t i = 0; i < 256; ++i) suffix[size_t(i)] = uint8_t(i);
        return suffix;
    }
};

// The rules with nothing but the prefix chain: codes from the whole stream,
// a code that needs bits past its end ends the strip like the end code, the
// first code of a table must be a byte, a code not yet defined is the
// previous string plus its first byte; zeros follow the end.
ChainDecoded decodeByChain(const std::vector<uint8_t>& stream, size_t wanted, ChainTables& tables) {
    ChainDecoded result;
    const bool old = stream.size() >= 2 && stream[0] == 0 && (stream[1] & 1);
    std::vector<int32_t>& prefix = tables.prefix;
    std::vector<uint8_t>& suffix = tables.suffix;
    int32_t width = 9, next = 258, threshold = old ? 511 : 510, previous = -1, first = -1;
    size_t bit = 0;
    auto readCode = [&]() -> int32_t {
        if (bit + size_t(width) > stream.size() * 8) return -1;
        uint32_t code = 0;
        for (int32_t i = 0; i < width; ++i, ++bit) {
            const uint32_t value = old ? (stream[bit / 8] >> (bit % 8)) & 1 : (stream[bit / 8] >> (7 - bit % 8)) & 1;
            code |= old ? value << i : value << (width - 1 - i);
        }
        return int32_t(code);
    };
    std::vector<uint8_t>& out = result.bytes;
    while (out.size() < wanted) {
        const int32_t code = readCode();
        if (code < 0 || code == 257) break;
        if (code == 256) {
            std::fill(prefix.begin(), prefix.end(), 0);
            width = 9;
            next = 258;
            threshold = old ? 511 : 510;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code >= 258) break;
            out.push_back(uint8_t(code));
            previous = first = code;
            continue;
        }
        std::vector<uint8_t> stack;
        int32_t k = code;
        if (code >= next) {
            stack.push_back(uint8_t(first));
            k = previous;
        }
        while (k >= 256) {
            if (stack.size() > 4905) {
                result.overflow = true;
                return result;
            }
            stack.push_back(suffix[size_t(k)]);
            k = prefix[size_t(k)];
        }
        stack.push_back(uint8_t(k));
        first = k;
        out.insert(out.end(), stack.rbegin(), stack.rend());
        if (next < 4096) {
            prefix[size_t(next)] = previous;
            suffix[size_t(next)] = uint8_t(first);
            ++next;
            if (next > threshold && width < 12) {
                ++width;
                threshold = (1 << width) - (old ? 1 : 2);
            }
        }
        previous = code;
    }
    if (out.size() > wanted) out.resize(wanted);
    out.resize(wanted, 0);
    return result;
}

// Decodes with requests of `row` bytes and checks against the chain rule;
// stripBytes, when given, sizes the history for a strip of that many bytes.
// An earlier strip, when given, is decoded first (earlierBytes of it) and
// leaves its tables to this one.
void expectChainResult(const std::vector<uint8_t>& stream, size_t total, int32_t row, int32_t bufferSize,
                       uint64_t stripBytes = 0, const std::vector<uint8_t>& earlier = {}, size_t earlierBytes = 0) {
    SCOPED_TRACE(::testing::Message() << "rows of " << row << ", window " << bufferSize << ", history for "
                                      << stripBytes);
    ChainTables tables;
    if (!earlier.empty()) decodeByChain(earlier, earlierBytes, tables);
    const ChainDecoded expected = decodeByChain(stream, total, tables);
    DecodeSetup setup;
    setup.bufferSize = bufferSize;
    setup.limitToStream = true;
    setup.stripBytes = stripBytes;
    setup.earlierStrip = earlier;
    setup.earlierBytes = earlierBytes;
    const std::vector<int32_t> requests = rowRequests(total, row);
    const DecodeRun run = decodeLzw(stream, requests, setup);
    if (expected.overflow) {
        EXPECT_EQ(run.result, -77);
        // The request that needs bytes past the overlong string fails, and
        // every request before it has its bytes.
        size_t reached = 0;
        for (size_t i = 0; i < requests.size() && reached + size_t(requests[i]) <= expected.bytes.size(); ++i)
            reached += size_t(requests[i]);
        ASSERT_EQ(run.bytes.size(), reached);
        EXPECT_TRUE(std::equal(run.bytes.begin(), run.bytes.end(), expected.bytes.begin()));
        return;
    }
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.bytes.size(), total);
    const auto mismatch = std::mismatch(run.bytes.begin(), run.bytes.end(), expected.bytes.begin());
    EXPECT_TRUE(mismatch.first == run.bytes.end())
        << "first difference at byte " << (mismatch.first - run.bytes.begin());
}

// Photograph-like grain: few values, so that strings straddle the 4 bytes
// an entry holds, with short runs of one of them (codes being defined, short
// and long) and snippets repeated from just before, three times over (long
// strings among the short ones, and entries made from them used again).
std::vector<uint8_t> photoGrain(size_t count, uint32_t seed) {
    constexpr uint8_t kValues = 8;
    const std::vector<uint8_t> random = noise(count, seed);
    std::vector<uint8_t> out;
    for (size_t i = 0; out.size() < count; ++i) {
        const uint8_t pick = random[i % count];
        if (i % 331 == 330) {
            out.insert(out.end(), 5 + pick % 19, uint8_t(96 + pick % kValues));
        } else if (i % 517 == 516) {
            const size_t from = out.size() - 40 + pick % 20;
            const std::vector<uint8_t> snippet(out.begin() + from, out.begin() + from + 6 + pick % 8);
            for (int copy = 0; copy < 3; ++copy) out.insert(out.end(), snippet.begin(), snippet.end());
        } else {
            out.push_back(uint8_t(96 + pick % kValues));
        }
    }
    out.resize(count);
    return out;
}

std::vector<uint8_t> flipBits(std::vector<uint8_t> stream, uint32_t seed, size_t every) {
    const std::vector<uint8_t> picks = noise(stream.size() / every + 1, seed);
    for (size_t i = 0; i * every < stream.size(); ++i) {
        const size_t at = i * every + picks[i] % every;
        if (at < stream.size()) stream[at] ^= uint8_t(1u << (picks[i] % 8));
    }
    return stream;
}

}  // namespace

class LzwHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(currentThreadState(), nullptr); }
};

// Our encoder's streams: short strings (noise), middling (text), strings of
// hundreds of bytes (constant runs), and repeats far apart.
TEST_F(LzwHistoryTest, EncodedStreamsMatchTheChainRule) {
    std::vector<uint8_t> repeats = textLike(30000, 9);
    const std::vector<uint8_t> copy = repeats;
    repeats.insert(repeats.end(), copy.begin(), copy.end());
    const std::vector<std::vector<uint8_t>> inputs = {noise(120000, 5), textLike(150000, 8), constantBytes(300000, 7),
                                                      repeats};
    for (const std::vector<uint8_t>& data : inputs) {
        const EncodeRun encoded = encodeLzw(splitRows(data, 1000));
        ASSERT_EQ(encoded.result, 1);
        for (int32_t row : {1, 9216, 1 << 20}) expectChainResult(encoded.stream, data.size(), row, 61440);
        expectChainResult(encoded.stream, data.size(), 333, 64);
    }
}

// Without clears the table fills and stays: its strings are used long after
// their bytes have left the history, in both code orders.
TEST_F(LzwHistoryTest, FullTablesOutliveTheHistory) {
    std::vector<uint8_t> data = textLike(40000, 12);
    const std::vector<uint8_t> more = textLike(400000, 12);
    data.insert(data.end(), more.begin(), more.end());
    for (bool oldVariant : {false, true}) {
        SCOPED_TRACE(oldVariant ? "old variant" : "TIFF order");
        const std::vector<uint8_t> stream = packCodes(referenceCodes(data, 0), oldVariant);
        expectChainResult(stream, data.size(), 4096, 61440);
        expectChainResult(stream, data.size() + 100, 77, 61440);  // past the end: zeros
    }
}

// Damaged streams (bit errors, undefined codes, chains through entries that
// are defined later, overlong strings) give what the chain rule gives.
TEST_F(LzwHistoryTest, DamagedStreamsMatchTheChainRule) {
    const EncodeRun text = encodeLzw(splitRows(textLike(80000, 4), 500));
    const EncodeRun runs = encodeLzw(splitRows(constantBytes(200000, 1), 500));
    ASSERT_EQ(text.result, 1);
    ASSERT_EQ(runs.result, 1);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<uint8_t>& clean = seed % 2 ? text.stream : runs.stream;
        expectChainResult(flipBits(clean, seed, 40 + seed * 37), 300000, seed % 3 ? 4000 : 17, 61440);
        std::vector<uint8_t> random = noise(2000 + seed * 50, seed);
        if (seed % 4 == 1) {
            random[0] = 0;  // the old variant
            random[1] |= 1;
        }
        expectChainResult(random, 200000, 1000, seed % 2 ? 61440 : 48);
    }
    // Codes far beyond the table: each is the previous string plus its first
    // byte, and the entries that follow chain through undefined slots.
    std::vector<int32_t> codes{256, 'a', 'b', 450, 451, 259, 480, 'c', 258, 260, 262, 500, 257};
    for (int i = 0; i < 2000; ++i) codes.insert(codes.end() - 1, 262 + i % 200);
    for (bool oldVariant : {false, true}) expectChainResult(packCodes(codes, oldVariant), 50000, 333, 61440);

    // A clear after a long table and then chains through slots the new table
    // has not reached: those slots read as cleared, not as the old table's.
    std::vector<int32_t> twoTables{256, 'a'};
    for (int i = 0; i < 900; ++i) twoTables.push_back(i % 2 ? 258 + i / 2 : 'a' + i % 7);
    twoTables.insert(twoTables.end(), {256, 'x', 'y', 700, 701, 262, 650, 263, 264, 257});
    for (bool oldVariant : {false, true}) expectChainResult(packCodes(twoTables, oldVariant), 20000, 100, 61440);

    // Tails after a table of text, so that the clear comes past a quarter
    // of the default history (the next table then starts at its front) and
    // within the first quarter of one sized for the strip: a prefix chain
    // that loops (entry 259 gets prefix 300, entry 300 prefix 259), where
    // the history decodes ahead of the requests and the one that reaches
    // the loop fails, not earlier ones (one that ends right where it
    // begins has its bytes); an end, or the input's end, right
    // after the clear; two clears and a table that begins with codes not
    // yet defined; a table code as the first code after the clear.
    std::vector<int32_t> loop{256, 'a', 300, 301};  // 258 and 259
    for (int32_t code = 260; code < 299; ++code) loop.push_back('a');
    loop.insert(loop.end(), {259, 'a', 259, 257});  // 299, then 300 with prefix 259
    struct Tail {
        std::vector<int32_t> codes;
        bool overflows;
    };
    const std::vector<Tail> tails{{loop, true},
                                  {{256, 257}, false},
                                  {{256}, false},
                                  {{256, 256, 'b', 258, 260, 259, 262, 257}, false},
                                  {{256, 300, 'a', 257}, false}};
    std::vector<int32_t> firstTable = referenceCodes(textLike(20000, 3), 0);
    firstTable.pop_back();  // its end code
    for (const Tail& tail : tails) {
        std::vector<int32_t> codes = firstTable;
        codes.insert(codes.end(), tail.codes.begin(), tail.codes.end());
        for (bool oldVariant : {false, true}) {
            const std::vector<uint8_t> stream = packCodes(codes, oldVariant);
            ChainTables tables;
            const ChainDecoded byChain = decodeByChain(stream, 100000, tables);
            ASSERT_EQ(byChain.overflow, tail.overflows);
            const int32_t untilLoop = int32_t(byChain.bytes.size());
            for (int32_t row : {1, 100, untilLoop, 1 << 20}) {
                expectChainResult(stream, 100000, row, 61440);
                expectChainResult(stream, 100000, row, 61440, 100000);
            }
        }
    }
}

// Easy data: long runs of one byte (written as fills), runs of a repeated
// pixel (the code being defined, copied from just behind), and text-like
// strings, in tables that clear and in one that fills and stays; with the
// default history, one sized for a large strip (the table's strings kept
// when it empties, positions past 64 KiB), and one sized for a small strip.
// The second page alternates wide bands of flat runs (most codes the one
// being defined) and of text (few), so that the two easy runs take turns
// within a strip and copy strings whose entries the other one made.
TEST_F(LzwHistoryTest, EasyDataMatchesTheChainRule) {
    std::vector<uint8_t> page;
    for (int band = 0; band < 40; ++band) {
        page.insert(page.end(), 3000 + band * 97, uint8_t(band % 3 ? 255 : 0));
        for (int i = 0; i < 900 + band * 31; ++i) page.push_back(uint8_t(i % 3 == 0 ? 200 : i % 3 == 1 ? 40 : 7));
        const std::vector<uint8_t> text = textLike(2000, uint32_t(band));
        page.insert(page.end(), text.begin(), text.end());
        for (int i = 0; i < 700; ++i) page.push_back(uint8_t(i % 2 ? 17 : 18));
    }
    std::vector<uint8_t> bands;
    for (int band = 0; band < 12; ++band) {
        for (int run = 0; run < 60; ++run) bands.insert(bands.end(), 300 + (run * 37 + band) % 500, uint8_t(run % 4 * 60));
        const std::vector<uint8_t> text = textLike(30000, uint32_t(band + 100));
        bands.insert(bands.end(), text.begin(), text.end());
    }
    for (const std::vector<uint8_t>* data : {&page, &bands}) {
        const EncodeRun encoded = encodeLzw(splitRows(*data, 2480));
        ASSERT_EQ(encoded.result, 1);
        const std::vector<uint8_t> unclearedStream = packCodes(referenceCodes(*data, 0), false);
        const std::vector<uint8_t> oldStream = packCodes(referenceCodes(*data, 2000), true);
        for (const std::vector<uint8_t>* stream : {&encoded.stream, &unclearedStream, &oldStream}) {
            for (uint64_t strip : {uint64_t(0), uint64_t(data->size()), uint64_t(9000)}) {
                expectChainResult(*stream, data->size(), 2480, 61440, strip);
                expectChainResult(*stream, data->size(), 7, 61440, strip);
            }
        }
    }
}

// Photographs make short strings, and runs over them leave the uniform mark
// off their new entries: data that turns from noise to text and runs (and
// back) within one strip moves between both kinds of run, with entries made
// by one used by the other, in tables that clear and in one that stays full.
TEST_F(LzwHistoryTest, ShortAndLongStringsInOneStripMatchTheChainRule) {
    std::vector<uint8_t> page;
    for (uint32_t part = 0; part < 6; ++part) {
        const std::vector<uint8_t> piece = part % 3 == 0   ? noise(30000, part)
                                           : part % 3 == 1 ? textLike(30000, part)
                                                           : constantBytes(20000, uint8_t(part));
        page.insert(page.end(), piece.begin(), piece.end());
    }
    const EncodeRun encoded = encodeLzw(splitRows(page, 3000));
    ASSERT_EQ(encoded.result, 1);
    for (bool oldVariant : {false, true}) {
        SCOPED_TRACE(oldVariant ? "old variant" : "TIFF order");
        const std::vector<uint8_t> full = packCodes(referenceCodes(page, 0), oldVariant);
        for (int32_t row : {3000, 7, 1 << 20}) expectChainResult(full, page.size(), row, 61440, page.size());
    }
    for (int32_t row : {3000, 7, 1 << 20}) {
        expectChainResult(encoded.stream, page.size(), row, 61440);
        expectChainResult(encoded.stream, page.size(), row, 61440, page.size());
    }
}

// Flat areas: runs of one byte, where each code is often the one being
// defined (one more of the byte). Runs of one length ending in the same
// bytes make the entries "run + byte" that later codes copy from where the
// run was written; and slots a long run defined are read again after a
// clear, through chains of undefined codes, as the chain rule reads them.
TEST_F(LzwHistoryTest, RunsOfOneByteMatchTheChainRule) {
    std::vector<uint8_t> page;
    for (int i = 0; i < 120; ++i) {
        page.insert(page.end(), 600 + (i % 3) * 5, uint8_t(i % 2 ? 'q' : 'r'));
        page.insert(page.end(), {uint8_t('b'), uint8_t('c' + i % 4)});
    }
    // A run that grows code by code, then the entry "run + b" copied from
    // where the run's last string was written.
    const std::vector<int32_t> grown{256, 'q', 258, 259, 260, 261, 262, 263, 'b', 264, 264, 257};
    for (bool oldVariant : {false, true}) {
        SCOPED_TRACE(oldVariant ? "old variant" : "TIFF order");
        expectChainResult(packCodes(grown, oldVariant), 100, 100, 61440);
        expectChainResult(packCodes(referenceCodes(page, 0), oldVariant), page.size(), 1000, 61440);
        expectChainResult(packCodes(referenceCodes(page, 0), oldVariant), page.size(), 1000, 61440, page.size());

        std::vector<int32_t> codes = referenceCodes(constantBytes(120000, 'q'), 0);
        codes.pop_back();  // its end code
        codes.insert(codes.end(), {256, 'x', 'y', 450, 451, 261, 480, 262, 263, 257});
        expectChainResult(packCodes(codes, oldVariant), 130000, 4096, 61440);
        // After a flat run long enough to choose the run-of-one-byte loop, a
        // new table's run grows from its literal: entries of two to four
        // bytes, whose heads alone give their bytes where the stream's last
        // codes are left to the chain rule.
        std::vector<int32_t> shortHeads = referenceCodes(constantBytes(5000, 'q'), 0);
        shortHeads.pop_back();  // its end code
        shortHeads.insert(shortHeads.end(), {256, 'r', 258, 259, 260, 261, 's', 259, 258, 260, 259, 257});
        expectChainResult(packCodes(shortHeads, oldVariant), 5100, 5100, 61440);
        // The same slots reached from a damaged strip that follows without a
        // clear: the whole chains the run left behind are walked.
        const std::vector<int32_t> damaged{'x', 'y', 450, 451, 261, 480, 262, 263, 257};
        expectChainResult(packCodes(damaged, oldVariant), 5000, 1000, 61440, 0,
                          packCodes(referenceCodes(constantBytes(120000, 'q'), 0), oldVariant), 120000);
    }
}

// The longest strings a table spells: from one byte, or from two, every
// code the one being defined until the table is full (each string one byte
// longer, the last one 3839 or 3838 bytes), then the last entry again and
// again. One byte repeated is written as a fill, the mixed strings are
// copied from just behind; the history sized for the strip holds them past
// 256 KiB and empties again and again.
TEST_F(LzwHistoryTest, LongestTableStringsMatchTheChainRule) {
    for (bool mixed : {false, true}) {
        std::vector<int32_t> codes{256, 'q'};
        if (mixed) codes.insert(codes.end(), {'r', 258});  // "qr", then "qr" + q, + q, ...
        for (int32_t code = mixed ? 260 : 258; code < 4096; ++code) codes.push_back(code);
        codes.insert(codes.end(), 600, 4095);
        codes.push_back(257);
        const size_t longest = mixed ? 3838 : 3839;
        const size_t total = longest * (longest + 1) / 2 + 600 * longest;
        for (bool oldVariant : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (mixed ? "mixed" : "one byte") << (oldVariant ? ", old variant" : ""));
            const std::vector<uint8_t> stream = packCodes(codes, oldVariant);
            expectChainResult(stream, total, 2480, 61440, total);
            expectChainResult(stream, total, 1 << 20, 61440);
        }
    }
}

// Photographs take runs of their own, four codes to a load of the window,
// once a run of 64 codes or more has shown the strings are short: grain
// against the chain rule in both orders, in tables that clear and in one
// that fills and stays, with requests that stop anywhere in a word of codes,
// a window that ends every few hundred codes, and damaged copies whose bad
// codes fall anywhere in a word.
TEST_F(LzwHistoryTest, PhotographLikeGrainMatchesTheChainRule) {
    const std::vector<uint8_t> grain = photoGrain(150000, 3);
    const EncodeRun encoded = encodeLzw(splitRows(grain, 3000));
    ASSERT_EQ(encoded.result, 1);
    const std::vector<std::vector<uint8_t>> streams = {encoded.stream, packCodes(referenceCodes(grain, 4093), true),
                                                       packCodes(referenceCodes(grain, 0), false),
                                                       packCodes(referenceCodes(grain, 0), true)};
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "stream " << i);
        for (int32_t row : {3000, 7, 1 << 20}) expectChainResult(streams[i], grain.size(), row, 61440, grain.size());
        expectChainResult(streams[i], grain.size(), 4000, 300);
    }
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<uint8_t>& clean = streams[seed % streams.size()];
        expectChainResult(flipBits(clean, seed, 300 + seed * 53), grain.size(), seed % 2 ? 3000 : 1 << 20, 61440);
    }

    // After grain, a string longer than an entry's head made by codes being
    // defined ("pppp"), the entry "pppp" + q, and the entry that code's first
    // byte ends ("r" + p), each used: its head has p alone in its first byte.
    std::vector<int32_t> codes = referenceCodes(photoGrain(6000, 5), 0);
    codes.pop_back();  // its end code
    const int32_t next = 258 + int32_t(codes.size()) - 2;  // the clear and the first code define nothing
    codes.insert(codes.end(), {'p', next + 1, next + 2, next + 3, 'q', 'r', next + 4, next + 6});
    codes.insert(codes.end(), 40, 'a');  // the window's last codes are left to the chain rule
    codes.push_back(257);
    for (bool oldVariant : {false, true}) expectChainResult(packCodes(codes, oldVariant), 6100, 1 << 20, 61440);
}
