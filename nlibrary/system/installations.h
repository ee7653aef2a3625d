// The search behind NFile::GetSoftwareInstallationPath, with the
// program-files folder passed in, so that a program or a test on a system
// without such a folder can still search a folder of its choice. Reads the
// registry store and the file system as they are at the call; no lock.
#pragma once

#include "nlibrary/core/string.h"

// The candidates of NFile::GetSoftwareInstallationPath, the program-files
// ones under `programFiles`; an empty `programFiles` (the system has no such
// folder) skips them rather than searching relative to the current folder.
// Throws the same NException when no candidate holds "setup.state".
NString NFindSoftwareInstallation(const NString& product, const NString& programFiles);
