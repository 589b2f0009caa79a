// Runs the built vxtiff tool (found next to the test program) and reads its
// JSON output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tooltest {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The tool's path, or "" when it was not built beside this test program.
std::string toolPath();

// Skips the calling test when the tool was not built.
#define REQUIRE_TOOL()                                                                            \
    do {                                                                                          \
        if (tooltest::toolPath().empty()) GTEST_SKIP() << "vxtiff is not built beside the tests"; \
    } while (0)

// Runs the tool with the arguments (each quoted for the shell), standard
// input from stdinFile when one is given.
ToolRun runTool(const std::vector<std::string>& args, const std::string& stdinFile = "");

#if !defined(_WIN32)
// The tool started in a child process of its own, stdout and stderr into
// errorFile (when given), for runs that are limited, killed or side by side.
// fileSizeLimit (bytes, 0 for none) is the child's RLIMIT_FSIZE, with SIGXFSZ
// ignored so that a write past it fails as on a full disk. -1 on failure.
int startTool(const std::vector<std::string>& args, unsigned long long fileSizeLimit = 0,
              const std::string& errorFile = "");
// Waits for a started tool: its exit code, or -1 when a signal ended it.
int waitTool(int pid);
#endif

// A JSON value of the small kind the tool prints: null, true/false, numbers,
// strings, arrays and objects.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;
    std::vector<std::string> keys;  // members in the order they came
};

// False when text is not one JSON value (with nothing after it but space).
bool parseJson(const std::string& text, Json& value);

}  // namespace tooltest
