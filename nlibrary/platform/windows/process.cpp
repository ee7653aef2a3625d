#include "nlibrary/platform/process.h"

#include "nlibrary/platform/windows/wide.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <string>

void NPlatformMessageBox(const NString& text) {
    const std::wstring wide = NWide(text);
    if (MessageBoxW(nullptr, wide.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION) > 0)
        return;
    // No desktop to show it on (a service, a headless session): the text
    // goes to standard error instead of being lost, as the same bytes as
    // elsewhere (the runtime's stream may be in text mode, which would add
    // a carriage return).
    std::string bytes = text.ToUtf8();
    bytes.push_back('\n');
    std::fflush(stdout);
    std::fflush(stderr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
}

namespace {
std::atomic<NDebugSink> g_debugSink{nullptr};
thread_local int t_lastError = 0;
} // namespace

void NPlatformDebugOutput(const NString& text) {
    OutputDebugStringW(NWide(text).c_str());
    if (NDebugSink sink = g_debugSink.load())
        sink(text);
}

void NPlatformSetDebugSink(NDebugSink sink) {
    g_debugSink.store(sink);
}

void NPlatformTerminate(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}

void NPlatformPrepareConsoleProcess() {
    // The console stream writes the same bytes as elsewhere (UTF-8, line
    // feeds alone), and a crash must not wait for a dialog box to be closed.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void NPlatformSetLastError(int code) noexcept {
    t_lastError = code;
    SetLastError(static_cast<DWORD>(code));
}
void NPlatformCaptureErrno() noexcept {
    // The runtime keeps the system's own code of a failed call beside errno.
    t_lastError = _doserrno != 0 ? static_cast<int>(_doserrno) : static_cast<int>(GetLastError());
}
int NPlatformGetLastError() noexcept {
    return t_lastError;
}

NString NPlatformErrorText(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&buffer),
        0, nullptr);
    if (length == 0 || !buffer)
        return NString();
    NString text = NFromWide(buffer, length);
    LocalFree(buffer);
    return text;
}

bool NPlatformWideArguments(NArray<NString>& arguments) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return NRecordSystemError();
    for (int i = 0; i < count; ++i)
        arguments.Append(NFromWide(words[i]));
    LocalFree(words);
    return true;
}

NString NPlatformExecutablePath() {
    wchar_t buffer[520];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 520);
    if (n == 0 || n >= 520)
        return NString();
    return NFromWide(buffer, n);
}

// --- The guard against system exceptions ---------------------------------------------------
//
// A vectored handler sees a system exception first; inside a guard it lets
// the thread continue in a landing routine that jumps back to the guard.
// The jump buffer is made without a frame, so the jump restores registers
// and does not unwind (the frames in between are abandoned, as a crash
// would abandon them). C++ exceptions are system exceptions of another
// class (their codes are not errors) and pass by untouched.

namespace {

struct GuardFrame {
    jmp_buf jump;
    GuardFrame* outer;
    volatile unsigned code;
};

thread_local GuardFrame* t_guard = nullptr;

[[noreturn]] void Landing() {
    longjmp(t_guard->jump, 1);
}

bool IsSystemException(DWORD code) {
    // Errors (severity 3) from the system; stack overflow leaves no stack to land on.
    return (code & 0xF0000000u) == 0xC0000000u && code != EXCEPTION_STACK_OVERFLOW;
}

LONG CALLBACK OnSystemException(EXCEPTION_POINTERS* info) {
    GuardFrame* frame = t_guard;
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (!frame || !IsSystemException(code))
        return EXCEPTION_CONTINUE_SEARCH;
    frame->code = code;
    CONTEXT* context = info->ContextRecord;
#if defined(__x86_64__)
    context->Rsp = ((context->Rsp - 256) & ~static_cast<DWORD64>(15)) - 8;
    context->Rip = reinterpret_cast<DWORD64>(&Landing);
#else
    context->Esp = ((context->Esp - 256) & ~static_cast<DWORD>(15)) - 4;
    context->Eip = reinterpret_cast<DWORD>(&Landing);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallHandler() {
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true))
        AddVectoredExceptionHandler(1, OnSystemException);
}

} // namespace

bool NPlatformRunGuarded(const std::function<void()>& body, unsigned* code) {
    InstallHandler();
    GuardFrame frame;
    frame.outer = t_guard;
    frame.code = 0;
    if (_setjmp(frame.jump, nullptr) != 0) {
        t_guard = frame.outer;
        if (code)
            *code = frame.code;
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
