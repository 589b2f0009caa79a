// A new output written under a temporary name in its own folder and renamed
// over the target only once it is complete and on disk, so that a failed or
// interrupted write leaves the target as it was.
#pragma once

#include <string>

namespace vxhost {

class TemporaryOutput {
public:
    TemporaryOutput() = default;
    // Removes the temporary file unless it was committed.
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    // Creates an empty temporary file beside target (following a symbolic
    // link to the file it names), with the mode of the file it will replace.
    // False with a short reason (a target that cannot be written is refused).
    bool create(const std::string& target, std::string& error);
    // The name to write the output under.
    const std::string& path() const { return temporary_; }
    // Flushes the temporary file to disk and renames it over the target.
    bool commit(std::string& error);

private:
    std::string target_, temporary_;
    bool committed_ = false;
};

// Flushes a file written in place (an appended page) to disk.
bool flushToDisk(const std::string& path);

}  // namespace vxhost
