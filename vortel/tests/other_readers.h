#pragma once

// Rendered files as other programs read them: ffprobe's view of a file's
// video stream and ffmpeg's conversions of it (Debian's ffmpeg, a test
// dependency installed by scripts/install-deps), and mencoder's decode.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vortel_test {

// Runs the program (its name first among the words) with its input empty;
// returns what it printed on its standard output. Throws
// std::runtime_error with all it printed when it fails or cannot be run.
std::string run_program(std::vector<std::string> words);

// ffprobe's entries of the file's first video stream ("r_frame_rate",
// "color_space", ...) as it prints them, for the entries named.
std::map<std::string, std::string> probe_video_stream(
    const std::string& path, const std::vector<std::string>& entries);

// Runs ffmpeg quietly with the arguments, overwriting its output files.
void run_ffmpeg(const std::vector<std::string>& arguments);

} // namespace vortel_test
