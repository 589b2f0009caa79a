// The LZW encoder keeps its dictionary in a hash of its own, notes codes in
// spans and packs them several bits at a time, and works out its input and
// output counts only where it reads them; its output must be, byte for byte,
// what the plain coder gives: the 9001-slot hash with its probe sequence, a
// real clear of every slot, and codes merged bit by bit.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "codec_harness.h"
#include "frame/thread_state.h"

using namespace codectest;

namespace {

class PlainLzwCoder {
public:
    // Input bytes taken when each widening or clear happened (the byte that
    // caused it included).
    const std::vector<size_t>& events() const { return events_; }

    std::vector<uint8_t> encode(const std::vector<std::vector<uint8_t>>& rows) {
        for (const std::vector<uint8_t>& row : rows) {
            size_t i = 0;
            if (row.empty()) continue;
            if (current_ < 0) {
                put(256);
                current_ = row[0];
                ++inputCount_;
                ++consumed_;
                i = 1;
            }
            for (; i < row.size(); ++i) addByte(row[i]);
        }
        if (current_ >= 0) {
            put(current_);
            if (next_ == largest_ && width_ < 12) ++width_;
        }
        put(257);
        return out_;
    }

private:
    void put(int32_t code) {
        for (int32_t b = width_ - 1; b >= 0; --b) {
            if (bit_ % 8 == 0) out_.push_back(0);
            if ((code >> b) & 1) out_.back() |= uint8_t(0x80 >> (bit_ % 8));
            ++bit_;
        }
        outputBits_ += width_;
    }

    void empty() {
        keys_.assign(9001, -1);
        next_ = 258;
        bestRatio_ = 0;
        inputCount_ = 0;
        outputBits_ = 0;
    }

    void clear() {
        empty();
        put(256);
        width_ = 9;
        largest_ = 511;
    }

    int32_t ratio() const {
        if (inputCount_ <= 0x7FFFFF) return outputBits_ > 0 ? inputCount_ * 256 / outputBits_ : 0x7FFFFFFF;
        return outputBits_ / 256 == 0 ? 0x7FFFFFFF : inputCount_ / (outputBits_ / 256);
    }

    void addByte(int32_t c) {
        ++inputCount_;
        ++consumed_;
        const int32_t key = current_ + c * 4096;
        int32_t slot = current_ ^ (c * 32);
        const int32_t step = slot == 0 ? 1 : 9001 - slot;
        while (keys_[size_t(slot)] != key && keys_[size_t(slot)] >= 0) {
            slot -= step;
            if (slot < 0) slot += 9001;
        }
        if (keys_[size_t(slot)] == key) {
            current_ = codes_[size_t(slot)];
            return;
        }
        put(current_);
        keys_[size_t(slot)] = key;
        codes_[size_t(slot)] = next_++;
        current_ = c;
        if (next_ == 4094) {
            clear();
            events_.push_back(consumed_);
        } else if (next_ > largest_) {
            if (width_ < 12) ++width_;
            largest_ = (1 << width_) - 1;
            events_.push_back(consumed_);
        } else if (inputCount_ >= checkpoint_) {
            checkpoint_ = inputCount_ + 10000;
            const int32_t r = ratio();
            if (r > bestRatio_) {
                bestRatio_ = r;
            } else {
                clear();
                events_.push_back(consumed_);
            }
        }
    }

    std::vector<int32_t> keys_ = std::vector<int32_t>(9001, -1);
    std::vector<int32_t> codes_ = std::vector<int32_t>(9001, 0);
    std::vector<uint8_t> out_;
    std::vector<size_t> events_;
    size_t consumed_ = 0;
    int64_t bit_ = 0;
    int32_t current_ = -1, width_ = 9, largest_ = 511, next_ = 258;
    int32_t checkpoint_ = 10000, bestRatio_ = 0, inputCount_ = 0, outputBits_ = 0;
};

}  // namespace

class LzwEncoderRuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(currentThreadState(), nullptr); }
};

namespace {

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs of one byte of every length up to 600 between bursts of noise.
std::vector<uint8_t> runsAndNoise(size_t count, uint32_t seed) {
    const std::vector<uint8_t> random = noise(count, seed);
    std::vector<uint8_t> out;
    for (size_t i = 0; out.size() < count; ++i) {
        const size_t run = random[i % count] * 600u / 256u + 1;
        for (size_t k = 0; k < run && out.size() < count; ++k) out.push_back(random[(i + 1) % count]);
        for (size_t k = 0; k < 40 && out.size() < count; ++k) out.push_back(random[(i * 7 + k) % count]);
    }
    return out;
}

}  // namespace

// Short strings (noise: a clear at 4094 every few thousand bytes), long ones
// (constant runs), ratio clears (text turning into noise, and a ratio clear
// followed by the codes widening again), rows of one byte, a strip of one
// byte, and buffers that flush in mid-byte or leave too little room for the
// wide stores.
TEST_F(LzwEncoderRuleTest, SameBytesAsThePlainCoder) {
    const std::vector<uint8_t> turning = joined({textLike(40000, 3), noise(30000, 4)});
    const std::vector<uint8_t> fading = joined({constantBytes(15000, 4), textLike(60000, 6)});
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        size_t rowBytes;
        int32_t bufferSize;
    };
    std::vector<Case> cases = {
        {"noise, many clears", noise(2500000, 1), 9216, 61440},
        {"constant", constantBytes(600000, 0x33), 1000, 61440},
        {"text then noise", turning, 777, 61440},
        {"one-byte rows", textLike(20000, 8), 1, 61440},
        {"small buffer", textLike(60000, 9), 500, 5},
        {"odd buffer", noise(50000, 2), 333, 13},
        {"fading, ratio clear then widening", fading, 4000, 61440},
        {"runs and noise", runsAndNoise(400000, 11), 3000, 61440},
        {"runs, stage-sized buffer", runsAndNoise(60000, 12), 5000, 300},
        {"noise, buffer just past the stage", noise(200000, 13), 7000, 800},
        {"noise, several fills in one row", noise(300000, 14), 300000, 1920},
        {"one byte", {0x41}, 1, 61440},
        {"two bytes", {0x41, 0x41}, 2, 61440},
    };
    // A ratio sample is taken at the first miss once the count reaches the
    // checkpoint, and a clear follows it: shifting the data a byte at a time
    // puts a miss on the checkpoint byte itself in some of them.
    for (size_t shift = 0; shift < 8; ++shift)
        cases.push_back({"fading, shifted", joined({constantBytes(15000 + shift, 4), textLike(30000, 6)}), 4000, 61440});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<uint8_t>> rows = splitRows(c.data, c.rowBytes);
        const EncodeRun ours = encodeLzw(rows, c.bufferSize);
        ASSERT_EQ(ours.result, 1);
        const std::vector<uint8_t> plain = PlainLzwCoder().encode(rows);
        ASSERT_EQ(ours.stream.size(), plain.size());
        EXPECT_TRUE(ours.stream == plain);
    }
}

// Strips that end on the byte that widens the codes or clears the table,
// and just before and after it: the last code and the end code are written
// at the width the decoder will read them at.
TEST_F(LzwEncoderRuleTest, StripsEndingAtWideningsAndClears) {
    struct Source {
        const char* name;
        std::vector<uint8_t> data;
    };
    const Source sources[] = {
        {"noise", noise(30000, 21)},
        {"text", textLike(200000, 22)},
        {"fading", joined({constantBytes(15000, 4), textLike(60000, 6)})},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        PlainLzwCoder whole;
        whole.encode({source.data});
        ASSERT_GE(whole.events().size(), 4u);  // 512, 1024, 2048 and a clear at least
        for (size_t event : whole.events()) {
            for (size_t end = event - 2; end <= std::min(event + 2, source.data.size()); ++end) {
                SCOPED_TRACE(end);
                const std::vector<std::vector<uint8_t>> rows{
                    std::vector<uint8_t>(source.data.begin(), source.data.begin() + long(end))};
                const EncodeRun ours = encodeLzw(rows);
                ASSERT_EQ(ours.result, 1);
                EXPECT_TRUE(ours.stream == PlainLzwCoder().encode(rows));
            }
        }
    }
}
