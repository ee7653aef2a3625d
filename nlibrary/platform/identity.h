// The platform layer for who and where the program runs: the name of the
// user it runs for and the name of the computer. Both answer false when the
// system cannot tell; the caller decides what that means.
#pragma once

#include "nlibrary/core/string.h"

// The login name of the user the process runs for.
bool NPlatformUserName(NString& name);
// The computer's name on the network, in full (the caller cuts it when its
// form has a limit).
bool NPlatformComputerName(NString& name);
