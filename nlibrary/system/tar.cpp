#include "nlibrary/system/tar.h"

#include "nlibrary/core/datetime.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/translation.h"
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
    throw NException(NFormat(format).Arg(name).GetText(), 0);
}

// The name's bytes as they go into the header. Extracting tools join the
// stored name to the folder they extract into, so a name that is empty,
// absolute or climbs out with ".." is refused rather than stored.
std::string CheckedName(const NString& name) {
    std::string bytes = name.ToUtf8();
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
        throw NException(tr("Invalid TAR archive to append."_ns), 0);
    stream.Seek(size - 2 * kBlockBytes, 0);
    // The next entry overwrites these bytes: they must be the end blocks, or
    // appending would destroy the end of a file that is no such archive.
    uint8_t end[2 * kBlockBytes];
    const int32_t n = stream.Read(end, sizeof end);
    if (n != static_cast<int32_t>(sizeof end) ||
        std::any_of(end, end + sizeof end, [](uint8_t b) { return b != 0; }))
        throw NException(tr("Invalid TAR archive to append."_ns), 0);
    stream.Seek(size - 2 * kBlockBytes, 0);
}

void NTarWriter::AddFolder(const NString& path, NStream& stream, bool includeFolderName) {
    const NString folder = NFile::NormalizePath(path);
    const NString base = includeFolderName ? GetFolderPath(folder) : folder;
    NArray<NString> names;
    NFile::GetFileList(true, true, base, folder, true, names);
    for (const NString& name : names)
        CheckedName(name);

    for (const NString& name : names) {
        const NString full = CombinePath(base, name);
        const bool isFolder = NFile::IsFolder(full);
        NFileStream file;
        uint64_t size = 0;
        if (!isFolder) {
            file.Open(full, NFileStream::kRead);
            size = static_cast<uint64_t>(file.GetSize());
        }
        uint8_t header[kHeaderBytes];
        MakeHeader(header, name, size, isFolder, "0100774");
        SetChecksum(header);
        stream.Write(header, kHeaderBytes);
        PadBlock(stream);
        if (!isFolder) {
            file.CopyTo(stream);
            PadBlock(stream);
            file.Close();
        }
    }
    WriteEnd(stream);
}

int WriteGzipFile(NMemoryStream& stream, const NString& path) {
    gzFile file = gzopen(path.ToUtf8().c_str(), "w");
    const NSharedBuffer block = stream.GetBuffer();
    const int64_t size = stream.GetSize();
    if (size > 0)
        gzwrite(file, block.GetData(), static_cast<unsigned>(size));
    return gzclose(file);
}
