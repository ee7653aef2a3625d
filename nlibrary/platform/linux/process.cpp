#include "nlibrary/platform/process.h"

#include "nlibrary/platform/pathtext.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

void NPlatformMessageBox(const NString& text) {
    std::string bytes = text.ToUtf8();
    bytes.push_back('\n');
    std::fflush(stdout);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

namespace {
std::atomic<NDebugSink> g_debugSink{nullptr};
thread_local int t_lastError = 0;
} // namespace

void NPlatformDebugOutput(const NString& text) {
    if (NDebugSink sink = g_debugSink.load())
        sink(text);
}

void NPlatformSetDebugSink(NDebugSink sink) {
    g_debugSink.store(sink);
}

void NPlatformTerminate(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void NPlatformPrepareConsoleProcess() {
    signal(SIGPIPE, SIG_IGN);
}

void NPlatformSetLastError(int code) noexcept {
    t_lastError = code;
}
void NPlatformCaptureErrno() noexcept {
    t_lastError = errno;
}
int NPlatformGetLastError() noexcept {
    return t_lastError;
}

NString NPlatformErrorText(int code) {
    const char* text = strerrordesc_np(code);
    if (!text)
        return NString();
    return NString::FromUtf8(text);
}

bool NPlatformWideArguments(NArray<NString>& arguments) {
    (void)arguments; // main's UTF-8 bytes are the arguments here
    return false;
}

NString NPlatformExecutablePath() {
    std::string buffer(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
        return NString();
    buffer.resize(static_cast<size_t>(n));
    return NPlatformPathFromSystem(buffer);
}

// --- The guard against system exceptions ---------------------------------------------------
//
// A signal handler on an alternate stack jumps back to the innermost guard of
// its thread; outside a guard the signal takes its default action.

namespace {

struct GuardFrame {
    sigjmp_buf jump;
    GuardFrame* outer;
    volatile sig_atomic_t signal;
};

thread_local GuardFrame* t_guard = nullptr;
// The thread's alternate signal stack; at thread exit the one that was in
// place before comes back, since whoever installed that one (a sanitizer's
// runtime among them) frees the current stack as its own.
struct AltStack {
    std::unique_ptr<char[]> memory;
    stack_t previous{};
    ~AltStack() {
        if (!memory)
            return;
        if (previous.ss_flags & SS_DISABLE) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        } else {
            previous.ss_flags = 0;
            sigaltstack(&previous, nullptr);
        }
    }
};
thread_local AltStack t_altStack;

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The handlers in place before ours. Another image with its own copy of this
// layer (a program that loads a shared library built with the library) has
// its own guards: a signal outside every guard of ours goes on to its handler.
struct sigaction g_previous[sizeof kGuardedSignals / sizeof kGuardedSignals[0]];

void OnSystemException(int sig, siginfo_t* info, void* context) {
    GuardFrame* frame = t_guard;
    if (!frame) {
        for (size_t i = 0; i < sizeof kGuardedSignals / sizeof kGuardedSignals[0]; ++i) {
            if (kGuardedSignals[i] != sig)
                continue;
            const struct sigaction& previous = g_previous[i];
            if (previous.sa_flags & SA_SIGINFO) {
                if (previous.sa_sigaction) {
                    previous.sa_sigaction(sig, info, context);
                    return;
                }
            } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
                previous.sa_handler(sig);
                return;
            }
        }
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    frame->signal = sig;
    siglongjmp(frame->jump, 1);
}

void InstallHandlers() {
    static std::atomic<bool> installed{false};
    if (!t_altStack.memory) {
        size_t size = 64 * 1024;
        t_altStack.memory.reset(new char[size]);
        stack_t stack{};
        stack.ss_sp = t_altStack.memory.get();
        stack.ss_size = size;
        sigaltstack(&stack, &t_altStack.previous);
    }
    if (installed.exchange(true))
        return;
    struct sigaction action {};
    action.sa_sigaction = OnSystemException;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kGuardedSignals / sizeof kGuardedSignals[0]; ++i)
        sigaction(kGuardedSignals[i], &action, &g_previous[i]);
}

} // namespace

bool NPlatformRunGuarded(const std::function<void()>& body, unsigned* code) {
    InstallHandlers();
    GuardFrame frame;
    frame.outer = t_guard;
    frame.signal = 0;
    if (sigsetjmp(frame.jump, 1) != 0) {
        t_guard = frame.outer;
        if (code)
            *code = static_cast<unsigned>(frame.signal);
        return false;
    }
    t_guard = &frame;
    try {
        body();
    } catch (...) {
        t_guard = frame.outer;
        throw;
    }
    t_guard = frame.outer;
    return true;
}
