// Shared between the Windows layer's threads and waits: the kill event of
// the calling thread when it is one of the layer's own (null otherwise),
// set when its kill has been asked for.
#pragma once

#include "nlibrary/platform/windows/wide.h"

HANDLE NCurrentKillEvent();
