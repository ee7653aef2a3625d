#include "nlibrary/platform/execute.h"

#include "nlibrary/platform/pathtext.h"
#include "nlibrary/platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A text with U+0000 cannot be handed over as a C string without changing
// its meaning.
bool HoldsNul(const NString& text) {
    return text.Find(u'\0') >= 0;
}

int64_t Spawn(const std::vector<std::string>& words, bool wait) {
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        NPlatformSetLastError(error);
        return -1;
    }
    if (!wait) {
        // Nobody else waits for the program: a thread of its own collects its
        // end, so that it does not stay behind as a zombie.
        try {
            std::thread([pid] {
                int ignored = 0;
                while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the program runs all the same.
        }
        return pid;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            NPlatformCaptureErrno();
            return -1;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

int64_t NPlatformStartProgram(const NString& program, const NArray<NString>& arguments, bool wait) {
    // Every word is converted (and a word holding U+0000 refused) before
    // anything starts. Arguments are often paths: they take the names' form.
    std::vector<std::string> words;
    words.push_back(NPlatformPathToSystem(program));
    for (const NString& argument : arguments)
        words.push_back(NPlatformPathToSystem(argument));
    if (program.IsEmpty()) {
        NPlatformSetLastError(ENOENT);
        return -1;
    }
    return Spawn(words, wait);
}

bool NPlatformOpenDocument(const NString& target, bool wait, int32_t* exitCode) {
    std::string word = NPlatformPathToSystem(target);
    if (word.empty()) {
        NPlatformSetLastError(EINVAL);
        return false;
    }
    // "--" is not understood by xdg-open, so a target that looks like an
    // option is made a path instead of being taken for one.
    if (word[0] == '-')
        word = "./" + word;
    const int64_t result = Spawn({"xdg-open", word}, wait);
    if (result < 0)
        return false;
    if (exitCode)
        *exitCode = wait ? static_cast<int32_t>(result) : 0;
    return true;
}

NString NPlatformGetEnvironment(const NString& name) {
    if (name.IsEmpty() || HoldsNul(name))
        return NString();
    // Values are often paths: they come back in the names' lossless form.
    const char* value = std::getenv(name.ToUtf8().c_str());
    return value ? NPlatformPathFromSystem(value) : NString();
}

void NPlatformSetEnvironment(const NString& name, const NString& value) {
    if (name.IsEmpty() || name.Find(u'=') >= 0 || HoldsNul(name) || HoldsNul(value))
        return;
    std::string bytes;
    try {
        bytes = NPlatformPathToSystem(value);
    } catch (...) {
        return; // a value no environment can hold is left alone, as a bad name is
    }
    ::setenv(name.ToUtf8().c_str(), bytes.c_str(), 1);
}

NString NPlatformSearchPathSeparator() {
    return ":"_ns;
}

void NPlatformRedirectOutput(const NString& path) {
    const std::string file = NPlatformPathToSystem(path);
    std::fflush(stdout);
    if (file.empty()) {
        if (!std::freopen("/dev/tty", "w", stdout))
            NPlatformCaptureErrno();
        return;
    }
    if (!std::freopen(file.c_str(), "w", stdout))
        NPlatformCaptureErrno();
}
