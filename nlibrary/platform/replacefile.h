// The platform layer for replacing a file whole: a new file made beside the
// target under a name of its own, then moved over the target in one step, so
// that readers see either the old file or the complete new one.
// Failures are recorded as the last system error (NPlatformGetLastError).
#pragma once

#include "nlibrary/core/string.h"

struct NPlatformFile;

// Creates a new empty file in the target's folder under a name that did not
// exist (never an existing file or link), open for reading and writing;
// *path receives its name. Null on failure.
NPlatformFile* NPlatformCreateFileBeside(const NString& target, NString* path);

// Moves the file at source over target in one step (an existing target file
// is replaced). False on failure; both stay as they were then.
bool NPlatformReplaceFile(const NString& source, const NString& target);
