// The platform layer for dynamic libraries: loading one by name, looking up
// an exported function and freeing it again.
//
// A handle stays valid until it is freed, once; a function address is valid
// only while its library is loaded.
#pragma once

#include "nlibrary/core/string.h"

struct NPlatformLibrary;

// Loads the library named by a file name or path, resolving all of its
// imports now; null when it cannot be loaded (NPlatformLibraryErrorText then
// says why).
NPlatformLibrary* NPlatformLoadLibrary(const NString& name);
// The exported function or object of that name, or null.
void* NPlatformLibraryFunction(NPlatformLibrary* library, const NString& name);
void NPlatformFreeLibrary(NPlatformLibrary* library);
// The system's text for the calling thread's last failed load, "" when none.
NString NPlatformLibraryErrorText();
