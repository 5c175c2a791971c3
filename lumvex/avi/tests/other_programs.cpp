/*
 * Runs other programs for tests as child processes: `run` spawns the program by name through the
 * search path, reads an empty input from /dev/null and sends its output and errors to one
 * temporary log file. It then waits, with an optional deadline, and turns a failed start, a
 * timeout or a non-zero exit into an exception that carries the log. Each public wrapper puts its
 * program's fixed words before the caller's arguments; only `dvgrab` has a time limit.
 */
#include "lumvex/avi/tests/other_programs.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace other_programs {

namespace {

// Runs the program with the words given (its name first), its input empty
// and its output kept for the error it throws; one still running after
// `seconds` (0: no limit) is killed and fails.
void run(std::vector<std::string> words, int seconds = 0)
{
    const std::string program = words.front();
    std::vector<char*> argv;
    // `argv` points into the strings of `words`, which is taken by value so those buffers stay
    // alive and writable through the spawn.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    char log[] = "/tmp/other_program_log_XXXXXX";
    const int fd = ::mkstemp(log);
    if (fd < 0)
        throw std::runtime_error("cannot make a log file for " + program);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output and errors go to the same file, so the thrown message holds both in the order
    // written.
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    int status = 0;
    bool killed = false;
    if (spawned == 0) {
        // With `seconds` 0 this deadline is never checked, because `waitpid` then blocks and never
        // returns 0.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            // A limit makes this a poll every 20 ms, so the deadline can be checked between polls;
            // EINTR just loops again.
            const pid_t done = ::waitpid(pid, &status, seconds > 0 ? WNOHANG : 0);
            if (done == pid || (done < 0 && errno != EINTR))
                break;
            if (done == 0 && std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                killed = true;
                // The killed child is reaped, retrying on EINTR, so that no zombie is left.
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
                break;
            }
            if (done == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(log);
    // `posix_spawnp` returns its error number rather than setting errno, hence
    // `strerror(spawned)`.
    if (spawned != 0)
        throw std::runtime_error(program + " cannot be run (" + std::string(std::strerror(spawned))
            + "): scripts/install-deps installs it");
    if (killed)
        throw timed_out(program + " did not end within " + std::to_string(seconds) + " s:\n" + output);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // A missing encoder gets its own exception type, which callers can catch apart from other
        // failures.
        if (output.find("Unknown encoder") != std::string::npos)
            throw missing_encoder(program + " lacks an encoder:\n" + output);
        throw std::runtime_error(program + " failed:\n" + output);
    }
}

std::vector<std::string> command(std::vector<std::string> words, const std::vector<std::string>& arguments)
{
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

} // namespace

void mencoder(const std::vector<std::string>& arguments)
{
    run(command({ "mencoder", "-really-quiet" }, arguments));
}

void ffmpeg(const std::vector<std::string>& arguments)
{
    // `-nostdin` keeps ffmpeg from reading the terminal, and `-y` overwrites an existing output
    // file instead of asking.
    run(command({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" }, arguments));
}

void convert(const std::vector<std::string>& arguments)
{
    run(command({ "convert" }, arguments));
}

void tiff_tool(const std::string& name, const std::vector<std::string>& arguments)
{
    run(command({ name }, arguments));
}

void dvgrab(const std::vector<std::string>& arguments)
{
    run(command({ "dvgrab" }, arguments), 20);
}

} // namespace other_programs
