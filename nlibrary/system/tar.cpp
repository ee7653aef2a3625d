#include "nlibrary/system/tar.h"

#include "nlibrary/core/datetime.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/filesystem.h"
#include "nlibrary/platform/pathtext.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/system/file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kNameBytes = 100;
constexpr int32_t kChecksumOffset = 148;

[[noreturn]] void ThrowName(NString format, const NString& name) {
    throw NException(NFormat(format).Arg(name).GetText(), 2);
}

[[noreturn]] void ThrowInvalidArchive() {
    throw NException(tr("Invalid TAR archive to append."_ns), 0);
}

// The name's bytes as they go into the header: the bytes of the file's name
// on the system, so that extracting gives the same name. Extracting tools
// join the stored name to the folder they extract into, so a name that is
// empty, absolute or climbs out with ".." is refused rather than stored.
std::string CheckedName(const NString& name) {
    std::string bytes = NPlatformPathToSystem(name);
    bool escapes = bytes.empty() || bytes[0] == '/';
    for (size_t start = 0; !escapes && start <= bytes.size();) {
        size_t end = bytes.find('/', start);
        if (end == std::string::npos)
            end = bytes.size();
        escapes = bytes.compare(start, end - start, "..") == 0;
        start = end + 1;
    }
    if (escapes)
        ThrowName(tr("The name \"{0}\" cannot be stored in a TAR archive."_ns), name);
    if (bytes.size() > static_cast<size_t>(kNameBytes))
        ThrowName(tr("The name \"{0}\" is too long for a TAR archive."_ns), name);
    return bytes;
}

// width octal digits, zero-padded, and a terminating zero byte.
void PutOctal(uint8_t* field, int width, uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llo", width, static_cast<unsigned long long>(value));
    std::memcpy(field, text, static_cast<size_t>(width) + 1);
}

// A device, a FIFO or a socket: reading one would block or never end.
void RefuseSpecialFile(const NString& path) {
    if (NFile::IsSpecialFile(path))
        throw NException(
            NFormat(tr("\"{0}\" is a device, a FIFO or a socket and cannot be archived."_ns))
                .Arg(path)
                .GetText(),
            2);
}

// Reads up to count bytes, fewer only at the end of the stream.
int32_t ReadFull(NStream& stream, uint8_t* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        const int32_t n = stream.Read(buffer + done, count - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

bool IsZero(const uint8_t* data, size_t size) {
    return std::all_of(data, data + size, [](uint8_t b) { return b == 0; });
}

// A numeric header field: octal digits (blanks around them, a zero byte
// ending them), or the base-256 form that GNU tar uses for large values.
bool ParseNumber(const uint8_t* field, size_t width, uint64_t& value) {
    value = 0;
    if (field[0] & 0x80) {
        if (field[0] != 0x80)
            return false; // negative, or too large for 64 bits
        for (size_t i = 1; i < width; ++i) {
            if (value >> 56)
                return false;
            value = (value << 8) | field[i];
        }
        return true;
    }
    size_t i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value >> 60)
            return false;
        value = value * 8 + static_cast<uint64_t>(field[i] - '0');
    }
    for (; i < width && field[i] != 0; ++i)
        if (field[i] != ' ')
            return false;
    return true;
}

// The stored checksum matches the block, summed as unsigned or (as some old
// writers did) as signed bytes, with the checksum field counted as blanks.
bool ChecksumMatches(const uint8_t (&block)[512]) {
    uint64_t stored = 0;
    if (!ParseNumber(block + kChecksumOffset, 8, stored))
        return false;
    int64_t unsignedSum = 0, signedSum = 0;
    for (int i = 0; i < 512; ++i) {
        const uint8_t b = (i >= kChecksumOffset && i < kChecksumOffset + 8) ? ' ' : block[i];
        unsignedSum += b;
        signedSum += static_cast<int8_t>(b);
    }
    return static_cast<int64_t>(stored) == unsignedSum || static_cast<int64_t>(stored) == signedSum;
}

// The offset of the archive's end: the first zero block after the last
// entry, found by walking the headers. Writers pad archives with zero
// blocks to a record size (GNU tar to 10240 bytes), so the end is not
// always the last 1024 bytes. Everything from the end on must be zeros.
int64_t FindArchiveEnd(NStream& stream, int64_t size) {
    uint8_t block[512];
    int64_t offset = 0;
    for (;;) {
        if (size - offset < 512)
            ThrowInvalidArchive();
        stream.Seek(offset, 0);
        if (ReadFull(stream, block, 512) != 512)
            ThrowInvalidArchive();
        if (IsZero(block, sizeof block))
            break;
        uint64_t dataSize = 0;
        if (!ChecksumMatches(block) || !ParseNumber(block + 124, 12, dataSize))
            ThrowInvalidArchive();
        offset += 512;
        // Links, devices, folders and FIFOs carry no data, whatever the size says.
        const uint8_t type = block[156];
        if (type >= '1' && type <= '6')
            continue;
        const uint64_t blocks = dataSize / 512 + (dataSize % 512 != 0);
        if (blocks > static_cast<uint64_t>(size - offset) / 512)
            ThrowInvalidArchive();
        offset += static_cast<int64_t>(blocks) * 512;
    }
    stream.Seek(offset, 0);
    uint8_t rest[4096];
    for (int64_t left = size - offset; left > 0;) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(left, sizeof rest));
        if (ReadFull(stream, rest, want) != want || !IsZero(rest, static_cast<size_t>(want)))
            ThrowInvalidArchive();
        left -= want;
    }
    return offset;
}

// Copies exactly size bytes of the file: a file that shrank meanwhile is
// padded with zeros and one that grew is cut, so the archive stays as its
// headers describe it.
void CopyExactly(NStream& file, NStream& stream, uint64_t size) {
    uint8_t buffer[4096];
    uint64_t left = size;
    while (left > 0) {
        const int32_t want = static_cast<int32_t>(std::min<uint64_t>(left, sizeof buffer));
        const int32_t n = file.Read(buffer, want);
        if (n <= 0)
            break;
        stream.Write(buffer, n);
        left -= static_cast<uint64_t>(n);
    }
    std::memset(buffer, 0, sizeof buffer);
    while (left > 0) {
        const int32_t piece = static_cast<int32_t>(std::min<uint64_t>(left, sizeof buffer));
        stream.Write(buffer, piece);
        left -= static_cast<uint64_t>(piece);
    }
}

} // namespace

void NTarWriter::MakeHeader(uint8_t (&header)[kHeaderBytes], const NString& name, uint64_t size,
                            bool folder, const char (&mode)[8]) {
    const std::string bytes = CheckedName(name);
    if (folder)
        size = 0;
    if (size >= kSizeLimit)
        ThrowName(tr("The entry \"{0}\" is too large for a TAR archive."_ns), name);

    std::memset(header, 0, sizeof header);
    std::memcpy(header, bytes.data(), bytes.size());
    std::memcpy(header + 100, mode, 7);
    PutOctal(header + 108, 7, 0);
    PutOctal(header + 116, 7, 0);
    PutOctal(header + 124, 11, size);
    PutOctal(header + 136, 11, NDateTime::UtcNow().SecondsSinceYear(1970));
    header[156] = folder ? '5' : '0';
    header[157] = '0';
}

void NTarWriter::SetChecksum(uint8_t (&header)[kHeaderBytes]) {
    std::memset(header + kChecksumOffset, ' ', 8);
    uint32_t sum = 0;
    for (uint8_t byte : header)
        sum += byte;
    // At most 257 * 255, which six octal digits hold.
    PutOctal(header + kChecksumOffset, 6, sum);
}

void NTarWriter::PadBlock(NStream& stream) {
    static const uint8_t zeros[256] = {};
    const int64_t position = stream.GetPosition();
    int64_t n = (kBlockBytes - position % kBlockBytes) % kBlockBytes;
    while (n > 0) {
        const int32_t piece = static_cast<int32_t>(std::min<int64_t>(n, sizeof zeros));
        stream.Write(zeros, piece);
        n -= piece;
    }
}

void NTarWriter::WriteEnd(NStream& stream) {
    static const uint8_t zeros[2 * kBlockBytes] = {};
    stream.Write(zeros, sizeof zeros);
}

void NTarWriter::OpenForAppend(const NString& path, NFileStream& stream) {
    if (!path.IsEmpty() && !NFile::Exists(path)) {
        stream.Open(path, NFileStream::kWrite | NFileStream::kCreate);
        return;
    }
    stream.Open(path, NFileStream::kRead | NFileStream::kWrite);
    const int64_t size = stream.GetSize();
    if (size % kBlockBytes != 0)
        ThrowInvalidArchive();
    // An archive shorter than its two end blocks fails in this seek.
    stream.Seek(size - 2 * kBlockBytes, 0);
    // The next entry overwrites the archive from its end on: that must be
    // zero blocks, or appending would destroy a file that is no such archive.
    stream.Seek(FindArchiveEnd(stream, size), 0);
}

void NTarWriter::AddFolder(const NString& path, NStream& stream, bool includeFolderName) {
    // Names relative to the folder, then under its own name when asked: a
    // folder right below the root has no parent text to be relative to.
    const NString folder = NFile::NormalizePath(path);
    NArray<NString> names;
    NFile::GetFileList(true, true, folder, folder, true, names);
    const NString prefix = includeFolderName ? GetFileName(folder) : NString();
    // An archive written inside the tree it archives is left out: reading
    // it while it grows would never end.
    const auto* archive = dynamic_cast<const NFileStream*>(&stream);
    const NString archiveName = archive ? archive->GetName() : NString();
    NArray<NString> entries;
    for (const NString& relative : names) {
        CheckedName(CombinePath(prefix, relative));
        const NString full = CombinePath(folder, relative);
        RefuseSpecialFile(full);
        if (!archiveName.IsEmpty() && !NFile::IsFolder(full) &&
            NPlatformSameFile(full, archiveName))
            continue;
        entries.Append(relative);
    }

    for (const NString& relative : entries) {
        const NString name = CombinePath(prefix, relative);
        const NString full = CombinePath(folder, relative);
        const bool isFolder = NFile::IsFolder(full);
        NFileStream file;
        uint64_t size = 0;
        if (!isFolder) {
            RefuseSpecialFile(full);
            file.Open(full, NFileStream::kRead);
            size = static_cast<uint64_t>(file.GetSize());
        }
        uint8_t header[kHeaderBytes];
        MakeHeader(header, name, size, isFolder, "0100774");
        SetChecksum(header);
        stream.Write(header, kHeaderBytes);
        PadBlock(stream);
        if (!isFolder) {
            CopyExactly(file, stream, size);
            PadBlock(stream);
            file.Close();
        }
    }
    WriteEnd(stream);
}

int WriteGzipFile(NMemoryStream& stream, const NString& path) {
    gzFile file = gzopen(NPlatformPathToSystem(path).c_str(), "w");
    const NSharedBuffer block = stream.GetBuffer();
    const auto* data = static_cast<const uint8_t*>(block.GetData());
    // gzwrite takes an unsigned count: large streams go in pieces.
    for (int64_t left = stream.GetSize(); left > 0;) {
        const unsigned piece = static_cast<unsigned>(std::min<int64_t>(left, 1 << 30));
        if (gzwrite(file, data, piece) <= 0)
            break;
        data += piece;
        left -= piece;
    }
    return gzclose(file);
}
