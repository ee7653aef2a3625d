// The platform layer for resolving a path: the one absolute name of the
// file or folder that a path reaches once every link on the way is followed.
// Failures are recorded as the last system error (NPlatformGetLastError).
#pragma once

#include "nlibrary/core/string.h"

// The absolute path, in the library's normal form, of what the path names
// with all links followed and "." and ".." taken away; "" when the path
// does not lead to anything that exists (a dangling link, a missing name).
NString NPlatformResolvePath(const NString& path);
