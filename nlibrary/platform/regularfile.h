// The platform layer for data files that must be plain files: a settings
// file, a cache or an item file is read only when the path names a regular
// file (through any links). Anything else there (a FIFO, a device, a socket,
// a folder) is refused at once, without waiting for a writer and without
// reading data that never ends.
// Failures are recorded as the last system error (NPlatformGetLastError).
#pragma once

#include "nlibrary/core/string.h"

struct NPlatformFile;

// Opens an existing regular file for reading, as NPlatformOpenFile does with
// the read mode. Null when it cannot be opened or is not a regular file
// (then the last error says "Invalid argument", or "Is a directory").
NPlatformFile* NPlatformOpenRegularFile(const NString& path);

// Whether the path names a regular file, following links; never opens it.
bool NPlatformIsRegularFile(const NString& path);
