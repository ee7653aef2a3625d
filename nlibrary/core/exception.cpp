/*
 * Holds the throw that callers such as NFormat's buffer growth share when memory runs out.
 */
#include "nlibrary/core/exception.h"

void NThrowOutOfMemory() {
    throw NException("Out of memory."_ns, 0);
}
