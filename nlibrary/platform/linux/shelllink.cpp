#include "nlibrary/platform/shelllink.h"

// Linux has no shell links: the library writes and reads a format of its own.

NPlatformLinkResult NPlatformSaveShellLink(const NString&, const NPlatformShellLink&) {
    return NPlatformLinkResult::NotHere;
}

NPlatformLinkResult NPlatformLoadShellLink(const NString&, NPlatformShellLink&) {
    return NPlatformLinkResult::NotHere;
}
