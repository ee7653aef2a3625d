/*
 * Wraps C library streams as file handles that may be read and written in turn. Each handle
 * remembers its last direction, and reads and writes pass through one helper that repositions the
 * stream when the direction changes. Handles from opening a file are heap objects that closing
 * destroys, while the two standard ones are static and are only flushed. System failures are
 * copied from errno into the last error soon after the failing call, before later calls can
 * overwrite it.
 */
#include "nlibrary/platform/fileio.h"

#include "nlibrary/platform/pathtext.h"
#include "nlibrary/platform/process.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

struct NPlatformFile {
    FILE* stream;
    bool standard; // stdin or stdout: never closed here
    // The C library needs a seek or flush between a write and a read on one stream.
    enum { None, Reading, Writing } last;
};

namespace {
NPlatformFile g_stdin{stdin, true, NPlatformFile::None};
NPlatformFile g_stdout{stdout, true, NPlatformFile::None};

void Switch(NPlatformFile* file, decltype(NPlatformFile::last) next) {
    // Seeking by 0 keeps the position but settles the buffer, which is what the C library requires
    // between directions. The standard streams are left out, as they may be pipes or terminals
    // that cannot seek.
    if (file->last != NPlatformFile::None && file->last != next && !file->standard)
        std::fseek(file->stream, 0, SEEK_CUR);
    file->last = next;
}
} // namespace

NPlatformFile* NPlatformOpenFile(const NString& path, NPlatformOpenMode mode) {
    // "r+" needs an existing file, "w+" empties or creates one, and "x" makes the open fail if the
    // name exists. "e" closes the descriptor when another program is executed.
    const char* how = mode == NPlatformOpenMode::Read        ? "rbe"
                      : mode == NPlatformOpenMode::ReadWrite ? "r+be"
                      : mode == NPlatformOpenMode::Create    ? "w+be"
                                                             : "w+bxe";
    const std::string utf8 = NPlatformPathToSystem(path);
    FILE* stream = std::fopen(utf8.c_str(), how);
    if (!stream) {
        NPlatformCaptureErrno();
        return nullptr;
    }
    struct stat info;
    // A folder can be opened for reading, so the type is checked here. Asking the open descriptor,
    // not the path, ensures that the answer concerns the file actually opened.
    if (::fstat(::fileno(stream), &info) != 0) {
        NPlatformCaptureErrno();
        std::fclose(stream);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        NPlatformSetLastError(EISDIR);
        return nullptr;
    }
    return new NPlatformFile{stream, false, NPlatformFile::None};
}

bool NPlatformCloseFile(NPlatformFile* file) {
    if (!file)
        return true;
    if (file->standard)
        return NPlatformFlushFile(file);
    bool ok = true;
    if (std::fflush(file->stream) != 0) {
        NPlatformCaptureErrno();
        ok = false;
    }
    // The error flag is sticky: it reveals an earlier failed write even when the final flush had
    // nothing left to do.
    if (std::ferror(file->stream))
        ok = false;
    // Reached even after a failed flush, so the stream and the handle are released in every case.
    if (std::fclose(file->stream) != 0) {
        NPlatformCaptureErrno();
        ok = false;
    }
    delete file;
    return ok;
}

int32_t NPlatformReadFile(NPlatformFile* file, void* buffer, int32_t count) {
    if (count <= 0)
        return 0;
    Switch(file, NPlatformFile::Reading);
    size_t n = std::fread(buffer, 1, static_cast<size_t>(count), file->stream);
    // A short count alone may just mean the end of the file; the error flag tells the two apart.
    if (n < static_cast<size_t>(count) && std::ferror(file->stream))
        NPlatformCaptureErrno();
    return static_cast<int32_t>(n);
}

int32_t NPlatformWriteFile(NPlatformFile* file, const void* data, int32_t count) {
    if (count <= 0)
        return 0;
    Switch(file, NPlatformFile::Writing);
    size_t n = std::fwrite(data, 1, static_cast<size_t>(count), file->stream);
    if (n < static_cast<size_t>(count))
        NPlatformCaptureErrno();
    return static_cast<int32_t>(n);
}

bool NPlatformFileFailed(NPlatformFile* file) {
    return std::ferror(file->stream) != 0;
}

bool NPlatformFileAtEnd(NPlatformFile* file) {
    return std::feof(file->stream) != 0;
}

bool NPlatformFlushFile(NPlatformFile* file) {
    if (std::fflush(file->stream) != 0 || std::ferror(file->stream)) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}

bool NPlatformSeekFile(NPlatformFile* file, int64_t offset, int32_t origin) {
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) {
        NPlatformSetLastError(EINVAL);
        return false;
    }
    if (::fseeko(file->stream, static_cast<off_t>(offset), whence) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    // The seek already satisfies the rule between reading and writing, so the next call in either
    // direction needs no extra one.
    file->last = NPlatformFile::None;
    return true;
}

int64_t NPlatformTellFile(NPlatformFile* file) {
    // Buffered bytes count: after 10 bytes are written at the start of a new file, this gives 10
    // even before a flush.
    off_t position = ::ftello(file->stream);
    if (position < 0)
        NPlatformCaptureErrno();
    return static_cast<int64_t>(position);
}

bool NPlatformTruncateFile(NPlatformFile* file, int64_t size) {
    // Flushing comes first, or bytes still buffered could be written after the cut and lengthen
    // the file again. The position does not move, so a write beyond the new end leaves a gap of
    // zeros.
    if (std::fflush(file->stream) != 0 || ::ftruncate(::fileno(file->stream), size) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}

bool NPlatformReadFileLine(NPlatformFile* file, char* buffer, int32_t size) {
    Switch(file, NPlatformFile::Reading);
    if (size < 2) {
        if (size == 1)
            buffer[0] = 0;
        return size == 1;
    }
    // A line that does not fit comes in pieces: with size 4, "abcdef" and its line feed arrive as
    // "abc", "def" and the line feed alone.
    return std::fgets(buffer, size, file->stream) != nullptr;
}

bool NPlatformSyncFile(NPlatformFile* file) {
    // The flush only hands bytes to the system; fsync then waits for the device. In the reverse
    // order the last buffered bytes would be missed.
    if (!NPlatformFlushFile(file))
        return false;
    if (::fsync(::fileno(file->stream)) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}

bool NPlatformPathExists(const NString& path) {
    struct stat info;
    // lstat does not follow links, so a dangling link counts as existing.
    return ::lstat(NPlatformPathToSystem(path).c_str(), &info) == 0;
}

NPlatformFile* NPlatformStandardInput() {
    return &g_stdin;
}

NPlatformFile* NPlatformStandardOutput() {
    return &g_stdout;
}
