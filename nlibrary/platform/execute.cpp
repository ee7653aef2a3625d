/*
 * Starts programs, opens documents with the desktop's handler, and reaches the environment and
 * standard output of this process. Both starting functions check their texts, convert them to
 * UTF-8 and end in Spawn, which gives the process id, or the exit code when waiting, and -1 on
 * failure.
 */
#include "nlibrary/platform/execute.h"

#include "nlibrary/platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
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
    // These pointers lead into the strings of words, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error comes back as the result and not through errno. A name without a slash is searched
    // for in PATH.
    const int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        NPlatformSetLastError(error);
        return -1;
    }
    if (!wait)
        return pid;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR only repeats it.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            NPlatformCaptureErrno();
            return -1;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Follows the shell's convention: a child killed by signal 9 gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

int64_t NPlatformStartProgram(const NString& program, const NArray<NString>& arguments, bool wait) {
    std::vector<std::string> words;
    if (program.IsEmpty() || HoldsNul(program)) {
        NPlatformSetLastError(ENOENT);
        return -1;
    }
    words.push_back(program.ToUtf8());
    for (const NString& argument : arguments) {
        if (HoldsNul(argument)) {
            NPlatformSetLastError(EINVAL);
            return -1;
        }
        words.push_back(argument.ToUtf8());
    }
    return Spawn(words, wait);
}

bool NPlatformOpenDocument(const NString& target, bool wait, int32_t* exitCode) {
    if (target.IsEmpty() || HoldsNul(target)) {
        NPlatformSetLastError(EINVAL);
        return false;
    }
    // "--" is not understood by xdg-open, so a target that looks like an
    // option is made a path instead of being taken for one.
    std::string word = target.ToUtf8();
    if (word[0] == '-')
        word = "./" + word;
    const int64_t result = Spawn({"xdg-open", word}, wait);
    if (result < 0)
        return false;
    // Without waiting, result is a process id, so 0 is stored instead. On failure exitCode stays
    // untouched.
    if (exitCode)
        *exitCode = wait ? static_cast<int32_t>(result) : 0;
    return true;
}

NString NPlatformGetEnvironment(const NString& name) {
    if (name.IsEmpty() || HoldsNul(name))
        return NString();
    const char* value = std::getenv(name.ToUtf8().c_str());
    // An unset variable and an empty one both give "".
    return value ? NString::FromUtf8(value) : NString();
}

void NPlatformSetEnvironment(const NString& name, const NString& value) {
    // An '=' would end the name early in the environment's name=value form.
    if (name.IsEmpty() || name.Find(u'=') >= 0 || HoldsNul(name) || HoldsNul(value))
        return;
    ::setenv(name.ToUtf8().c_str(), value.ToUtf8().c_str(), 1);
}

NString NPlatformSearchPathSeparator() {
    return ":"_ns;
}

void NPlatformRedirectOutput(const NString& path) {
    // Pending output must reach the old target before the switch.
    std::fflush(stdout);
    if (path.IsEmpty() || HoldsNul(path)) {
        if (!std::freopen("/dev/tty", "w", stdout))
            NPlatformCaptureErrno();
        return;
    }
    if (!std::freopen(path.ToUtf8().c_str(), "w", stdout))
        NPlatformCaptureErrno();
}
