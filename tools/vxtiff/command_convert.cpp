// vxtiff convert: a TIFF page to a picture file (through fltLoad), or a TIFF,
// PNG or PNM picture to a TIFF page (through fltSave).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comment_fields.h"
#include "comment_values.h"
#include "commands.h"
#include "file_identity.h"
#include "format_names.h"
#include "kernel_bitmap.h"
#include "load_host.h"
#include "page_extent.h"
#include "picture_bitmap.h"
#include "picture_file.h"
#include "picture_stream.h"
#include "save_host.h"
#include "stdio_files.h"
#include "tool_common.h"
#include "dither.h"

namespace vxtool {

namespace {

constexpr const char* kHelp =
    "usage: vxtiff convert IN.tif OUT [--page N] [--bits 1|8|24] [--dither] [--keep-orientation]\n"
    "                      [--partial]\n"
    "       vxtiff convert IN OUT.tif [--format NAME] [--bits N] [--dither] [--page N] [--append]\n"
    "                      [--set NAME=VALUE]... [--second IN2] [--partial]\n"
    "\n"
    "IN - reads standard input; OUT tif:-, png:-, ppm:-, pgm:-, pbm:- or pam:-\n"
    "writes standard output in that form.\n"
    "\n"
    "With OUT ending in .png, .ppm, .pgm, .pbm or .pam: loads page N (default 1)\n"
    "of IN and writes the picture as a viewer shows it (palettes expanded, or kept\n"
    "in PNG; orientation applied).\n"
    "  --bits N             the picture's depth: 1 black and white (luminance\n"
    "                       threshold), 8 grey or at most 256 colours (the save's\n"
    "                       palette rule below), 24 colour (default); grey is\n"
    "                       written as grey. The page is loaded at that depth.\n"
    "  --dither             with --bits 1 or 8: error diffusion instead\n"
    "  --keep-orientation   let the module hand the orientation over instead of\n"
    "                       rotating; the tool then applies it itself\n"
    "\n"
    "With OUT ending in .tif or .tiff: saves IN (a TIFF page, PNG, PNM or PAM)\n"
    "as a TIFF page.\n"
    "  --format NAME   none (default), lzw, packbits, ccitt, g3, g3-2d, g4, cmyk,\n"
    "                  lzw-cmyk, packbits-cmyk, ycc, lzw-ycc, packbits-ycc, exif,\n"
    "                  exif-ycc, or a format number (3, 17, 87, ...)\n"
    "  --bits N        bits per pixel written: 1-8, 16, 24 or 32 (default: the\n"
    "                  source's own; 1 for the fax formats; 24 for YCbCr, and for\n"
    "                  CMYK unless the source has 24 or 32). At 2 to 8 bits a\n"
    "                  picture with no more colours than the depth holds keeps\n"
    "                  them; a grey one gets the grey ramp; any other a palette\n"
    "                  built from its own colours (median cut), each pixel taking\n"
    "                  the nearest. At 1 bit colour is thresholded on luminance.\n"
    "  --dither        spread each pixel's error to its neighbours (Floyd-Steinberg)\n"
    "                  at 1 to 8 bits instead of taking the nearest colour alone\n"
    "  --append        add the page to the end of an existing OUT\n"
    "  --set NAME=VALUE  a comment: Artist, Copyright, DateTime, ImageDescription,\n"
    "                  HostComputer, Make, Model, DocumentName, PageName, Software,\n"
    "                  and with the EXIF formats the EXIF and GPS fields\n"
    "                  (DateTimeOriginal, FNumber=28/10, GPSLatitude=1/1,2/1,3/1,\n"
    "                  Flash=1, ...); texts as text, rationals as n/d or as\n"
    "                  decimals (FNumber=2.8) separated by commas, shorts as numbers\n"
    "  --second IN2    the second page of an EXIF save\n"
    "\n"
    "Either way:\n"
    "  --partial       convert a TIFF page whose strip or tile data is cut short by\n"
    "                  the end of its file (its missing rows blank); without it\n"
    "                  such a page is refused\n"
    "\n"
    "OUT is written under a temporary name beside it and renamed over it only when\n"
    "complete: a failed run leaves OUT as it was. An appended page is linked into\n"
    "OUT's pages only once it is written. Runs writing the same OUT wait for each\n"
    "other. IN and OUT may be the same file only with --append.\n";

bool isTiffName(const std::string& path) {
    auto ends = [&path](const char* e) {
        size_t n = std::strlen(e);
        if (path.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != e[i]) return false;
        return true;
    };
    return ends(".tif") || ends(".tiff");
}

// True when the file starts with a TIFF header ("II" 42 or "MM" 42).
bool startsLikeTiff(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    unsigned char h[4] = {0, 0, 0, 0};
    size_t got = std::fread(h, 1, 4, f);
    std::fclose(f);
    if (got != 4) return false;
    return (h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
           (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42);
}

// A page cut short by the end of its file is refused unless --partial is
// given; then it is converted with a warning.
bool acceptStoredData(const std::string& path, const FileInfoRecord& info, bool partial, int& exitCode) {
    const vxhost::PageExtent extent = vxhost::pageExtentOf(path, info.pageNumber, info.format);
    if (!extent.truncated()) return true;
    const std::string what = "page " + std::to_string(info.pageNumber) + " is truncated: its data should end at byte " +
                             std::to_string(extent.dataEnd) + " but the file has " +
                             std::to_string(extent.fileSize) + " bytes";
    if (!partial) {
        exitCode = reportError(path, what + " (--partial converts what is there)");
        return false;
    }
    std::fprintf(stderr, "vxtiff: %s: warning: %s; the rows past the end are blank\n", path.c_str(), what.c_str());
    return true;
}

// Loads a TIFF page through the module into bitmap (reporting any failure).
bool loadTiffPage(const std::string& path, int32_t page, int32_t bits, uint32_t flags, bool partial,
                  vxhost::OwnedBitmap& bitmap, int& exitCode) {
    FileInfoRecord info;
    if (!describeRequestedPage(path, page, flags, info, exitCode)) return false;
    if (!acceptStoredData(path, info, partial, exitCode)) return false;
    int32_t result = vxhost::loadPage(path, page, bits, flags, bitmap);
    if (result != VX_SUCCESS) {
        exitCode = reportResult(path, result);
        return false;
    }
    return true;
}

// The source of a save: a TIFF page, or a PNG/PNM picture made a kernel bitmap.
bool loadSource(const std::string& path, int32_t page, bool pageGiven, uint32_t flags, bool partial,
                vxhost::OwnedBitmap& bitmap, int& exitCode) {
    if (!checkInputFile(path, exitCode)) return false;
    if (startsLikeTiff(path)) return loadTiffPage(path, page, 24, flags, partial, bitmap, exitCode);
    if (pageGiven && page != 1) {
        exitCode = reportError(path, "a picture file has only page 1");
        return false;
    }
    std::string error;
    if (!vxhost::readPictureBitmap(path, bitmap, error)) {
        exitCode = reportError(path, error);
        return false;
    }
    return true;
}

// Replacing a file by one page of itself would drop its other pages; reading
// every input before the output is written makes --append onto itself safe.
bool outputIsAnInput(const Arguments& args, const std::string& in, const std::string& out, int& exitCode) {
    if (args.has("--append")) return false;
    for (const std::string& source : {in, args.has("--second") ? args.last("--second") : std::string()}) {
        if (!source.empty() && vxhost::sameFile(source, out)) {
            exitCode = reportError(out, "is also an input; converting a file onto itself would replace all its "
                                        "pages (use --append or another OUT)");
            return true;
        }
    }
    return false;
}

int convertToPicture(const Arguments& args, const std::string& in, const std::string& out) {
    for (const char* saveOnly : {"--format", "--append", "--set", "--second"})
        if (args.has(saveOnly))
            return reportUsage("convert", std::string(saveOnly) + " is for TIFF output only");
    int32_t page = 1;
    if (!pageOption("convert", args, page)) return kExitUsage;
    // --bits: the depth the picture holds, which the page is loaded at.
    int64_t bits = 24;
    if (args.has("--bits") && (!parseInteger(args.last("--bits"), 1, 24, bits) || (bits != 1 && bits != 8 && bits != 24)))
        return reportUsage("convert", "--bits for a picture is 1 (black and white), 8 (grey or palette) or 24");
    uint32_t flags = args.has("--keep-orientation") ? LOAD_KEEP_ORIENTATION : 0;

    int exitCode = kExitOk;
    if (outputIsAnInput(args, in, out, exitCode)) return exitCode;
    FileInfoRecord info;
    if (!describeRequestedPage(in, page, flags, info, exitCode)) return exitCode;
    if (!acceptStoredData(in, info, args.has("--partial"), exitCode)) return exitCode;
    std::string error;
    if (bits <= 8) {
        // The picture at the depth asked for, whatever depth the module could
        // deliver the page at: black and white or at most 256 colours (diffused
        // with --dither); grey written as grey where the form has grey. The
        // reduction needs the whole picture.
        vxhost::OwnedBitmap bitmap;
        if (!loadTiffPage(in, page, int32_t(bits), flags, args.has("--partial"), bitmap, exitCode)) return exitCode;
        vxhost::Picture picture;
        if (!vxhost::viewBitmap(bitmap.d, picture, error)) return reportError(in, error);
        vxhost::Picture reduced;
        if (!vxhost::reduceColours(picture, int32_t(bits), args.has("--dither"), reduced))
            return reportError(in, "cannot be reduced to " + std::to_string(bits) + " bits");
        picture = std::move(reduced);
        if (vxhost::isGreyPicture(picture)) picture = vxhost::convertKind(picture, vxhost::PixelKind::Grey);
        if (!vxhost::writePictureFile(out, picture, error)) return reportCreateFailure(out, error);
        return kExitOk;
    }
    // Rows go to the picture file as they are loaded.
    const int32_t result = vxhost::loadPageToPictureFile(in, page, int32_t(bits), flags, out, error);
    if (!error.empty()) {
        if (result == VX_ERR_CREATE || result == VX_ERR_WRITE) return reportCreateFailure(out, error);
        return reportError(in, error);
    }
    if (result != VX_SUCCESS) return reportResult(in, result);
    return kExitOk;
}

// The depth written when --bits is not given.
int32_t defaultSaveBits(int32_t format, int32_t sourceBits) {
    if (isFaxFormat(format)) return 1;
    if (isYccFormat(format)) return 24;
    if (isCmykFormat(format)) return sourceBits == 32 ? 32 : 24;
    return sourceBits;
}

struct CommentStore {
    CommentTable table{};
    std::vector<std::vector<uint8_t>> values;
};

bool collectComments(const Arguments& args, int32_t format, CommentStore& store) {
    if (!args.has("--set")) return true;
    const std::vector<std::string>& sets = args.values.at("--set");
    store.values.reserve(sets.size());
    for (const std::string& set : sets) {
        size_t eq = set.find('=');
        if (eq == std::string::npos || eq == 0) {
            reportUsage("convert", "--set needs NAME=VALUE, not " + set);
            return false;
        }
        std::string name = set.substr(0, eq), value = set.substr(eq + 1);
        const vxhost::CommentField* field = vxhost::commentFieldNamed(name.c_str());
        if (field == nullptr) {
            reportUsage("convert", "unknown comment " + name);
            return false;
        }
        if (field->index == 21) {
            reportUsage("convert", "ExifVersion cannot be set: every EXIF directory is written with 0110");
            return false;
        }
        if (field->index > 9 && !isExifFormat(format)) {
            reportUsage("convert", std::string(field->name) + " is written only with --format exif or exif-ycc");
            return false;
        }
        std::vector<uint8_t> bytes;
        std::string error;
        if (!commentBytes(*field, value, bytes, error)) {
            reportUsage("convert", std::string(field->name) + " " + error);
            return false;
        }
        store.values.push_back(std::move(bytes));
        store.table.values[field->index] = store.values.back().data();
        store.table.lengths[field->index] = int32_t(store.values.back().size());
    }
    return true;
}

// The source replaced by its error-diffused form at bits (1 to 8; deeper
// saves need none), which the save then finds an exact palette for.
bool ditherSource(const std::string& in, int32_t bits, vxhost::OwnedBitmap& source, int& exitCode) {
    if (bits > 8) return true;
    vxhost::Picture picture, dithered;
    std::string error;
    if (!vxhost::bitmapToPicture(source.d, picture, error) || !vxhost::reduceColours(picture, bits, true, dithered)) {
        exitCode = reportError(in, error.empty() ? "cannot be dithered" : error);
        return false;
    }
    vxhost::OwnedBitmap result;
    if (!vxhost::pictureToBitmap(dithered, result, error)) {
        exitCode = reportError(in, error);
        return false;
    }
    result.d.xResolution = source.d.xResolution;
    result.d.yResolution = source.d.yResolution;
    result.d.viewPerspective = source.d.viewPerspective;
    std::swap(source.d, result.d);
    return true;
}

int convertToTiff(const Arguments& args, const std::string& in, const std::string& out) {
    int32_t format = FMT_TIF;
    if (args.has("--format")) {
        const std::string& name = args.last("--format");
        const FormatName* byName = formatByName(name);
        int64_t id = 0;
        if (byName) format = byName->id;
        else if (parseInteger(name, INT32_MIN, INT32_MAX, id) && formatById(int32_t(id))) format = int32_t(id);
        else return reportUsage("convert", "unknown format " + name + " (see --help for the names and numbers)");
    }
    int32_t page = 1;
    if (!pageOption("convert", args, page)) return kExitUsage;
    int64_t bits = 0;
    if (args.has("--bits") && (!parseInteger(args.last("--bits"), 1, 64, bits) || !vxhost::isBitmapDepth(static_cast<int32_t>(bits))))
        return reportUsage("convert", "--bits needs 1 to 8, 16, 24 or 32");
    if (args.has("--second") && !isExifFormat(format))
        return reportUsage("convert", "--second is for --format exif or exif-ycc");
    // An EXIF save always makes a whole new file, never an appended page.
    if (args.has("--append") && isExifFormat(format))
        return reportUsage("convert", "--append cannot be used with --format exif or exif-ycc");
    CommentStore comments;
    if (!collectComments(args, format, comments)) return kExitUsage;
    uint32_t loadFlags = args.has("--keep-orientation") ? LOAD_KEEP_ORIENTATION : 0;

    int exitCode = kExitOk;
    if (outputIsAnInput(args, in, out, exitCode)) return exitCode;
    const bool partial = args.has("--partial");
    vxhost::OwnedBitmap source, second;
    if (!loadSource(in, page, args.has("--page"), loadFlags, partial, source, exitCode)) return exitCode;
    if (args.has("--second") && !loadSource(args.last("--second"), 1, false, loadFlags, partial, second, exitCode))
        return exitCode;

    vxhost::SaveSettings settings;
    settings.format = format;
    settings.bits = bits ? int32_t(bits) : defaultSaveBits(format, source.d.bitsPerPixel);
    if (args.has("--dither") && !ditherSource(in, settings.bits, source, exitCode)) return exitCode;
    settings.append = args.has("--append");
    settings.comments = &comments.table;
    settings.second = args.has("--second") ? &second.d : nullptr;
    std::string error;
    int32_t result = vxhost::savePageSafely(out, source.d, settings, error);
    if (!error.empty()) return reportCreateFailure(out, error);
    if (result != VX_SUCCESS) return reportResult(out, result);
    return kExitOk;
}

}  // namespace

int runConvert(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    Arguments args;
    std::vector<OptionSpec> specs = {{"--page", true},   {"--bits", true},  {"--keep-orientation", false},
                                     {"--format", true}, {"--append", false}, {"--set", true},
                                     {"--second", true},  {"--partial", false}, {"--dither", false}};
    if (!parseArguments("convert", argc, argv, 2, specs, args)) return kExitUsage;
    if (args.positional.size() != 2) return reportUsage("convert", "needs IN and OUT");
    std::string in = args.positional[0];
    std::string out = args.positional[1];
    // "-" reads standard input; "tif:-", "png:-", ... write standard output.
    StdioFiles stdio;
    int exitCode = kExitOk;
    if (isStdioName(out)) {
        if (args.has("--append")) return reportUsage("convert", "--append needs a file, not standard output");
        if (!stdio.output(out)) return reportUsage("convert", "standard output is named tif:-, png:-, ppm:-, pgm:-, pbm:- or pam:-");
    }
    if (!stdio.input(in, exitCode)) return exitCode;
    if (args.has("--second") && args.last("--second") == "-")
        return reportUsage("convert", "--second - is not supported; give the second page as a file");
    if (isTiffName(out)) {
        exitCode = convertToTiff(args, in, out);
        if (exitCode == kExitOk) stdio.sendOutput(exitCode);
        return exitCode;
    }
    if (vxhost::pictureFormatForName(out) != vxhost::PictureFormat::Unknown) {
        if (args.has("--dither") && !args.has("--bits")) return reportUsage("convert", "--dither needs --bits 1 or 8");
        exitCode = convertToPicture(args, in, out);
        if (exitCode == kExitOk) stdio.sendOutput(exitCode);
        return exitCode;
    }
    return reportUsage("convert", "OUT must end in .tif, .tiff, .png, .ppm, .pgm, .pbm or .pam");
}

}  // namespace vxtool
