/*
 * Starts programs, opens documents with their registered application, and handles environment
 * variables and the redirection of standard output. Starting a program quotes its words, joins
 * them through the runtime's spawn call and returns an exit code or a process id, with -1 for
 * failure. Names and values pass as wide strings, and text holding U+0000 is kept out because it
 * would be cut there.
 */
#include "nlibrary/platform/execute.h"

#include "nlibrary/platform/pathtext.h"
#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/wide.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>
#include <vector>

namespace {

bool HoldsNul(const NString& text) {
    return text.Find(u'\0') >= 0;
}

// The runtime joins the argument vector into one command line with blanks;
// each argument is quoted so that the started program's command-line parser
// gives it back whole, whatever blanks, quotes or backslashes it holds.
std::wstring Quoted(const std::wstring& argument) {
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring result = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: n of them become 2n+1 there, so a\"b turns
        // into "a\\\"b".
        if (c == L'"')
            result.append(backslashes * 2 + 1, L'\\');
        else
            result.append(backslashes, L'\\');
        backslashes = 0;
        result.push_back(c);
    }
    result.append(backslashes * 2, L'\\');
    result.push_back(L'"');
    return result;
}

} // namespace

int64_t NPlatformStartProgram(const NString& program, const NArray<NString>& arguments, bool wait) {
    // A word holding U+0000 is refused before anything starts.
    NPlatformRefuseNul(program);
    for (const NString& argument : arguments)
        NPlatformRefuseNul(argument);
    if (program.IsEmpty()) {
        NPlatformSetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    std::vector<std::wstring> words;
    words.push_back(Quoted(NWide(program)));
    for (const NString& argument : arguments)
        words.push_back(Quoted(NWide(argument)));
    std::vector<const wchar_t*> argv;
    // argv points into words, which must not change from here until the start call returns.
    for (const std::wstring& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    const std::wstring name = NWide(program);
    // Output still buffered here would otherwise appear after that of the started program.
    std::fflush(stdout);
    // The name is passed unquoted because it is used to find the file; only the command line needs
    // quotes.
    const intptr_t result = _wspawnvp(wait ? _P_WAIT : _P_NOWAIT, name.c_str(), argv.data());
    if (result == -1) {
        NPlatformCaptureErrno();
        return -1;
    }
    // Going through uint32_t keeps an exit code from coming out negative like the failure value.
    if (wait)
        return static_cast<int64_t>(static_cast<uint32_t>(result));
    // Not waiting, the runtime gives the process handle: the caller gets the id.
    HANDLE process = reinterpret_cast<HANDLE>(result);
    const DWORD id = GetProcessId(process);
    // Closing the handle does not end the process.
    CloseHandle(process);
    return id;
}

bool NPlatformOpenDocument(const NString& target, bool wait, int32_t* exitCode) {
    NPlatformRefuseNul(target);
    if (target.IsEmpty()) {
        NPlatformSetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::wstring file = NWide(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (wait ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        return NRecordSystemError();
    if (exitCode)
        *exitCode = 0;
    // A document can open without a new process, for example in a program already running; there
    // is then nothing to wait for and the exit code stays 0.
    if (wait && info.hProcess) {
        WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        if (exitCode)
            *exitCode = static_cast<int32_t>(code);
    }
    return true;
}

NString NPlatformGetEnvironment(const NString& name) {
    if (name.IsEmpty() || HoldsNul(name))
        return NString();
    const wchar_t* value = _wgetenv(NWide(name).c_str());
    return value ? NFromWide(value) : NString();
}

void NPlatformSetEnvironment(const NString& name, const NString& value) {
    // An equals sign in the name would move the border: name A=B with value C would set A to B=C.
    if (name.IsEmpty() || name.Find(u'=') >= 0 || HoldsNul(name) || HoldsNul(value))
        return;
    // The runtime's copy and the system's both change, so started programs see it.
    const std::wstring assignment = NWide(name) + L"=" + NWide(value);
    _wputenv(assignment.c_str());
}

NString NPlatformSearchPathSeparator() {
    return ";"_ns;
}

void NPlatformRedirectOutput(const NString& path) {
    std::fflush(stdout);
    const std::wstring target = path.IsEmpty() ? L"CON" : NWidePath(path);
    if (!_wfreopen(target.c_str(), L"wb", stdout))
        NPlatformCaptureErrno();
}
