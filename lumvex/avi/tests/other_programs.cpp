#include "lumvex/avi/tests/other_programs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace other_programs {

void mencoder(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words { "mencoder", "-really-quiet" };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    char log[] = "/tmp/mencoder_log_XXXXXX";
    const int fd = ::mkstemp(log);
    if (fd < 0)
        throw std::runtime_error("cannot make a log file for mencoder");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "mencoder", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    int status = 0;
    if (spawned == 0)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(log);
    if (spawned != 0)
        throw std::runtime_error("mencoder cannot be run (" + std::string(std::strerror(spawned))
            + "): scripts/install-deps installs it");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("mencoder failed:\n" + output);
}

} // namespace other_programs
