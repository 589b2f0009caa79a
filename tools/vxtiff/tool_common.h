// Shared pieces of the vxtiff commands: argument parsing, messages, JSON text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vxtiff/vxtiff.h"

namespace vxtool {

// Exit codes: 0 success, 1 a file could not be handled, 2 wrong usage.
constexpr int kExitOk = 0, kExitFailure = 1, kExitUsage = 2;

struct OptionSpec {
    const char* name;   // "--page"
    bool takesValue;
};

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> values;  // every value given, in order
    bool has(const std::string& name) const { return values.count(name) != 0; }
    const std::string& last(const std::string& name) const { return values.at(name).back(); }
};

// Parses argv[first..] against the options a command knows ("--name VALUE" or
// "--name=VALUE"; "--" ends the options). False with a message on stderr.
bool parseArguments(const char* command, int argc, char** argv, int first, const std::vector<OptionSpec>& specs,
                    Arguments& out);

// A whole decimal number in [low, high]; false otherwise.
bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value);

// "vxtiff: FILE: MEANING (CODE)" on stderr; returns kExitFailure.
int reportResult(const std::string& file, int32_t code);
// "vxtiff: FILE: TEXT" on stderr; returns kExitFailure.
int reportError(const std::string& file, const std::string& text);
// "vxtiff: COMMAND: TEXT (try 'vxtiff COMMAND --help')"; returns kExitUsage.
int reportUsage(const char* command, const std::string& text);

// --page N of a command (1 when absent); false after reporting a usage error.
bool pageOption(const char* command, const Arguments& args, int32_t& page);

// Describes the page of a TIFF file a command is about to read: fails (with
// the message printed) when the file cannot be described or has fewer pages.
bool describeRequestedPage(const std::string& path, int32_t page, uint32_t optionFlags, FileInfoRecord& info,
                           int& exitCode);

// Size of a file in bytes, -1 when it cannot be opened.
int64_t fileSizeOf(const std::string& path);

std::string jsonString(const std::string& text);
// Text for a terminal: printable ASCII as is, the rest escaped (\n, \xNN, \0).
std::string printableText(const std::string& text);

}  // namespace vxtool
