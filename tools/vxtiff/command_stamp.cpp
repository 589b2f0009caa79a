// vxtiff stamp: the file's stamp (its second page) through fltGetStamp.
#include <cstdio>
#include <string>

#include "commands.h"
#include "kernel_bitmap.h"
#include "picture_file.h"
#include "stamp_host.h"
#include "stdio_files.h"
#include "tool_common.h"

namespace vxtool {

namespace {

// Writes a TIFF file's stamp to a picture file. runStamp checks the arguments and OUT's ending
// before the module does any work; then loadStamp fills a bitmap, viewBitmap turns it into a
// picture and writePictureFile stores it. sendOutput has to come last, when the picture is
// complete.
constexpr const char* kHelp =
    "usage: vxtiff stamp IN.tif OUT.png\n"
    "\n"
    "Writes the file's stamp, which for TIFF is its second page, as the module\n"
    "obtains it through the host's describe and load callbacks. OUT may also end\n"
    "in .ppm, .pgm, .pbm or .pam.\n";

}  // namespace

int runStamp(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    Arguments args;
    if (!parseArguments("stamp", argc, argv, 2, {}, args)) return kExitUsage;
    if (args.positional.size() != 2) return reportUsage("stamp", "needs IN and OUT");
    std::string in = args.positional[0];
    std::string out = args.positional[1];
    StdioFiles stdio;
    int exitCode = kExitOk;
    if (!stdio.input(in, exitCode)) return exitCode;
    // Comes before the ending test because "png:-" does not itself end in .png.
    if (isStdioName(out) && !stdio.output(out)) return reportUsage("stamp", "standard output is named png:-, pam:-, ...");
    if (vxhost::pictureFormatForName(out) == vxhost::PictureFormat::Unknown)
        return reportUsage("stamp", "OUT must end in .png, .ppm, .pgm, .pbm or .pam");
    if (!checkInputFile(in, exitCode)) return exitCode;
    vxhost::OwnedBitmap bitmap;
    int32_t result = vxhost::loadStamp(in, bitmap);
    if (result != VX_SUCCESS) return reportResult(in, result);
    vxhost::Picture picture;
    std::string error;
    if (!vxhost::viewBitmap(bitmap.d, picture, error)) return reportError(in, error);
    if (!vxhost::writePictureFile(out, picture, error)) return reportCreateFailure(out, error);
    // A false return leaves the failure's code in exitCode, which is still kExitOk up to this
    // call.
    return stdio.sendOutput(exitCode) ? kExitOk : exitCode;
}

}  // namespace vxtool
