// The tool's commands; each returns the process exit code.
#pragma once

namespace vxtool {

int runInfo(int argc, char** argv);
int runTag(int argc, char** argv);
int runTags(int argc, char** argv);
int runComments(int argc, char** argv);
int runConvert(int argc, char** argv);
int runStamp(int argc, char** argv);

// argv[1] is the command's name; its arguments follow.
bool wantsHelp(int argc, char** argv);

}  // namespace vxtool
