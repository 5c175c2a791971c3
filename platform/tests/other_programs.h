#pragma once

// Files made by other programs, for tests of what users bring: Debian's
// mencoder, ffmpeg, dvgrab, ImageMagick's convert and libtiff's tools
// (test dependencies, installed by scripts/install-deps), and TIFF files laid
// out as other programs lay them.

#include <stdexcept>
#include <string>
#include <vector>

namespace other_programs {

// The program has no encoder of the name the arguments give.
class missing_encoder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs the program (its name first among the words) with its input empty;
// returns what it printed on its standard output. Throws
// std::runtime_error with all it printed when it fails or cannot be run.
std::string output_of(const std::vector<std::string>& words);

// Runs mencoder with the arguments, quietly. Throws std::runtime_error with
// its output when it fails, and says so when it is not installed.
void mencoder(const std::vector<std::string>& arguments);

// Runs ffmpeg with the arguments, quietly, overwriting its output files.
// Throws missing_encoder when it lacks an encoder the arguments name, else
// std::runtime_error as mencoder does.
void ffmpeg(const std::vector<std::string>& arguments);

// Runs ImageMagick's convert with the arguments; throws as mencoder does.
void convert(const std::vector<std::string>& arguments);

// Runs one of libtiff's tools ("tiffcp", "tiffset") with the arguments;
// throws as mencoder does.
void tiff_tool(const std::string& name, const std::vector<std::string>& arguments);

// Writes the TIFF file `from` anew as `to` with its directory before the
// data, as tifffile and Pillow lay files out (ImageMagick and libtiff's
// tools write it after the data): the same tags, strips or tiles and stored
// bytes. Throws std::runtime_error when it cannot.
void tiff_with_directory_first(const std::string& from, const std::string& to);

// A program that did not end in the time it was given (and was killed).
class timed_out : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs dvgrab with the arguments (a raw DV file as its input, so that no
// camera is needed), quietly. Throws std::runtime_error as mencoder does,
// timed_out when it runs for 20 s (it takes a few): now and then it waits
// for good after reading the file.
void dvgrab(const std::vector<std::string>& arguments);

} // namespace other_programs
