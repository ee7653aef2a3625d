/*
 * Runs child programs for tests and gives them temporary folders that last as long as their
 * object. Outside Windows, a child's two output streams go through pipes that are read together
 * until both end, and only then is its exit status collected. A folder's path stays empty if
 * creation failed, and cleanup then does nothing.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include "windows_support.inc"
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

NProcessResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment) {
    NProcessResult result;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipe ends out of the child, while the copies made by dup2 as 1 and 2
    // stay open there.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> argStore{path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    for (const auto& e : environment) {
        std::string key = e.substr(0, e.find('='));
        // The "=" in the prefix makes "PATH=x" replace "PATH=..." but leave "PATHEXT=..." alone.
        std::erase_if(envStore, [&](const std::string& s) { return s.rfind(key + "=", 0) == 0; });
        envStore.push_back(e);
    }
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc == 0) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        int open = 2;
        char buffer[4096];
        while (open > 0 && poll(fds, 2, 30000) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    // poll skips negative descriptors, so a finished pipe no longer wakes the
                    // loop.
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                }
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by signal 11 gives 139; status stays -1 if it never started.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
}
#endif

TempDir::TempDir() {
#ifdef _WIN32
    m_path = NewTempDirWindows();
#else
    std::string base = std::filesystem::temp_directory_path().string() + "/nlibrary-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (mkdtemp(name.data()))
        m_path = name.data();
#endif
}

TempDir::~TempDir() {
    if (!m_path.empty()) {
        // The error_code overload reports failures here instead of throwing from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}
