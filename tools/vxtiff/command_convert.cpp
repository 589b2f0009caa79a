// vxtiff convert: its options, and the one-page core: a TIFF page to a picture
// file (through fltLoad), and the source of a TIFF page to save (fltSave).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "convert_page.h"
#include "convert_pages.h"
#include "format_names.h"
#include "kernel_bitmap.h"
#include "load_host.h"
#include "page_extent.h"
#include "picture_bitmap.h"
#include "picture_file.h"
#include "picture_stream.h"
#include "stdio_files.h"
#include "tool_common.h"
#include "dither.h"

namespace vxtool {

namespace {

// Turns the arguments of the convert command into one of two conversions and supplies single-page
// steps for them. runConvert parses the options, lets StdioFiles deal with the standard input and
// output names, and then picks convertToTiff or convertToPictures from the ending of OUT.
// convertPageToPicture takes a TIFF page to a picture file, while loadSource and ditherSource
// prepare the bitmap a save starts from. TIFF pages follow one order: describe the page, check
// that the file holds its data, then load it. The bool helpers report their own failures and
// return false with exitCode set, so a caller just passes that code on.
constexpr const char* kHelp =
    "usage: vxtiff convert IN.tif OUT [--page N | --pages LIST] [--bits 1|8|24] [--dither]\n"
    "                      [--keep-orientation] [--partial]\n"
    "       vxtiff convert IN... OUT.tif [--format NAME] [--page N | --pages LIST]\n"
    "                      [--bits N] [--dither] [--append] [--strip] [--set NAME=VALUE]...\n"
    "                      [--second IN2] [--partial]\n"
    "\n"
    "IN - reads standard input; OUT tif:-, png:-, ppm:-, pgm:-, pbm:- or pam:-\n"
    "writes standard output in that form.\n"
    "\n"
    "With OUT ending in .png, .ppm, .pgm, .pbm or .pam: loads page N (default 1)\n"
    "of IN and writes the picture as a viewer shows it (palettes expanded, or kept\n"
    "in PNG; orientation applied; PNG keeps the page's resolution). With %d in\n"
    "OUT (or %03d, zero-padded), writes one picture per page --pages selects:\n"
    "page-%d.png gives page-1.png, page-2.png, ...\n"
    "  --bits N             the picture's depth: 1 black and white (luminance\n"
    "                       threshold), 8 grey or at most 256 colours (the save's\n"
    "                       palette rule below), 24 colour (default); grey is\n"
    "                       written as grey. The page is loaded at that depth.\n"
    "  --dither             with --bits 1 or 8: error diffusion instead\n"
    "  --keep-orientation   let the module hand the orientation over instead of\n"
    "                       rotating; the tool then applies it itself\n"
    "\n"
    "With OUT ending in .tif or .tiff: saves every page of every IN (a TIFF file,\n"
    "or a PNG, PNM or PAM picture as one page) as pages of OUT, in order. Each\n"
    "page keeps its own format unless --format is given; one that cannot be\n"
    "written so (an EXIF page not at the start of a new file; --bits a fax, CMYK\n"
    "or YCbCr format cannot take) goes in the nearest format, with a note. Each\n"
    "TIFF page keeps its text comments, and in an EXIF format its EXIF and GPS\n"
    "fields; a PNG's resolution (pHYs) is kept, other pictures get 72 per inch.\n"
    "  --format NAME   none, lzw, packbits, ccitt, g3, g3-2d, g4, cmyk,\n"
    "                  lzw-cmyk, packbits-cmyk, ycc, lzw-ycc, packbits-ycc, exif,\n"
    "                  exif-ycc, or a format number (3, 17, 87, ...); default:\n"
    "                  each page's own, none for pictures\n"
    "  --bits N        bits per pixel written: 1-8, 16, 24 or 32 (default: the\n"
    "                  source's own; 1 for the fax formats; 24 for YCbCr, and for\n"
    "                  CMYK unless the source has 24 or 32). At 2 to 8 bits a\n"
    "                  picture with no more colours than the depth holds keeps\n"
    "                  them; a grey one gets the grey ramp; any other a palette\n"
    "                  built from its own colours (median cut), each pixel taking\n"
    "                  the nearest. At 1 bit colour is thresholded on luminance.\n"
    "  --dither        spread each pixel's error to its neighbours (Floyd-Steinberg)\n"
    "                  at 1 to 8 bits instead of taking the nearest colour alone\n"
    "  --append        add the pages to the end of an existing OUT\n"
    "  --strip         do not carry the source pages' comments\n"
    "  --set NAME=VALUE  a comment for every page, over any carried value:\n"
    "                  Artist, Copyright, DateTime, ImageDescription,\n"
    "                  HostComputer, Make, Model, DocumentName, PageName, Software,\n"
    "                  and with the EXIF formats the EXIF and GPS fields\n"
    "                  (DateTimeOriginal, FNumber=28/10, GPSLatitude=1/1,2/1,3/1,\n"
    "                  Flash=1, ...); texts as text, rationals as n/d or as\n"
    "                  decimals (FNumber=2.8) separated by commas, shorts as numbers\n"
    "  --second IN2    the second page of a one-page EXIF save (- reads standard\n"
    "                  input, when IN is not - too)\n"
    "\n"
    "Either way:\n"
    "  --page N        only page N of IN\n"
    "  --pages LIST    the pages of IN in LIST, in that order: 1,3-5 or 2- (to the\n"
    "                  last page); with one IN only\n"
    "  --partial       convert a TIFF page whose strip or tile data is cut short by\n"
    "                  the end of its file (its missing rows blank); without it\n"
    "                  such a page is refused\n"
    "\n"
    "OUT is written under a temporary name beside it and renamed over it only when\n"
    "every page is in it: a failed run leaves OUT as it was. One appended page is\n"
    "linked into OUT's pages only once it is written; several go into a copy of\n"
    "OUT that replaces it. Runs writing the same OUT wait for each other. OUT may\n"
    "be an input: all its pages are kept. Writing only some pages (--page,\n"
    "--pages, --second) or a picture over an input is refused unless with --append.\n"
    "\n"
    "examples:\n"
    "  vxtiff convert scan.tif scan-lzw.tif --format lzw\n"
    "  vxtiff convert a.tif b.png c.tif all.tif\n"
    "  vxtiff convert scan.tif page-%d.png --pages 1-\n";

}  // namespace

// Compares the end of the name without regard to case, so SCAN.TIF counts. The path's characters
// are lowered but those of e are not, so an ending added here must be written in lower case. Both
// endings are needed: "x.tiff" fails the first test, because its last four characters are "tiff".
bool isTiffName(const std::string& path) {
    auto ends = [&path](const char* e) {
        size_t n = std::strlen(e);
        // Without this test, path.size() - n below would wrap round to a huge index for a name
        // shorter than the ending.
        if (path.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != e[i]) return false;
        return true;
    };
    return ends(".tif") || ends(".tiff");
}

// Judges by content, not by name. A file that cannot be opened or has fewer than four bytes gives
// false, the same answer as a file of another kind, so a caller that must tell these apart has to
// check the file first, as loadSource does.
bool startsLikeTiff(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    unsigned char h[4] = {0, 0, 0, 0};
    size_t got = std::fread(h, 1, 4, f);
    std::fclose(f);
    if (got != 4) return false;
    // The number 42 follows the byte order mark in that same order: 42, 0 after "II" and 0, 42
    // after "MM". A BigTIFF file carries 43 there and so gives false.
    return (h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
           (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42);
}

namespace {

// A page whose data the file does not hold is refused unless --partial is
// given; then it is converted with a warning.
bool acceptStoredData(const std::string& path, const FileInfoRecord& info, const vxhost::PageExtent& extent,
                      bool partial, int& exitCode) {
    if (!extent.truncated()) return true;
    // The message has two forms. cutByEnd() is asked first, so a page that is both cut off and
    // short in a byte count is described by the file's end; the other form relies on the
    // short-count fields being filled in.
    const std::string page = "page " + std::to_string(info.pageNumber) + " is truncated: ";
    // The module reads an uncompressed strip's rows on from its offset
    // whatever its count says, so rows past a short count come from the
    // bytes that follow it; rows past the end of the file are blank.
    const std::string what =
        extent.cutByEnd() ? page + "its data should end at byte " + std::to_string(extent.dataEnd) +
                                " but the file has " + std::to_string(extent.fileSize) + " bytes"
                          : page + "its strip at byte " + std::to_string(extent.shortOffset) + " holds " +
                                std::to_string(extent.shortBytes) + " of the " + std::to_string(extent.shortNeeds) +
                                " bytes its rows need";
    // Refusing is an error and sets exitCode. With --partial the same finding becomes a warning on
    // stderr and exitCode is left alone, so the conversion can still end in success.
    if (!partial) {
        exitCode = reportError(path, what + " (--partial converts what is there)");
        return false;
    }
    std::fprintf(stderr, "vxtiff: %s: warning: %s; %s\n", shownName(path).c_str(), what.c_str(),
                 extent.cutByEnd() ? "the rows past the end are blank"
                                   : "the rows past its count are read from the bytes that follow it");
    return true;
}

// The page described and its extent read, unless planning did both.
bool planPage(const std::string& path, int32_t page, uint32_t flags, const PlannedPage* planned, PlannedPage& out,
              int& exitCode) {
    // A planned page is copied as it stands; page and flags are not looked at, so they must be the
    // ones the plan was made with.
    if (planned) {
        out = *planned;
        return true;
    }
    if (!describeRequestedPage(path, page, flags, out.info, exitCode)) return false;
    // The extent is looked up by the page number in the record just described, so that info and
    // extent speak of the same page.
    out.extent = vxhost::pageExtentOf(path, out.info.pageNumber);
    return true;
}

// Loads a TIFF page through the module into bitmap (reporting any failure).
bool loadTiffPage(const std::string& path, int32_t page, int32_t bits, uint32_t flags, bool partial,
                  vxhost::OwnedBitmap& bitmap, int& exitCode, const PlannedPage* planned) {
    PlannedPage p;
    if (!planPage(path, page, flags, planned, p, exitCode)) return false;
    // Checked before the load, so a refused page costs no decoding and leaves bitmap as the caller
    // passed it.
    if (!acceptStoredData(path, p.info, p.extent, partial, exitCode)) return false;
    int32_t result = vxhost::loadPage(path, page, bits, flags, bitmap);
    if (result != VX_SUCCESS) {
        exitCode = reportResult(path, result);
        return false;
    }
    return true;
}

}  // namespace

// Fills bitmap from a TIFF page or from a picture file, decided by the file's first bytes. TIFF
// pages are requested at 24 bits whatever depth will be saved; bringing them down to fewer bits is
// left to later steps. On false the failure has been reported and exitCode holds the code to
// return.
bool loadSource(const std::string& path, int32_t page, bool pageGiven, uint32_t flags, bool partial,
                vxhost::OwnedBitmap& bitmap, int& exitCode, const PlannedPage* planned) {
    // A planned page was checked and found TIFF when the pages were planned.
    if (planned) return loadTiffPage(path, page, 24, flags, partial, bitmap, exitCode, planned);
    // Has to come before startsLikeTiff: that answers false for a file it cannot open, which would
    // send a missing file to the picture reader and give a misleading message.
    if (!checkInputFile(path, exitCode)) return false;
    if (startsLikeTiff(path)) return loadTiffPage(path, page, 24, flags, partial, bitmap, exitCode, planned);
    // Without --page or with --page 1 a picture passes; --page 2 is refused here rather than
    // quietly giving the only page there is.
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

// Takes one of two routes after the common checks. At 8 bits or fewer the whole page is held in
// memory and reduced; at greater depths the rows are streamed into the file. The return value is
// the exit code, and any failure has been reported by then.
int convertPageToPicture(const std::string& in, int32_t page, int32_t bits, bool dither, uint32_t flags,
                         bool partial, const std::string& out, const PlannedPage* planned) {
    PlannedPage p;
    int exitCode = kExitOk;
    if (!planPage(in, page, flags, planned, p, exitCode)) return exitCode;
    if (!acceptStoredData(in, p.info, p.extent, partial, exitCode)) return exitCode;
    std::string error;
    if (bits <= 8) {
        // The picture at the depth asked for, whatever depth the module could
        // deliver the page at: black and white or at most 256 colours (diffused
        // with --dither); grey written as grey where the form has grey. The
        // reduction needs the whole picture.
        // The page is described and its data checked above already.
        vxhost::OwnedBitmap bitmap;
        // loadPage is called directly because loadTiffPage would run acceptStoredData again and
        // print the --partial warning a second time.
        const int32_t loaded = vxhost::loadPage(in, page, bits, flags, bitmap);
        if (loaded != VX_SUCCESS) return reportResult(in, loaded);
        vxhost::Picture picture;
        if (!vxhost::viewBitmap(bitmap.d, picture, error)) return reportError(in, error);
        vxhost::Picture reduced;
        if (!vxhost::reduceColours(picture, bits, dither, reduced))
            return reportError(in, "cannot be reduced to " + std::to_string(bits) + " bits");
        picture = std::move(reduced);
        // The reduced picture is tested, not the loaded one, since its pixels are the ones that
        // get written.
        if (vxhost::isGreyPicture(picture)) picture = vxhost::convertKind(picture, vxhost::PixelKind::Grey);
        // From here on failures belong to OUT and are reported under its name; the ones above are
        // reported under IN.
        if (!vxhost::writePictureFile(out, picture, error)) return reportCreateFailure(out, error);
        return kExitOk;
    }
    // Rows go to the picture file as they are loaded.
    const int32_t result = vxhost::loadPageToPictureFile(in, page, bits, flags, out, error);
    // A message in error says more than the result code, so it is used first. The code still
    // decides whom to blame: a create or write failure is reported against OUT, anything else
    // against IN. A failure that left no message falls through to the test of result below.
    if (!error.empty()) {
        if (result == VX_ERR_CREATE || result == VX_ERR_WRITE) return reportCreateFailure(out, error);
        return reportError(in, error);
    }
    if (result != VX_SUCCESS) return reportResult(in, result);
    return kExitOk;
}

// Replaces source by its dithered form at the given depth, ready for the save. Above 8 bits there
// is nothing to diffuse and source stays as it is. It is also unchanged on failure, because the
// new bitmap is built separately and swapped in last.
bool ditherSource(const std::string& in, int32_t bits, vxhost::OwnedBitmap& source, int& exitCode) {
    if (bits > 8) return true;
    vxhost::Picture picture, dithered;
    std::string error;
    // bitmapToPicture explains its failure in error, but reduceColours has no such argument, so an
    // empty error here means the reduction failed and the fixed text is used.
    if (!vxhost::bitmapToPicture(source.d, picture, error) || !vxhost::reduceColours(picture, bits, true, dithered)) {
        exitCode = reportError(in, error.empty() ? "cannot be dithered" : error);
        return false;
    }
    vxhost::OwnedBitmap result;
    if (!vxhost::pictureToBitmap(dithered, result, error)) {
        exitCode = reportError(in, error);
        return false;
    }
    // The bitmap was rebuilt from a Picture, so the resolution and orientation are copied over
    // from the loaded source; otherwise the saved page could lose them.
    result.d.xResolution = source.d.xResolution;
    result.d.yResolution = source.d.yResolution;
    result.d.viewPerspective = source.d.viewPerspective;
    // After the swap, result holds the old descriptor and takes it along when it goes out of
    // scope, while source owns the dithered one.
    std::swap(source.d, result.d);
    return true;
}

// Gives the depth to save at when none is asked for. Fax formats hold 1 bit and YCbCr 24 whatever
// the source has. CMYK keeps a 32-bit source at 32 and takes all others to 24, so an 8-bit source
// becomes 24. Other formats keep the source's depth: 4 stays 4.
int32_t defaultSaveBits(int32_t format, int32_t sourceBits) {
    if (isFaxFormat(format)) return 1;
    if (isYccFormat(format)) return 24;
    if (isCmykFormat(format)) return sourceBits == 32 ? 32 : 24;
    return sourceBits;
}

int runConvert(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    Arguments args;
    // The flag beside each name tells whether the option takes a value: --page does, --append does
    // not.
    std::vector<OptionSpec> specs = {{"--page", true},   {"--bits", true},    {"--keep-orientation", false},
                                     {"--format", true}, {"--append", false}, {"--set", true},
                                     {"--second", true}, {"--partial", false}, {"--pages", true},
                                     {"--strip", false}, {"--dither", false}};
    if (!parseArguments("convert", argc, argv, 2, specs, args)) return kExitUsage;
    if (args.positional.size() < 2) return reportUsage("convert", "needs IN and OUT");
    // The last name is OUT and the rest are inputs: "a.tif b.png all.tif" gives two inputs and
    // all.tif. The count test above guarantees at least one input and keeps end() - 1 valid.
    std::vector<std::string> inputs(args.positional.begin(), args.positional.end() - 1);
    std::string out = args.positional.back();
    // "-" reads standard input; "tif:-", "png:-", ... write standard output.
    StdioFiles stdio;
    int exitCode = kExitOk;
    // Must run before the tests on OUT's ending further down, since a name such as "tif:-" ends in
    // neither .tif nor .tiff.
    if (isStdioName(out)) {
        if (args.has("--append")) return reportUsage("convert", "--append needs a file, not standard output");
        if (!stdio.output(out)) return reportUsage("convert", "standard output is named tif:-, png:-, ppm:-, pgm:-, pbm:- or pam:-");
    }
    const bool secondFromStdin = args.has("--second") && args.last("--second") == "-";
    // Counts while the inputs still read "-", before stdio.input is handed each name by reference.
    // One "-" among the inputs together with --second - makes 2 and is refused, because the stream
    // cannot be read again.
    const auto stdinInputs = std::count(inputs.begin(), inputs.end(), std::string("-")) + (secondFromStdin ? 1 : 0);
    if (stdinInputs > 1)
        return reportUsage("convert", secondFromStdin ? "IN and --second cannot both be - (standard input is read once)"
                                                      : "standard input can be read once");
    for (std::string& in : inputs)
        if (!stdio.input(in, exitCode)) return exitCode;
    // The TIFF test comes first, and each branch calls sendOutput only when the conversion
    // succeeded, so a failed run sends nothing. sendOutput gets exitCode by reference, which is
    // why the variable is returned afterwards and not kExitOk.
    if (isTiffName(out)) {
        exitCode = convertToTiff(args, inputs, out, stdio);
        if (exitCode == kExitOk) stdio.sendOutput(exitCode);
        return exitCode;
    }
    if (vxhost::pictureFormatForName(out) != vxhost::PictureFormat::Unknown) {
        // Pictures are written in 24-bit colour by default, where error diffusion has nothing to
        // do, so --dither alone is refused here. The TIFF branch has no such test, as the depth
        // there can come from the source or the format.
        if (args.has("--dither") && !args.has("--bits")) return reportUsage("convert", "--dither needs --bits 1 or 8");
        exitCode = convertToPictures(args, inputs, out);
        if (exitCode == kExitOk) stdio.sendOutput(exitCode);
        return exitCode;
    }
    return reportUsage("convert", "OUT must end in .tif, .tiff, .png, .ppm, .pgm, .pbm or .pam");
}

}  // namespace vxtool
