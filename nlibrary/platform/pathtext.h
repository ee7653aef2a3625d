// The platform layer's own form for names: how a path text becomes the bytes
// the system takes, and how the bytes the system gives become a text again.
//
// Names here are byte strings that need not be valid UTF-8. Decoding keeps
// every byte: valid UTF-8 gives its characters (U+FEFF included), and each
// byte that is not part of a valid sequence gives U+DC80 + (byte - 0x80), a
// lone low surrogate, as Python's "surrogateescape" does. Encoding turns such
// a character back into its byte, so a name read from the system names the
// same file when it is handed back. Texts and streams keep standard UTF-8;
// only names and environment values take this form.
#pragma once

#include "nlibrary/core/string.h"

#include <cstddef>
#include <string>
#include <string_view>

// The bytes of the path for the system's calls that take bytes (here the
// names' own bytes; the TAR writer stores them as entry names). Throws NException (code 2) before
// anything reaches the system when the path holds U+0000 (the system would
// see a shorter name) or a lone surrogate other than an escaped byte (no
// name here holds one).
std::string NPlatformPathToSystem(const NString& path);
// The same NException for a path holding U+0000, for the systems whose calls
// take the path's text as it stands.
void NPlatformRefuseNul(const NString& path);
// The text of a name or an environment value given by the system, losslessly.
NString NPlatformPathFromSystem(std::string_view bytes);
