// The platform layer for replacing a file whole: a new file made beside the
// target under a name of its own, to be moved over the target in one step
// (NPlatformReplaceFile), so that readers see either the old file or the
// complete new one.
// Failures are recorded as the last system error (NPlatformGetLastError).
#pragma once

#include "nlibrary/core/string.h"

struct NPlatformFile;

// Creates a new empty file in the target's folder under a name that did not
// exist (never an existing file or link), open for reading and writing;
// *path receives its name. Null on failure.
NPlatformFile* NPlatformCreateFileBeside(const NString& target, NString* path);
