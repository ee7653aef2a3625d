/*
 * Turns a path into its absolute, link-free form through the system's realpath, recording the
 * error when that fails.
 */
#include "nlibrary/platform/resolvepath.h"

#include "nlibrary/platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <string>

NString NPlatformResolvePath(const NString& path) {
    std::string name = path.ToUtf8();
    // An embedded zero would make realpath see a shorter, different name.
    if (name.empty() || name.find('\0') != std::string::npos) {
        NPlatformSetLastError(ENOENT);
        return NString();
    }
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (!resolved) {
        NPlatformSetLastError(errno);
        return NString();
    }
    NString result = NString::FromUtf8(resolved);
    std::free(resolved);
    return result;
}
