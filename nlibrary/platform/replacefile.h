// The platform layer for replacing a file whole: a new file made beside the
// target under a name of its own, to be moved over the target in one step
// (NPlatformReplaceFile), so that readers see either the old file or the
// complete new one.
// The target of a save is found first (NPlatformSaveTarget): a symbolic link
// to a file is kept and the file it leads to is the one replaced, and the new
// file gets the permission bits of the file it replaces, so a private file
// stays private.
// Failures are recorded as the last system error (NPlatformGetLastError).
#pragma once

#include "nlibrary/core/string.h"

struct NPlatformFile;

// The file that a save to path replaces: where path is a symbolic link (or a
// chain of them) that ends at an existing regular file, that file; otherwise
// path itself (a link to anything else, or to nothing, is replaced as it stands).
NString NPlatformSaveTarget(const NString& path);

// Creates a new empty file in the target's folder under a name that did not
// exist (never an existing file or link), open for reading and writing;
// *path receives its name. It has the permission bits of the regular file
// at target when there is one, else the default bits for a new file. Null on
// failure.
NPlatformFile* NPlatformCreateFileBeside(const NString& target, NString* path);
