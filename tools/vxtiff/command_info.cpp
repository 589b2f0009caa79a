// vxtiff info: what fltInfo reports for every page (or one page).
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "describe_host.h"
#include "format_names.h"
#include "page_extent.h"
#include "tool_common.h"

namespace vxtool {

namespace {

constexpr const char* kHelp =
    "usage: vxtiff info FILE [--page N] [--json]\n"
    "\n"
    "Describes every page of a TIFF file (or page N) as the module sees it:\n"
    "format identifier and name, width, height, bits per pixel, compression,\n"
    "resolution, view perspective and flags.\n"
    "\n"
    "  --page N   only page N (1-based)\n"
    "  --json     a JSON array with one object per page, keys page, format, width,\n"
    "             height, bitsPerPixel, compression (null when uncompressed),\n"
    "             xResolution, yResolution, viewPerspective, flags, truncated\n"
    "             (and with truncated true: dataEnd, fileSize)\n"
    "\n"
    "A page whose strip or tile data reaches past the end of the file is marked\n"
    "truncated, with the byte where its data should end and the file's size.\n";

std::string flagNames(uint32_t flags) {
    std::string names;
    auto add = [&names](const char* n) { names += names.empty() ? n : std::string(", ") + n; };
    if (flags & INFO_FAX) add("fax");
    if (flags & INFO_GREYSCALE) add("greyscale");
    if (flags & INFO_REORIENT) add("reoriented");
    return names;
}

void printText(const std::string& path, const FileInfoRecord& info, const vxhost::PageExtent& extent) {
    const FormatName* format = formatById(info.format);
    std::string compression = vxhost::compressionNameOf(info);
    std::printf("%s, page %d:\n", path.c_str(), int(info.pageNumber));
    std::printf("  Format: %d %s (%s)\n", int(info.format), format ? format->name : "?",
                format ? format->description : "unknown");
    std::printf("  Size: %d x %d, %d bit%s per pixel\n", int(info.width), int(info.height), int(info.bitsPerPixel),
                info.bitsPerPixel == 1 ? "" : "s");
    std::printf("  Compression: %s\n", compression.empty() ? "none" : compression.c_str());
    std::printf("  Resolution: %u x %u\n", unsigned(info.xResolution), unsigned(info.yResolution));
    std::printf("  View perspective: %d\n", int(info.viewPerspective));
    std::string names = flagNames(info.flags);
    std::printf("  Flags: 0x%x%s\n", unsigned(info.flags), names.empty() ? "" : (" (" + names + ")").c_str());
    if (extent.truncated())
        std::printf("  Data: truncated (should end at byte %llu, the file has %llu bytes)\n",
                    (unsigned long long)extent.dataEnd, (unsigned long long)extent.fileSize);
}

std::string jsonObject(const FileInfoRecord& info, const vxhost::PageExtent& extent) {
    std::string compression = vxhost::compressionNameOf(info);
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{\"page\": %d, \"format\": %d, \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, "
                  "\"compression\": %s, \"xResolution\": %u, \"yResolution\": %u, \"viewPerspective\": %d, "
                  "\"flags\": %u, \"truncated\": %s",
                  int(info.pageNumber), int(info.format), int(info.width), int(info.height),
                  int(info.bitsPerPixel), compression.empty() ? "null" : jsonString(compression).c_str(),
                  unsigned(info.xResolution), unsigned(info.yResolution), int(info.viewPerspective),
                  unsigned(info.flags), extent.truncated() ? "true" : "false");
    std::string object = buf;
    if (extent.truncated())
        object += ", \"dataEnd\": " + std::to_string(extent.dataEnd) + ", \"fileSize\": " +
                  std::to_string(extent.fileSize);
    return object + "}";
}

}  // namespace

int runInfo(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    Arguments args;
    if (!parseArguments("info", argc, argv, 2, {{"--page", true}, {"--json", false}}, args)) return kExitUsage;
    if (args.positional.size() != 1) return reportUsage("info", "needs exactly one FILE");
    const std::string& path = args.positional[0];
    int32_t page = 1;
    if (!pageOption("info", args, page)) return kExitUsage;

    std::vector<FileInfoRecord> pages;
    int exitCode = kExitOk;
    if (args.has("--page")) {
        FileInfoRecord info;
        if (!describeRequestedPage(path, page, 0, info, exitCode)) return exitCode;
        pages.push_back(info);
    } else {
        int32_t failedPage = 0;
        int32_t result = vxhost::describeFile(path, 0, pages, &failedPage);
        if (result != VX_SUCCESS) {
            // Pages before an unsupported one are still shown.
            if (pages.empty()) return reportResult(path, result);
            exitCode = reportResult(path + ", page " + std::to_string(failedPage), result);
        }
    }
    std::vector<vxhost::PageExtent> extents;
    if (args.has("--page")) {
        for (const FileInfoRecord& info : pages) extents.push_back(vxhost::pageExtentOf(path, info.pageNumber, info.format));
    } else {
        extents = vxhost::pageExtentsOf(path, int32_t(pages.size()));
    }
    if (args.has("--json")) {
        std::printf("[");
        for (size_t i = 0; i < pages.size(); ++i)
            std::printf("%s\n  %s", i ? "," : "", jsonObject(pages[i], extents[i]).c_str());
        std::printf("\n]\n");
    } else {
        for (size_t i = 0; i < pages.size(); ++i) printText(path, pages[i], extents[i]);
    }
    return exitCode;
}

}  // namespace vxtool
