// Standard input and output as the files the module needs: "-" as an input
// is copied to a temporary file first; an output "KIND:-" (tif:-, png:-,
// ppm:-, pgm:-, pbm:-, pam:-) is written to a temporary file of that kind and
// then copied to standard output. Both in binary mode on every platform.
#pragma once

#include <string>
#include <vector>

namespace vxtool {

class StdioFiles {
public:
    StdioFiles() = default;
    ~StdioFiles();
    StdioFiles(const StdioFiles&) = delete;
    StdioFiles& operator=(const StdioFiles&) = delete;

    // Replaces "-" by a temporary copy of standard input (made once, however
    // often "-" is given). False with the message printed.
    bool input(std::string& path, int& exitCode);
    // Replaces "KIND:-" by a temporary file name ending in .KIND, and marks
    // it for copying. False when the path is not such a name.
    bool output(std::string& path);
    // Copies the marked output to standard output. False with the message printed.
    bool sendOutput(int& exitCode);

private:
    std::vector<std::string> temporaries_;
    std::string stdinCopy_;
    std::string output_;
};

// True for "-" and for "KIND:-".
bool isStdioName(const std::string& path);

}  // namespace vxtool
