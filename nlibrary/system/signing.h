// Signs a binary in place with the outside code-signing tool "wraptool", or
// writes the signing command into a build script. The tool folder and the key
// file's password are process-wide settings that must be set before signing;
// the password never appears in a script or a log: a script reads it from the
// environment variable WRAPTOOL_KEYPASSWORD when it runs.
#pragma once

#include "nlibrary/core/string.h"

class NStream;

// The folder holding the tool's configuration, resource and key files.
void NSetSigningToolFolder(const NString& folder);
NString NGetSigningToolFolder();
// The key file's password, handed to the tool after "--keypassword".
void NSetSigningKeyPassword(const NString& password);

// Signs the file: runs wraptool (along the search path), waits for it and
// replaces the file by the signed copy, file + "OUT". With a script stream the
// command and an empty line are written to it instead and nothing runs. The
// log (may be null) receives "Signing " + file and, after success, "SUCCESS".
// An output left from an earlier run is removed before the tool runs (a file
// deleted, an empty folder removed). A tool that exits with a status other
// than 0, or leaves no signed copy, throws "WRAPTOOL ERROR " + file + " ->
// RETRYING" (code 0) and leaves the file as it was.
void SignBinary(const NString& file, NStream* log, NStream* script);
