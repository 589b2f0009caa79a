// vxtiff: describe, query and convert TIFF files through the module's exports.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "result_text.h"
#include "tool_common.h"

namespace vxtool {

namespace {

constexpr const char* kHelp =
    "usage: vxtiff COMMAND [ARGS...]\n"
    "\n"
    "commands:\n"
    "  info FILE [--page N] [--json]          describe every page (or page N)\n"
    "  tag FILE TAG... [--page N] [--json]    type, count and values of tags\n"
    "  tags FILE [--page N]                   every well-known tag of a page\n"
    "  comments FILE [--page N] [--json]      text, EXIF and GPS comments of a page\n"
    "  convert IN OUT [options]               TIFF page to PNG/PNM/PAM, or\n"
    "                                         TIFF/PNG/PNM to a TIFF page\n"
    "  stamp IN.tif OUT.png                   the file's stamp (its second page)\n"
    "\n"
    "  help [COMMAND]                         this text, or a command's\n"
    "  --version                              the tool's version\n"
    "\n"
    "'vxtiff COMMAND --help' (or 'vxtiff help COMMAND') describes a command.\n"
    "Exit code 0 means success; 1 a file could not be handled (one line on\n"
    "stderr says why); 2 wrong usage.\n";

// run gets the program's own argc and argv, with the command's name still at argv[1], and its
// result becomes the exit code.
struct Command {
    const char* name;
    int (*run)(int, char**);
};

// Both the dispatch and "help COMMAND" search this table, but kHelp is separate text, so a new
// command has to be entered in both.
constexpr Command kCommands[] = {
    {"info", runInfo},         {"tag", runTag},         {"tags", runTags},
    {"comments", runComments}, {"convert", runConvert}, {"stamp", runStamp},
};

// The help text, then the result codes that messages end with.
void printHelp(FILE* out) {
    std::fputs(kHelp, out);
    std::fputs("\nresult codes in messages (\"vxtiff: FILE: MEANING (CODE)\"):\n", out);
    // Success is left out because the list explains the codes that failure messages end with.
    for (const vxhost::ResultMeaning& m : vxhost::kResultMeanings)
        if (m.code != VX_SUCCESS) std::fprintf(out, "  %4d  %s\n", int(m.code), m.text);
}

}  // namespace

// The scan starts at 2 because argv[1] is the command itself. It stops at "--", so what follows
// can be a file with such a name: "info -- -h" gives false, "info -h" gives true.
bool wantsHelp(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

}  // namespace vxtool

int main(int argc, char** argv) {
    using namespace vxtool;
    // Without a command the help goes to stderr with the usage exit code; help that was asked for
    // goes to stdout with success.
    if (argc < 2) {
        printHelp(stderr);
        return kExitUsage;
    }
    std::string command = argv[1];
    if (command == "--version") {
        std::printf("vxtiff %s\n", VXTIFF_VERSION);
        return kExitOk;
    }
    // Needs the extra argument; a bare "help" falls through to the general text below.
    if (command == "help" && argc > 2) {
        // "vxtiff help convert" is "vxtiff convert --help".
        for (const Command& c : kCommands)
            if (sameNameIgnoringCase(argv[2], c.name)) {
                // A writable array is needed because argv elements are char*, which a string
                // literal does not convert to.
                char help[] = "--help";
                // Laid out like a real argv: three arguments, which is the count passed on, then
                // the closing null that is not counted.
                char* helpArgs[] = {argv[0], argv[2], help, nullptr};
                return c.run(3, helpArgs);
            }
        std::fprintf(stderr, "vxtiff: help: unknown command '%s' (try 'vxtiff --help')\n", argv[2]);
        return kExitUsage;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        printHelp(stdout);
        return kExitOk;
    }
    // The spelling must match exactly here, while "help COMMAND" ignores case: "help INFO" finds
    // the command, "INFO" alone is reported as unknown.
    for (const Command& c : kCommands)
        if (command == c.name) return c.run(argc, argv);
    std::fprintf(stderr, "vxtiff: unknown command '%s' (try 'vxtiff --help')\n", command.c_str());
    return kExitUsage;
}
