/*
 * Gives the tests temporary directories, corpus listings, whole-file reads and writes, and
 * repeatable random bytes.
 */
#include "support/test_support.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace vxtest {

TempDir::TempDir() {
    // A name no other test process is using (tests run in parallel).
    static std::atomic<unsigned> serial{0};
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "vxtiff-test-%08x-%u", seed(), serial++);
        fs::path candidate = fs::temp_directory_path() / name;
        std::error_code ec;
        // create_directory returns false for a directory that already exists, so creating it is
        // also the check that the name is free; a clash just tries another name.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
    ADD_FAILURE() << "cannot create a temporary directory";
}

TempDir::~TempDir() {
    // With an error code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string corpusDir() {
    std::error_code ec;
    if (fs::is_directory(VXTEST_CORPUS_DIR, ec)) return fs::canonical(VXTEST_CORPUS_DIR).string();
    return "";
}

std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    std::string dir = corpusDir();
    if (dir.empty()) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        if (ext == ".tif" || ext == ".tiff" || ext == ".TIF") files.push_back(e.path().string());
    }
    // Directory iteration has no defined order; sorting makes every run visit the files alike.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    // Xorshift never leaves zero, so a zero seed is replaced; otherwise every byte would be 0.
    uint32_t x = seed ? seed : 0x9e3779b9u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return out;
}

}  // namespace vxtest
