// The platform layer for shell links (".lnk" files): a program with its
// arguments, a description and a working folder. Where the system has shell
// links of its own (Windows: the shell link object saved and loaded through
// its persist-file interface) they are used; elsewhere the caller keeps its
// own format.
#pragma once

#include "nlibrary/core/string.h"

struct NPlatformShellLink {
    NString target; // a path in the library's normal form
    NString arguments;
    NString description;
    NString folder;
};

enum class NPlatformLinkResult {
    Done,
    Failed,  // the system's links failed (the last error says why)
    NotHere, // the system has no shell links of its own
};

NPlatformLinkResult NPlatformSaveShellLink(const NString& path, const NPlatformShellLink& link);
// Paths come back in the library's normal form ("/" separators).
NPlatformLinkResult NPlatformLoadShellLink(const NString& path, NPlatformShellLink& link);
