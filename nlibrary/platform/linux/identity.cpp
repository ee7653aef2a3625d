#include "nlibrary/platform/identity.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

bool NPlatformUserName(NString& name) {
    // The password database names the effective user; the USER variable only
    // speaks for a user that has no entry there (a container's bare uid).
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    for (;;) {
        passwd entry{};
        passwd* result = nullptr;
        int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == 0 && result && result->pw_name && result->pw_name[0]) {
            name = NString::FromUtf8(result->pw_name);
            return true;
        }
        break;
    }
    const char* user = std::getenv("USER");
    if (!user || !user[0])
        return false;
    name = NString::FromUtf8(user);
    return true;
}

bool NPlatformComputerName(NString& name) {
    char buffer[256];
    if (gethostname(buffer, sizeof buffer) != 0)
        return false;
    buffer[sizeof buffer - 1] = '\0';
    if (!buffer[0])
        return false;
    name = NString::FromUtf8(buffer);
    return true;
}
