// Helpers of the Windows platform layer: texts to and from the wide (UTF-16)
// form that the "W" calls take, and recording the system's last error.
#pragma once

#include "nlibrary/core/string.h"

#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The text as a NUL-terminated wide string, exactly its UTF-16 units.
std::wstring NWide(const NString& text);
// A path for the file calls: "/" turned into "\", and a bare drive "X:"
// given its root "X:\" (alone it would name the drive's current folder).
// Throws NException (code 2) when the path holds U+0000.
std::wstring NWidePath(const NString& path);
// The UTF-16 units as a text.
NString NFromWide(const wchar_t* text);
NString NFromWide(const wchar_t* text, size_t length);
// Records GetLastError() as the layer's last error; returns false for chaining.
bool NRecordSystemError();
