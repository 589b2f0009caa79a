// vxtiff convert over pages: which pages of which inputs are converted, in
// which format each, into one TIFF file or into one picture per page.
#pragma once

#include <string>
#include <vector>

#include "stdio_files.h"
#include "tool_common.h"

namespace vxtool {

// Every selected page of every input (pictures as one page each) into the
// one TIFF file out, each in --format or its own format; the exit code.
// --second - is read from standard input through stdio.
int convertToTiff(const Arguments& args, const std::vector<std::string>& inputs, const std::string& out,
                  StdioFiles& stdio);

// The selected pages of one TIFF input (page 1 by default) as pictures, one
// file per page named by out's %d; the exit code.
int convertToPictures(const Arguments& args, const std::vector<std::string>& inputs, const std::string& out);

}  // namespace vxtool
