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

// Runs the tool with the arguments (each quoted for the shell).
ToolRun runTool(const std::vector<std::string>& args);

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
