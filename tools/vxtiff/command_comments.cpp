// vxtiff comments: every comment of a page through fltComment.
#include <cstdio>
#include <string>
#include <vector>

#include "comment_fields.h"
#include "comment_values.h"
#include "commands.h"
#include "stdio_files.h"
#include "tool_common.h"
#include "vxkernel.h"

namespace vxtool {

namespace {

constexpr const char* kHelp =
    "usage: vxtiff comments FILE... [--page N] [--json]\n"
    "\n"
    "Prints every comment page N (default 1) carries: the text tags (Artist,\n"
    "Copyright, DateTime, ImageDescription, ...), EXIF fields and GPS fields.\n"
    "Texts are printed as text, rationals as n/d, shorts as numbers.\n"
    "\n"
    "Texts outside ASCII are shown as UTF-8 (bytes that are not UTF-8 as the\n"
    "Latin-1 characters they would be). Pages the module cannot load are read too.\n"
    "\n"
    "  --json   a JSON array of objects with keys index, name and value (and\n"
    "           file, when several files are given)\n";

// The file's byte order, which rational comments come in; false for Intel.
bool isMotorola(const std::string& path) {
    int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    // A file that cannot be opened counts as Intel, as does one too short to hold both order
    // bytes.
    if (file < 0) return false;
    char order[2] = {0, 0};
    bool motorola = kernelRead(file, order, 2) == 2 && order[0] == 'M' && order[1] == 'M';
    kernelClose(file);
    return motorola;
}

}  // namespace

namespace {

// The comments of one file's page, printed or added to lines (JSON); the exit code.
int commentsOfFile(const std::string& path, int32_t page, bool several, bool json, std::vector<std::string>& lines) {
    // Each field takes two calls of fltComment: one without a buffer to learn the length, one to
    // fetch the value. A field that fails is reported and skipped, and the exit code keeps that
    // failure even if later fields succeed.
    FileInfoRecord info;
    int exitCode = kExitOk;
    if (!queryRequestedPage(path, page, info, exitCode)) return exitCode;
    bool motorola = isMotorola(path);
    int64_t size = fileSizeOf(path);
    // Printed only after the page query has succeeded, so a file that fails there gets no heading.
    if (several && !json) std::printf("%s, page %d:\n", shownName(path).c_str(), int(page));
    for (const vxhost::CommentField& field : vxhost::kCommentFields) {
        CommentRequest request{};
        request.fileName = path.c_str();
        request.commentIndex = field.index;
        request.buffer = nullptr;
        request.bufferSize = 0;
        request.pageNumber = page;
        request.format = info.format;
        int32_t length = fltComment(&request);
        // Zero means the page has no such comment, which is not an error; negative values are
        // result codes.
        if (length == 0) continue;
        std::string where = path + ", comment " + field.name;
        if (length < 0) {
            exitCode = reportResult(where, length);
            continue;
        }
        // A value cannot be longer than the file that holds it, so an absurd length is turned down
        // before memory is allocated for it.
        if (length > size) {
            exitCode = reportError(where, "value of " + std::to_string(length) + " bytes is larger than the file");
            continue;
        }
        std::vector<uint8_t> value(size_t(length), 0);
        request.buffer = value.data();
        request.bufferSize = uint32_t(length);
        int32_t result = fltComment(&request);
        if (result < 0) {
            exitCode = reportResult(where, result);
            continue;
        }
        // JSON objects are collected rather than printed, because the array spans all files and
        // its commas depend on what came before.
        if (json)
            lines.push_back(std::string("{") + (several ? "\"file\": " + jsonString(shownName(path)) + ", " : "") +
                            "\"index\": " + std::to_string(field.index) + ", \"name\": " + jsonString(field.name) +
                            ", \"value\": " + commentJson(field, value, motorola) + "}");
        else
            std::printf("%s%s: %s\n", several ? "  " : "", field.name, commentText(field, value, motorola).c_str());
    }
    return exitCode;
}

}  // namespace

int runComments(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    Arguments args;
    if (!parseArguments("comments", argc, argv, 2, {{"--page", true}, {"--json", false}}, args)) return kExitUsage;
    if (args.positional.empty()) return reportUsage("comments", "needs at least one FILE");
    int32_t page = 1;
    if (!pageOption("comments", args, page)) return kExitUsage;
    const bool json = args.has("--json"), several = args.positional.size() > 1;
    int exitCode = kExitOk;
    std::vector<std::string> lines;
    // Lives outside the loop, so it lasts until every input has been read and the output written.
    StdioFiles stdio;
    for (std::string path : args.positional) {
        int failed = kExitOk;
        // A failing file does not stop the run: the rest are still read, and whatever its own code
        // was, the command ends with kExitFailure.
        if (!stdio.input(path, failed) || commentsOfFile(path, page, several, json, lines) != kExitOk)
            exitCode = kExitFailure;
    }
    // A successful run without comments still prints an empty array, so the output stays valid
    // JSON. A run that failed and gathered nothing prints no array at all; one that failed in part
    // prints what it has.
    if (json && (!lines.empty() || exitCode == kExitOk)) {
        std::printf("[");
        // The comma goes before every entry but the first, so none trails after the last.
        for (size_t i = 0; i < lines.size(); ++i) std::printf("%s\n  %s", i ? "," : "", lines[i].c_str());
        std::printf("\n]\n");
    }
    return exitCode;
}

}  // namespace vxtool
