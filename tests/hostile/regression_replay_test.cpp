// Every input that ever made a fuzz target crash, hang or leak is kept under
// fuzz/regressions/<target>/ and replayed here through the same body the
// fuzzer runs, so that it keeps passing in the ordinary and sanitizer builds.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

// The bodies are compiled into this program as they are into the fuzzers.
#include "../../fuzz/fuzz_fax_body.cpp"
#include "../../fuzz/fuzz_info_body.cpp"
#include "../../fuzz/fuzz_load_body.cpp"
#include "../../fuzz/fuzz_save_body.cpp"
#include "../../fuzz/fuzz_tag_comment_body.cpp"

namespace {

namespace fs = std::filesystem;

using Body = const char* (*)(const uint8_t*, size_t);

struct Target {
    const char* name;
    Body body;
};

constexpr Target kTargets[] = {{"info", vxfuzz::fuzzInfo},
                               {"load", vxfuzz::fuzzLoad},
                               {"tag_comment", vxfuzz::fuzzTagComment},
                               {"fax", vxfuzz::fuzzFax},
                               {"save", vxfuzz::fuzzSave}};

struct Regression {
    std::string target;
    std::string path;
    Body body;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const Regression& c, std::ostream* os) { *os << c.target << " " << c.path; }

std::vector<Regression> regressions() {
    std::vector<Regression> found;
    for (const Target& t : kTargets) {
        const fs::path folder = fs::path(VXTEST_SOURCE_DIR) / "fuzz" / "regressions" / t.name;
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file()) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) found.push_back({t.name, f, t.body});
    }
    return found;
}

std::string caseName(const ::testing::TestParamInfo<Regression>& info) {
    std::string name = info.param.target + "_" + fs::path(info.param.path).filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class RegressionReplay : public ::testing::TestWithParam<Regression> {};

TEST_P(RegressionReplay, PassesItsTarget) {
    const Regression& r = GetParam();
    const std::vector<uint8_t> input = vxtest::readFile(r.path);
    const char* fault = r.body(input.data(), input.size());
    EXPECT_EQ(fault, nullptr) << r.path << ": " << (fault ? fault : "");
}

INSTANTIATE_TEST_SUITE_P(Fuzz, RegressionReplay, ::testing::ValuesIn(regressions()), caseName);

// The folder is part of the repository: an empty list means it was not found.
TEST(RegressionReplay, FindsTheRegressionFolder) { EXPECT_FALSE(regressions().empty()); }

}  // namespace
