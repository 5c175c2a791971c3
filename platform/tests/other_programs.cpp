/*
 * Runs command-line programs for the tests with posix_spawnp, their input from /dev/null and their
 * standard output and error sent to temporary files, then waits, with a deadline when one is
 * given. run returns the standard output and turns a failure to start, a timeout, a nonzero exit
 * or a death by signal into exceptions whose messages carry both outputs. The public wrappers put
 * each program's fixed leading words before the caller's arguments; only dvgrab gets a time limit.
 */
#include "platform/tests/other_programs.h"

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

// A temporary file a program's output goes to; read back and removed.
class output_file {
public:
    // mkstemp replaces the XXXXXX of m_name in place, so m_name names this object's file until the
    // destructor removes it.
    explicit output_file(const std::string& program)
    {
        m_fd = ::mkstemp(m_name);
        if (m_fd < 0)
            throw std::runtime_error("cannot make a log file for " + program);
    }
    ~output_file()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        ::unlink(m_name);
    }
    int fd() const { return m_fd; }
    // Setting m_fd to -1 keeps the destructor from closing it again; the file stays for text.
    void close()
    {
        ::close(m_fd);
        m_fd = -1;
    }
    std::string text() const
    {
        std::ifstream in(m_name);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

private:
    // 32 bytes hold the 29-character template and its terminator.
    char m_name[32] = "/tmp/other_program_log_XXXXXX";
    int m_fd = -1;
};

// Runs the program with the words given (its name first), its input empty;
// returns what it printed on its standard output, and keeps what it
// printed on either for the error it throws. One still running after
// `seconds` (0: no limit) is killed and fails.
std::string run(std::vector<std::string> words, int seconds = 0)
{
    const std::string program = words.front();
    // argv points into words, which run holds by value, so the pointers stay valid through the
    // spawn.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    output_file out(program);
    output_file err(program);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the two files as descriptors 1 and 2 and /dev/null as 0.
    posix_spawn_file_actions_adddup2(&actions, out.fd(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd(), 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies are closed at once; the child has its own.
    out.close();
    err.close();
    int status = 0;
    bool killed = false;
    if (spawned == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            // With a limit, waitpid polls without blocking every 20 ms; without one it blocks
            // until the child ends. EINTR retries, and any other error stops waiting.
            const pid_t done = ::waitpid(pid, &status, seconds > 0 ? WNOHANG : 0);
            if (done == pid || (done < 0 && errno != EINTR))
                break;
            if (done == 0 && std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                killed = true;
                // Reaps the killed child, retrying on EINTR.
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
                break;
            }
            if (done == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Read before any throw so the messages can include them.
    const std::string output = out.text();
    const std::string printed = output + err.text();
    if (spawned != 0)
        throw std::runtime_error(program + " cannot be run (" + std::string(std::strerror(spawned))
            + "): scripts/install-deps installs it");
    if (killed)
        throw timed_out(program + " did not end within " + std::to_string(seconds) + " s:\n" + printed);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // "Unknown encoder" in either output marks the failure as missing_encoder.
        if (printed.find("Unknown encoder") != std::string::npos)
            throw missing_encoder(program + " lacks an encoder:\n" + printed);
        throw std::runtime_error(program + " failed:\n" + printed);
    }
    return output;
}

std::vector<std::string> command(std::vector<std::string> words, const std::vector<std::string>& arguments)
{
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

} // namespace

std::string output_of(const std::vector<std::string>& words)
{
    return run(words);
}

void mencoder(const std::vector<std::string>& arguments)
{
    run(command({ "mencoder", "-really-quiet" }, arguments));
}

void ffmpeg(const std::vector<std::string>& arguments)
{
    // -y overwrites outputs without asking, and -nostdin keeps ffmpeg from reading input.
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
    // Killed and reported as timed out after 20 seconds.
    run(command({ "dvgrab" }, arguments), 20);
}

} // namespace other_programs
