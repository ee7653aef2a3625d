// The platform layer for single files: the deletion primitive's two steps.
// Failures are recorded as the last system error (NPlatformGetLastError).
#pragma once

#include "nlibrary/core/string.h"

// Clears a file's attributes (read-only, hidden, system), so that it can be
// deleted. Returns false on failure; callers may ignore the result.
bool NPlatformClearFileAttributes(const NString& path);

// Deletes one file (never a folder). Returns false on failure, with the
// system's error recorded as the last error.
bool NPlatformDeleteFile(const NString& path);
