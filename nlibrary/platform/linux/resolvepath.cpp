/*
 * Turns an existing path into its absolute form with symbolic links resolved; failure gives an
 * empty string and sets the last error.
 */
#include "nlibrary/platform/resolvepath.h"

#include "nlibrary/platform/pathtext.h"
#include "nlibrary/platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <string>

NString NPlatformResolvePath(const NString& path) {
    // realpath would stop at an embedded U+0000 and resolve a shorter path.
    if (path.IsEmpty() || path.Find(u'\0') >= 0) {
        NPlatformSetLastError(ENOENT);
        return NString();
    }
    const std::string name = NPlatformPathToSystem(path);
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (!resolved) {
        NPlatformSetLastError(errno);
        return NString();
    }
    NString result = NPlatformPathFromSystem(resolved);
    std::free(resolved);
    return result;
}
