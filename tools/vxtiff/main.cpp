// vxtiff: describe, query and convert TIFF files through the module's exports.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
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
    "  convert IN... OUT [options]            TIFF pages to PNG/PNM/PAM, or\n"
    "                                         TIFF/PNG/PNM pages into a TIFF\n"
    "  stamp IN.tif OUT.png                   the file's stamp (its second page)\n"
    "\n"
    "'vxtiff COMMAND --help' describes a command. Exit code 0 means success;\n"
    "1 a file could not be handled (one line on stderr says why); 2 wrong usage.\n";

struct Command {
    const char* name;
    int (*run)(int, char**);
};

constexpr Command kCommands[] = {
    {"info", runInfo},         {"tag", runTag},         {"tags", runTags},
    {"comments", runComments}, {"convert", runConvert}, {"stamp", runStamp},
};

}  // namespace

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
    if (argc < 2) {
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    for (const Command& c : kCommands)
        if (command == c.name) return c.run(argc, argv);
    std::fprintf(stderr, "vxtiff: unknown command '%s' (try 'vxtiff --help')\n", command.c_str());
    return kExitUsage;
}
