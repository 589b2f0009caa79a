// Shared pieces of the vxtiff commands: argument parsing, messages, JSON text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "describe_host.h"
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

// The name a file goes by in messages and listings, when it is not its path:
// the temporary copy of standard input is "-", a temporary output "png:-",
// as the user typed them.
void showFileAs(const std::string& path, const std::string& shown);
// file (a path, or a path followed by ", page 2" ...) with its path replaced
// by the name it goes by.
std::string shownName(const std::string& file);

// "vxtiff: FILE: MEANING (CODE)" on stderr; returns kExitFailure. For open
// and create failures the system's reason follows the meaning ("cannot be
// opened: No such file or directory (-10)"); path is the file the reason is
// looked up for when file names more than the path ("a.tif, page 2").
int reportResult(const std::string& file, int32_t code, const std::string& path = "");

// Checks an input before any query: false with one line naming the file and
// what is wrong when it cannot be opened (with the system's reason), is a
// folder, is not a regular file (a pipe or a device: TIFF needs a file it can
// seek in) or is empty.
bool checkInputFile(const std::string& path, int& exitCode);

// Why a file cannot be read, or a file cannot be created at path, as the
// system says it; empty when it finds no reason.
std::string openFailureReason(const std::string& path);
std::string createFailureReason(const std::string& path);
// An output that could not be written: "cannot be created: REASON (-14)"
// when the system gives a reason, else the writer's own text.
int reportCreateFailure(const std::string& path, const std::string& writerText);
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
// The same on a file already checked and opened (path names it in messages):
// pages asked in increasing order go on along the chain.
bool describeRequestedPage(const vxhost::PageDescriber& describer, const std::string& path, int32_t page,
                           uint32_t optionFlags, FileInfoRecord& info, int& exitCode);

// The page a query command (tag, tags, comments) reads: as
// describeRequestedPage, but a TIFF page the module cannot describe is still
// queried, under the plain TIFF family's identifier (the queries read the
// entries of any page).
bool queryRequestedPage(const std::string& path, int32_t page, FileInfoRecord& info, int& exitCode);

// Size of a file in bytes, -1 when it cannot be opened.
int64_t fileSizeOf(const std::string& path);

// Tag, format and command names are matched without regard to case.
bool sameNameIgnoringCase(const std::string& a, const std::string& b);

// True when text is well-formed UTF-8 (ASCII is).
bool isUtf8(const std::string& text);

// A JSON string: UTF-8 text as it is, other bytes above ASCII as the Latin-1
// characters they would be (\u00NN), controls escaped.
std::string jsonString(const std::string& text);
// Text for a terminal: printable ASCII and UTF-8 text as they are, the rest
// escaped (\n, \xNN, \0).
std::string printableText(const std::string& text);

}  // namespace vxtool
