/*
 * Runs external programs for tests and returns their output. run_program spawns a command found on
 * PATH, with empty input, and collects its standard output and error in temporary files, which it
 * deletes afterwards. It throws if the program cannot start or does not exit with status 0.
 * probe_video_stream and run_ffmpeg build ffprobe and ffmpeg command lines on top of it.
 */
#include "vortel/tests/other_readers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vortel_test {

namespace {

std::string read_and_remove(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path);
    return text;
}

} // namespace

std::string run_program(std::vector<std::string> words)
{
    const std::string program = words.front();
    // argv points into the by-value words, which stay alive until the spawn returns. The trailing
    // nullptr ends the list as exec requires.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    char out_name[] = "/tmp/tavelo_vortel_out_XXXXXX";
    char err_name[] = "/tmp/tavelo_vortel_err_XXXXXX";
    // mkstemp fills in the XXXXXX and opens a unique file.
    const int out = ::mkstemp(out_name);
    const int err = ::mkstemp(err_name);
    if (out < 0 || err < 0)
        throw std::runtime_error("cannot make the log files for " + program);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // Standard input comes from /dev/null, so a program that reads input sees end-of-file instead
    // of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawnp returns an error number instead of setting errno.
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out);
    ::close(err);
    int status = 0;
    if (spawned == 0)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // Both logs are read and unlinked before any throw, so no temporary file outlives the call.
    const std::string output = read_and_remove(out_name);
    const std::string errors = read_and_remove(err_name);
    if (spawned != 0)
        throw std::runtime_error(program + " cannot be run (" + std::string(std::strerror(spawned))
            + "): scripts/install-deps installs it");
    // A signal death or a nonzero exit reports both outputs together.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " failed:\n" + output + errors);
    return output;
}

std::map<std::string, std::string> probe_video_stream(
    const std::string& path, const std::vector<std::string>& entries)
{
    std::string list;
    for (const std::string& e : entries)
        list += (list.empty() ? "" : ",") + e;
    const std::string text = run_program({ "ffprobe", "-v", "error", "-select_streams", "v:0",
        "-show_entries", "stream=" + list, "-of", "default=noprint_wrappers=1", path });
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    return values;
}

void run_ffmpeg(const std::vector<std::string>& arguments)
{
    // -y overwrites existing outputs, and -nostdin keeps ffmpeg from reading input.
    std::vector<std::string> words = { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
    words.insert(words.end(), arguments.begin(), arguments.end());
    run_program(words);
}

} // namespace vortel_test
