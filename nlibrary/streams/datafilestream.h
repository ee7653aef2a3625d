// Data files that the library reads for itself (settings, caches, item
// files, translations, included XML files): only a regular file counts as
// one. A FIFO, a device, a socket or a folder at the path, or a link to one,
// cannot be opened as a data file, so a load never waits on it for ever or
// reads data that never ends; callers treat it as any file that cannot be
// read.
#pragma once

#include "nlibrary/core/string.h"
#include "nlibrary/streams/filestream.h"

// A file stream opened for reading on a data file; otherwise an NFileStream.
class NDataFileStream : public NFileStream {
public:
    NDataFileStream() = default;
    explicit NDataFileStream(const NString& path) { OpenData(path); }

    // Opens the data file for reading. A path that is missing, unreadable or
    // not a regular file throws what NFileStream::Open throws for a file that
    // cannot be opened (code 257, with the system's reason).
    void OpenData(const NString& path);
};

// Whether the path names a regular file (through links), without opening it.
bool NIsDataFile(const NString& path);
