/*
 * Gives buffered file access on top of system handles, with the standard streams behind the same
 * type. Opening turns a path into a handle, then a descriptor, then a stream, each taking over the
 * one before. Reads and writes pass through Switch, which remembers the last direction and puts a
 * seek between opposite ones. Before stream calls the system's error is cleared, so that
 * CaptureStreamError finds only a code set by that call.
 */
#include "nlibrary/platform/fileio.h"

#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/wide.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

// A file is opened with CreateFileW (wide path, not inherited, shared so
// that it can be replaced or deleted while open, as elsewhere) and then
// given to the runtime's buffered stream.

struct NPlatformFile {
    // Owned by this object unless standard is set.
    FILE* stream;
    bool standard; // stdin or stdout: never closed here
    // The runtime needs a seek or flush between a write and a read on one stream.
    enum { None, Reading, Writing } last;
};

namespace {
// These two are static objects, not made with new, so closing must never delete them.
NPlatformFile g_stdin{stdin, true, NPlatformFile::None};
NPlatformFile g_stdout{stdout, true, NPlatformFile::None};

void Switch(NPlatformFile* file, decltype(NPlatformFile::last) next) {
    // A seek by 0 keeps the position and still satisfies the runtime's rule. The standard streams
    // skip it, as they may be a console or a pipe.
    if (file->last != NPlatformFile::None && file->last != next && !file->standard)
        std::fseek(file->stream, 0, SEEK_CUR);
    file->last = next;
}

// The runtime's errno of a failed stream call, or the system's own code.
void CaptureStreamError() {
    const DWORD system = GetLastError();
    // A stream can fail without a system error; the general write fault then stands in, so that a
    // failure is not reported as code 0.
    NPlatformSetLastError(system != 0 ? static_cast<int>(system) : ERROR_WRITE_FAULT);
}
} // namespace

NPlatformFile* NPlatformOpenFile(const NString& path, NPlatformOpenMode mode) {
    const DWORD access =
        mode == NPlatformOpenMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Read and ReadWrite need an existing file, Create empties one that exists, and the remaining
    // mode fails if the name is taken.
    const DWORD creation = mode == NPlatformOpenMode::Read        ? OPEN_EXISTING
                           : mode == NPlatformOpenMode::ReadWrite ? OPEN_EXISTING
                           : mode == NPlatformOpenMode::Create    ? CREATE_ALWAYS
                                                                  : CREATE_NEW;
    HANDLE handle = CreateFileW(NWidePath(path).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        NRecordSystemError();
        return nullptr;
    }
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(handle, &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CloseHandle(handle);
            NPlatformSetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    // On success the descriptor owns the handle: the failure branch just below closes the handle
    // itself, the later one only the descriptor.
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                        _O_BINARY | (mode == NPlatformOpenMode::Read ? _O_RDONLY : _O_RDWR));
    if (fd < 0) {
        CloseHandle(handle);
        NPlatformSetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    // The mode r+b does not empty the file; the creation choice above has already settled that.
    FILE* stream = _fdopen(fd, mode == NPlatformOpenMode::Read ? "rb" : "r+b");
    if (!stream) {
        _close(fd);
        NPlatformSetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    return new NPlatformFile{stream, false, NPlatformFile::None};
}

bool NPlatformCloseFile(NPlatformFile* file) {
    if (!file)
        return true;
    // Closing a standard stream only flushes it, and it stays usable.
    if (file->standard)
        return NPlatformFlushFile(file);
    bool ok = true;
    SetLastError(0);
    // The explicit flush brings out a failed write of buffered data while its error can still be
    // captured.
    if (std::fflush(file->stream) != 0) {
        CaptureStreamError();
        ok = false;
    }
    // The error mark is sticky, so a write that failed earlier makes the close fail too.
    if (std::ferror(file->stream))
        ok = false;
    if (std::fclose(file->stream) != 0) {
        CaptureStreamError();
        ok = false;
    }
    // The object is gone even when the answer is false, so the caller must not close it again.
    delete file;
    return ok;
}

int32_t NPlatformReadFile(NPlatformFile* file, void* buffer, int32_t count) {
    if (count <= 0)
        return 0;
    Switch(file, NPlatformFile::Reading);
    SetLastError(0);
    size_t n = std::fread(buffer, 1, static_cast<size_t>(count), file->stream);
    // A short count without the error mark is just the end of the file and sets no error.
    if (n < static_cast<size_t>(count) && std::ferror(file->stream))
        CaptureStreamError();
    return static_cast<int32_t>(n);
}

int32_t NPlatformWriteFile(NPlatformFile* file, const void* data, int32_t count) {
    if (count <= 0)
        return 0;
    Switch(file, NPlatformFile::Writing);
    SetLastError(0);
    size_t n = std::fwrite(data, 1, static_cast<size_t>(count), file->stream);
    if (n < static_cast<size_t>(count))
        CaptureStreamError();
    return static_cast<int32_t>(n);
}

bool NPlatformFileFailed(NPlatformFile* file) {
    return std::ferror(file->stream) != 0;
}

bool NPlatformFileAtEnd(NPlatformFile* file) {
    return std::feof(file->stream) != 0;
}

bool NPlatformFlushFile(NPlatformFile* file) {
    SetLastError(0);
    if (std::fflush(file->stream) != 0 || std::ferror(file->stream)) {
        CaptureStreamError();
        return false;
    }
    return true;
}

bool NPlatformSeekFile(NPlatformFile* file, int64_t offset, int32_t origin) {
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) {
        NPlatformSetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    SetLastError(0);
    if (_fseeki64(file->stream, offset, whence) != 0) {
        const DWORD system = GetLastError();
        NPlatformSetLastError(system != 0 ? static_cast<int>(system) : ERROR_NEGATIVE_SEEK);
        return false;
    }
    // The seek itself allows either direction next, so Switch need not add another.
    file->last = NPlatformFile::None;
    return true;
}

int64_t NPlatformTellFile(NPlatformFile* file) {
    const int64_t position = _ftelli64(file->stream);
    if (position < 0)
        CaptureStreamError();
    return position;
}

bool NPlatformTruncateFile(NPlatformFile* file, int64_t size) {
    SetLastError(0);
    // Buffered bytes must reach the file first, or a later flush could write them past the new
    // end.
    if (std::fflush(file->stream) != 0) {
        CaptureStreamError();
        return false;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file->stream)));
    LARGE_INTEGER position, target;
    position.QuadPart = 0;
    target.QuadPart = size;
    LARGE_INTEGER current;
    // SetEndOfFile cuts or extends at the handle's pointer, so the pointer moves to size for that
    // call. The old position is put back below.
    if (!SetFilePointerEx(handle, position, &current, FILE_CURRENT) ||
        !SetFilePointerEx(handle, target, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
        NRecordSystemError();
        return false;
    }
    SetFilePointerEx(handle, current, nullptr, FILE_BEGIN);
    return true;
}

bool NPlatformReadFileLine(NPlatformFile* file, char* buffer, int32_t size) {
    Switch(file, NPlatformFile::Reading);
    // Room for the terminator alone gives an empty line and true without reading; a size of 0 or
    // less gives false.
    if (size < 2) {
        if (size == 1)
            buffer[0] = 0;
        return size == 1;
    }
    // The line feed is kept and a long line comes in pieces: with size 5, "abcdef" arrives as
    // "abcd" and then "ef" with its line feed.
    return std::fgets(buffer, size, file->stream) != nullptr;
}

bool NPlatformSyncFile(NPlatformFile* file) {
    if (!NPlatformFlushFile(file))
        return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file->stream)));
    // The flush above only hands the runtime's buffer to the system; this call has the system
    // write its own cache to the device.
    if (!FlushFileBuffers(handle))
        return NRecordSystemError();
    return true;
}

bool NPlatformPathExists(const NString& path) {
    // Folders count as existing too.
    return GetFileAttributesW(NWidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

NPlatformFile* NPlatformStandardInput() {
    // The static makes the mode change happen once, at the first call. Binary mode keeps CR LF
    // pairs as they are and does not take Ctrl+Z as the end.
    static const bool binary = _setmode(_fileno(stdin), _O_BINARY) != -1;
    (void)binary;
    return &g_stdin;
}

NPlatformFile* NPlatformStandardOutput() {
    // The console stream writes its bytes as they are (UTF-8, line feeds alone).
    static const bool binary = _setmode(_fileno(stdout), _O_BINARY) != -1;
    (void)binary;
    return &g_stdout;
}
