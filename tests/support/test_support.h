// Shared helpers of the test programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vxkernel.h"

namespace vxtest {

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Checks at scope end that every kernel block and file handle taken since
// construction was given back.
class NoLeaks {
public:
    NoLeaks() : blocks_(kernelTestLiveBlocks()), handles_(kernelTestOpenHandles()) {}
    ~NoLeaks() {
        EXPECT_EQ(kernelTestLiveBlocks(), blocks_) << "kernel blocks leaked";
        EXPECT_EQ(kernelTestOpenHandles(), handles_) << "file handles left open";
    }

private:
    int32_t blocks_;
    int32_t handles_;
};

// The shared corpus folder, or "" when it is not present.
std::string corpusDir();
// Every file under the corpus (sorted), empty when the corpus is missing.
std::vector<std::string> corpusFiles();

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Deterministic pseudo-random bytes.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed);

}  // namespace vxtest

// Skips the current test with a clear message when the corpus is absent.
#define VXTEST_REQUIRE_CORPUS()                                                   \
    do {                                                                          \
        if (vxtest::corpusDir().empty())                                          \
            GTEST_SKIP() << "../shared/corpus is not present; corpus cases skipped"; \
    } while (0)
