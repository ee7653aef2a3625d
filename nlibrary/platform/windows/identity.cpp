/*
 * Fetches the user and computer names through fixed stack buffers; name is written only on
 * success.
 */
#include "nlibrary/platform/identity.h"

#include "nlibrary/platform/windows/wide.h"

bool NPlatformUserName(NString& name) {
    wchar_t buffer[257];
    DWORD size = 257;
    if (!GetUserNameW(buffer, &size) || size <= 1)
        return false;
    // Here size counts the final NUL, unlike GetComputerNameW's below: "ann" gives 4.
    name = NFromWide(buffer, size - 1);
    return true;
}

bool NPlatformComputerName(NString& name) {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buffer, &size) || size == 0)
        return false;
    name = NFromWide(buffer, size);
    return true;
}
