// The host's output helpers on their own (both builds): a temporary output
// touches the target only when committed, and the output lock serialises
// writers even when each of them replaces the file by renaming.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "output_lock.h"
#include "safe_output.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(SafeOutput, TheTargetChangesOnlyOnCommit) {
    vxtest::TempDir dir;
    const std::string target = dir.file("out.pgm");
    vxtest::writeFile(target, bytesOf("old"));
    {
        vxhost::TemporaryOutput output;
        std::string error;
        ASSERT_TRUE(output.create(target, error)) << error;
        EXPECT_EQ(output.path().compare(0, dir.path().size() + 1, dir.path() + "/"), 0) << output.path();
        vxtest::writeFile(output.path(), bytesOf("half a new"));
    }  // not committed: as if the write had failed
    EXPECT_EQ(vxtest::readFile(target), bytesOf("old"));
    {
        vxhost::TemporaryOutput output;
        std::string error;
        ASSERT_TRUE(output.create(target, error)) << error;
        vxtest::writeFile(output.path(), bytesOf("new"));
        ASSERT_TRUE(output.commit(error)) << error;
        EXPECT_TRUE(vxtest::readFile(output.path()).empty()) << "the temporary name is gone";
    }
    EXPECT_EQ(vxtest::readFile(target), bytesOf("new"));
}

// Each writer reads a count, and replaces the file with the count plus one:
// any two writers overlapping would lose an increment.
TEST(SafeOutput, TheLockSerialisesWritersThatReplaceTheFile) {
    constexpr int kWriters = 8, kRounds = 5;
    vxtest::TempDir dir;
    const std::string target = dir.file("count.txt");
    vxtest::writeFile(target, bytesOf("0"));
    std::vector<std::thread> writers;
    std::vector<std::string> errors(kWriters);
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                vxhost::OutputLock lock;
                vxhost::TemporaryOutput output;
                std::string error;
                if (!lock.acquire(target, error) || !output.create(target, error)) {
                    errors[w] = error;
                    return;
                }
                const std::vector<uint8_t> old = vxtest::readFile(target);
                const int count = std::stoi(std::string(old.begin(), old.end()));
                std::this_thread::yield();
                vxtest::writeFile(output.path(), bytesOf(std::to_string(count + 1)));
                if (!output.commit(error)) {
                    errors[w] = error;
                    return;
                }
            }
        });
    }
    for (std::thread& t : writers) t.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "");
    EXPECT_EQ(vxtest::readFile(target), bytesOf(std::to_string(kWriters * kRounds)));
}

}  // namespace
