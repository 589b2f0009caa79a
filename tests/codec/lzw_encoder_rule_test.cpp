// The LZW encoder keeps its dictionary in a hash of its own and writes
// several bits at a time; its output must be, byte for byte, what
// the plain coder gives: the 9001-slot hash with its probe sequence, a real
// clear of every slot, and codes merged bit by bit.
#include <vector>

#include <gtest/gtest.h>

#include "codec_harness.h"
#include "frame/thread_state.h"

using namespace codectest;

namespace {

class PlainLzwCoder {
public:
    std::vector<uint8_t> encode(const std::vector<std::vector<uint8_t>>& rows) {
        for (const std::vector<uint8_t>& row : rows) {
            size_t i = 0;
            if (row.empty()) continue;
            if (current_ < 0) {
                put(256);
                current_ = row[0];
                ++inputCount_;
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
        } else if (next_ > largest_) {
            if (width_ < 12) ++width_;
            largest_ = (1 << width_) - 1;
        } else if (inputCount_ >= checkpoint_) {
            checkpoint_ = inputCount_ + 10000;
            const int32_t r = ratio();
            if (r > bestRatio_)
                bestRatio_ = r;
            else
                clear();
        }
    }

    std::vector<int32_t> keys_ = std::vector<int32_t>(9001, -1);
    std::vector<int32_t> codes_ = std::vector<int32_t>(9001, 0);
    std::vector<uint8_t> out_;
    int64_t bit_ = 0;
    int32_t current_ = -1, width_ = 9, largest_ = 511, next_ = 258;
    int32_t checkpoint_ = 10000, bestRatio_ = 0, inputCount_ = 0, outputBits_ = 0;
};

}  // namespace

class LzwEncoderRuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(currentThreadState(), nullptr); }
};

// Short strings (noise: a clear at 4094 every few thousand bytes), long ones
// (constant runs), ratio clears (text turning into noise), rows of one byte,
// and buffers that flush in mid-byte.
TEST_F(LzwEncoderRuleTest, SameBytesAsThePlainCoder) {
    std::vector<uint8_t> turning = textLike(40000, 3);
    const std::vector<uint8_t> tail = noise(30000, 4);
    turning.insert(turning.end(), tail.begin(), tail.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        size_t rowBytes;
        int32_t bufferSize;
    };
    const Case cases[] = {
        {"noise, many clears", noise(2500000, 1), 9216, 61440},
        {"constant", constantBytes(600000, 0x33), 1000, 61440},
        {"text then noise", turning, 777, 61440},
        {"one-byte rows", textLike(20000, 8), 1, 61440},
        {"small buffer", textLike(60000, 9), 500, 5},
        {"odd buffer", noise(50000, 2), 333, 13},
    };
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
