// The platform's buffered files and the console, for the file and console
// streams.
//
// A handle is one open file with its own buffer; every failing call records
// the system's error as the last error (NPlatformGetLastError). Switching
// between reading and writing on one handle is taken care of here. The
// standard input and output handles belong to the process: closing one only
// flushes it.
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

struct NPlatformFile;

enum class NPlatformOpenMode {
    Read,      // an existing file, reading only
    ReadWrite, // an existing file, reading and writing
    Create,    // a new empty file (an existing one is emptied), reading and writing
    CreateNew, // a new empty file where nothing of that name exists yet, reading and writing
};

// Opens a file by path; null on failure (a folder is not a file). The handle
// is not inherited by programs that the process starts.
NPlatformFile* NPlatformOpenFile(const NString& path, NPlatformOpenMode mode);
// Flushes and closes; false when the flush or the close failed (data may be lost).
// The handle is gone either way.
bool NPlatformCloseFile(NPlatformFile* file);
// Reads up to count bytes; returns the count read (short at the end or on an error).
int32_t NPlatformReadFile(NPlatformFile* file, void* buffer, int32_t count);
// Writes up to count bytes; returns the count written.
int32_t NPlatformWriteFile(NPlatformFile* file, const void* data, int32_t count);
// True when a read or write on the handle failed (not merely reached the end).
bool NPlatformFileFailed(NPlatformFile* file);
// True when a read met the end of the file.
bool NPlatformFileAtEnd(NPlatformFile* file);
// Writes buffered bytes out; false on failure.
bool NPlatformFlushFile(NPlatformFile* file);
// Writes buffered bytes out and waits until the file's data is on its storage
// device; false on failure.
bool NPlatformSyncFile(NPlatformFile* file);
// Origin 0 start, 1 current, 2 end; false on failure.
bool NPlatformSeekFile(NPlatformFile* file, int64_t offset, int32_t origin);
// The position, or -1 on failure.
int64_t NPlatformTellFile(NPlatformFile* file);
// Cuts or extends the file to size bytes; false on failure.
bool NPlatformTruncateFile(NPlatformFile* file, int64_t size);
// At most size - 1 bytes up to and including a line feed, then a 0 byte;
// false at the end of the input with nothing read.
bool NPlatformReadFileLine(NPlatformFile* file, char* buffer, int32_t size);

// Whether anything (a file or a folder) exists at the path.
bool NPlatformPathExists(const NString& path);

// The process's standard input and output.
NPlatformFile* NPlatformStandardInput();
NPlatformFile* NPlatformStandardOutput();
