// NTarWriter: writes folder trees into TAR archives (the old header layout,
// without the POSIX magic and version fields), new or appended to an
// existing archive; WriteGzipFile: a memory stream's bytes as a gzip file.
//
// The archive stream belongs to the caller and must report its position.
// Entry names are stored as the bytes of the names on the system (UTF-8
// where they are valid UTF-8), relative to the archive's base with "/"
// separators; a name that could not be extracted back into that base
// (empty, absolute, with a ".." component, or over 100 bytes) is refused
// with NException (code 2) before anything of its entry is written.
//
//   NFileStream archive;
//   NTarWriter::OpenForAppend(path, archive);   // new, or continued
//   NTarWriter::AddFolder(folder, archive, true);
//   archive.Close();
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

class NStream;
class NFileStream;
class NMemoryStream;

class NTarWriter {
public:
    NTarWriter() = delete;

    // The part of a header block that is built; the rest of the 512 bytes is zero.
    static constexpr int32_t kHeaderBytes = 257;
    static constexpr int32_t kBlockBytes = 512;
    // Sizes from here on do not fit the 11 octal digits of the size field.
    static constexpr uint64_t kSizeLimit = uint64_t(1) << 33;

    // Fills the header bytes for one entry: name, mode (7 characters are
    // used), owner and group "0000000", the size (0 for a folder), the current
    // UTC time, type "5" for a folder or "0" for a file. The checksum field is
    // left zero for SetChecksum. A name that cannot be stored throws code 2,
    // "The name "{0}" cannot be stored in a TAR archive." or "The name "{0}"
    // is too long for a TAR archive."; a size of 8 GiB or more throws "The
    // entry "{0}" is too large for a TAR archive."; the header is then
    // untouched.
    static void MakeHeader(uint8_t (&header)[kHeaderBytes], const NString& name, uint64_t size,
                           bool folder, const char (&mode)[8]);
    // Stores the sum of the header bytes, the checksum field counted as blanks.
    static void SetChecksum(uint8_t (&header)[kHeaderBytes]);
    // Zero bytes up to the next multiple of 512 of the stream's position.
    static void PadBlock(NStream& stream);
    // The two zero blocks that end an archive.
    static void WriteEnd(NStream& stream);
    // Opens the archive for the next entries: a path where nothing exists
    // gets a new, empty file; an existing archive is opened for reading and
    // writing and positioned on its end, the first zero block after its last
    // entry (found by walking the headers, so that the padding other writers
    // add is no obstacle), which the next entry overwrites. An archive whose
    // size is no multiple of 512, whose headers do not check out, or that
    // holds anything but zeros after its end, throws "Invalid TAR archive to
    // append." (code 0) and is left unchanged; one shorter than 1024 bytes
    // fails in the file stream's seek.
    static void OpenForAppend(const NString& path, NFileStream& stream);
    // Writes every folder and file below the folder, each folder before its
    // contents, then the end blocks. Entry names begin with the folder's own
    // name when includeFolderName is set. A file's data is exactly the size
    // its header states (cut or padded with zeros when the file changes
    // meanwhile). The archive itself, when the stream is a file stream inside
    // the tree, is left out. Every name is checked, and a device, a FIFO or a
    // socket refused ("\"{0}\" is a device, a FIFO or a socket and cannot be
    // archived.", code 2), before the first entry is written; other failures
    // (listing, reading, writing) pass on and leave an archive without end
    // blocks.
    static void AddFolder(const NString& path, NStream& stream, bool includeFolderName);
};

// Writes the stream's bytes, from its first, into a new gzip file at
// zlib's default compression. Returns gzclose's result: 0 on success, a
// zlib error code otherwise (also when the file cannot be created).
int WriteGzipFile(NMemoryStream& stream, const NString& path);
