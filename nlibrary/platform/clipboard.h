// The platform layer for the system clipboard: data under numbered formats,
// held open by one caller at a time. Linux offers no clipboard that the
// library can rely on, so this is an in-process store: formats with their
// bytes, and registered format numbers by name. It starts empty and lives
// as long as the process. Every call is thread-safe; failures set the last
// system error (NPlatformGetLastError) and answer false.
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>
#include <vector>

constexpr uint32_t NPlatformClipboardText8 = 1;   // 8-bit text
constexpr uint32_t NPlatformClipboardText16 = 13; // 16-bit text

// The number of the format named `name` (compared without regard to case),
// from 0xC000 up, the same for the same name; 0 for an empty name.
uint32_t NPlatformClipboardRegisterFormat(const NString& name);
// Takes the clipboard; false (busy) while it is open already.
bool NPlatformClipboardOpen();
// Gives the clipboard back; false when it was not open.
bool NPlatformClipboardClose();
// Removes every format; false when the clipboard is not open.
bool NPlatformClipboardEmpty();
// Puts a copy of the bytes under the format, replacing what it held; false
// when the clipboard is not open or the format is 0.
bool NPlatformClipboardSetData(uint32_t format, const void* data, int32_t size);
// The bytes under the format; false when the clipboard is not open or holds
// nothing under the format.
bool NPlatformClipboardGetData(uint32_t format, std::vector<uint8_t>& bytes);
