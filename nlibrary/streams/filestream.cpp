/*
 * Implements a stream over platform file handles, one for reading and one for writing, which are
 * the same handle after Open. The size is measured once at opening and IsEnd compares the position
 * with it; INT64_MAX stands for an unknown size. Failures throw, and Close drops the handles
 * before it reports one. The console stream borrows the process's standard handles, so it must
 * detach them before the base destructor runs, and it drops output that cannot be written.
 */
#include "nlibrary/streams/filestream.h"

#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/fileio.h"
#include "nlibrary/platform/process.h"

#include <string>

namespace {
// The size of an open file; a file that cannot seek (a pipe, a device) has
// none, and then its end test never becomes true, as for outside handles.
int64_t SizeOrUnknown(NPlatformFile* file) {
    const int64_t position = NPlatformTellFile(file);
    if (position < 0 || !NPlatformSeekFile(file, 0, 2))
        return INT64_MAX;
    const int64_t size = NPlatformTellFile(file);
    if (!NPlatformSeekFile(file, position, 0) || size < 0)
        return INT64_MAX;
    return size;
}
} // namespace

NFileStream::NFileStream(const NString& name, int32_t flags) {
    Open(name, flags);
}

NFileStream::~NFileStream() {
    // Close can throw, and an exception must not leave a destructor, so a failure here is only
    // logged. A caller who needs to know of it must call Close first.
    try {
        Close();
    } catch (const NException& e) {
        DebugOutputException(e.message);
    }
}

void NFileStream::Open(const NString& name, int32_t flags) {
    Close();
    // An empty name opens the last named file again; it is an error only if there is no name to
    // fall back on.
    if (!name.IsEmpty())
        m_name = name;
    if (m_name.IsEmpty())
        throw NException(tr("Empty filename cannot be created. This is an internal error."_ns), 0);
    bool create = (flags & kCreate) != 0;
    NPlatformFile* file = nullptr;
    // kWrite is tested first and also gives reading, so kRead matters only without it. kCreate
    // without kWrite does not create a file.
    if (flags & kWrite) {
        if (create) {
            // A failed delete is no error in itself, as there may be no such file; the open that
            // follows decides.
            try {
                NDeleteFile(m_name);
            } catch (const NException&) {
            }
            file = NPlatformOpenFile(m_name, NPlatformOpenMode::Create);
        } else {
            file = NPlatformOpenFile(m_name, NPlatformOpenMode::ReadWrite);
        }
    } else if (flags & kRead) {
        file = NPlatformOpenFile(m_name, NPlatformOpenMode::Read);
    } else {
        // Clears what an earlier call may have left, so the message says "Unknown error" and not
        // an unrelated reason.
        NPlatformSetLastError(0); // no mode to open with
    }
    if (!file) {
        NString reason =
            NPlatformGetLastError() >= 1 ? GetLastErrorText() : NString("Unknown error");
        NString format =
            create ? tr("File \"{0}\" could not be created. Make sure there is no write-protected "
                        "file already existing.\nError: \"{1}\"."_ns)
                   : tr("File \"{0}\" could not be opened. Make sure that it exists.\nError: "
                        "\"{1}\"."_ns);
        throw NException(NFormat(format).Arg(m_name).Arg(reason).GetText(), 257);
    }
    m_read = m_write = file;
    m_sizeAtOpening = SizeOrUnknown(file);
}

void NFileStream::OpenForAppend(const NString& name) {
    try {
        Open(name, kWrite);
        // A file without a size (a pipe) has no end to go to: writing is appending.
        if (m_sizeAtOpening != INT64_MAX)
            Seek(0, 2);
    } catch (const NException&) {
        // Create only where there is nothing: an existing file that failed to
        // open must not be deleted by the create.
        if (NPlatformPathExists(m_name)) {
            Close(); // a failed open leaves the stream closed
            throw;
        }
        // Reached only when the path does not exist, so the delete that goes with kCreate has
        // nothing to lose.
        Open(name, kWrite | kCreate);
    }
}

void NFileStream::Attach(NPlatformFile* read, NPlatformFile* write) {
    m_name.Clear();
    // Closes the former handles. The new ones now belong to this stream and are closed with it
    // unless Detach is called first.
    Close();
    m_read = read;
    m_write = write ? write : read;
    m_sizeAtOpening = INT64_MAX;
}

void NFileStream::Detach() {
    m_read = m_write = nullptr;
}

void NFileStream::Close() {
    bool ok = true;
    if (m_read)
        ok = NPlatformCloseFile(m_read);
    // The close stands before "&& ok" so that it runs even if the first one failed.
    if (m_write && m_write != m_read)
        ok = NPlatformCloseFile(m_write) && ok;
    // Cleared before the throw, so a second Close, such as the destructor's, does not touch closed
    // handles.
    m_read = m_write = nullptr;
    if (!ok)
        ThrowWriteError();
}

void NFileStream::CheckOpen() const {
    if (!m_read && !m_write)
        throw NException(tr("File stream is not initialized."_ns), 258);
}

void NFileStream::ThrowWriteError() const {
    throw NException(NFormat(tr("Error writing to file \"{0}\". Probably the disk is full."_ns))
                         .Arg(m_name)
                         .GetText(),
                     256);
}

void NFileStream::Write(const void* data, int32_t count) {
    CheckOpen();
    const char* bytes = static_cast<const char*>(data);
    // The platform may take only part of the data, so the rest is offered again until all is
    // written.
    while (count > 0) {
        int32_t n = NPlatformWriteFile(m_write, bytes, count);
        if (n <= 0)
            ThrowWriteError();
        bytes += n;
        count -= n;
    }
}

int32_t NFileStream::Read(void* buffer, int32_t count) {
    CheckOpen();
    if (count <= 0)
        return 0;
    int32_t n = NPlatformReadFile(m_read, buffer, count);
    // A short count alone is no error: it throws only if the handle reports a failure and is not
    // at its end.
    if (n < count && NPlatformFileFailed(m_read) && !NPlatformFileAtEnd(m_read))
        throw NException(NFormat(tr("Error reading from file \"{0}\"."_ns)).Arg(m_name).GetText(),
                         256);
    return n;
}

void NFileStream::Seek(int64_t offset, int32_t origin) {
    CheckOpen();
    // Seek and GetPosition use the read handle, Flush and Truncate the write handle; after Attach
    // with two handles these are separate positions.
    if (!NPlatformSeekFile(m_read, offset, origin))
        throw NException(tr("Could not perform file seek."_ns), 256);
}

int64_t NFileStream::GetPosition() {
    CheckOpen();
    return NPlatformTellFile(m_read);
}

void NFileStream::Flush() {
    CheckOpen();
    if (!NPlatformFlushFile(m_write))
        ThrowWriteError();
}

bool NFileStream::IsEnd() {
    // The size is the one measured at opening, so data written later does not move this end.
    return GetPosition() >= m_sizeAtOpening;
}

void NFileStream::Truncate() {
    CheckOpen();
    NPlatformTruncateFile(m_write, NPlatformTellFile(m_write));
}

int64_t NFileStream::GetSize() {
    // Goes to the end and back, so it throws on a file that cannot seek.
    int64_t position = GetPosition();
    Seek(0, 2);
    int64_t size = GetPosition();
    Seek(position, 0);
    return size;
}

// --- Console ----------------------------------------------------------------------------------

NConsoleStream::NConsoleStream() {
    Attach(NPlatformStandardInput(), NPlatformStandardOutput());
}

NConsoleStream::~NConsoleStream() {
    // Without this the base destructor would close the standard input and output of the whole
    // process.
    Detach();
}

void NConsoleStream::Write(const void* data, int32_t count) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        int32_t n = NPlatformWriteFile(NPlatformStandardOutput(), bytes, count);
        if (n <= 0)
            return; // console output that cannot be written is dropped, as on any console
        bytes += n;
        count -= n;
    }
}

int32_t NConsoleStream::Read(void* buffer, int32_t count) {
    char* bytes = static_cast<char*>(buffer);
    int32_t total = 0;
    // Repeats until the buffer is full or input stops, so one call may span several console lines;
    // the base Read asks only once.
    while (total < count) {
        int32_t n = NPlatformReadFile(NPlatformStandardInput(), bytes + total, count - total);
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

int32_t NConsoleStream::ReadLine(char* buffer, int32_t size) {
    CheckOpen();
    if (size <= 0)
        return 0;
    // The result is 0 for a line and 2 when none can be read, and the buffer then holds an empty
    // string.
    if (!NPlatformReadFileLine(m_read, buffer, size)) {
        buffer[0] = 0;
        return 2;
    }
    // Cuts at the first CR or LF, so "abc\r\n" comes back as "abc".
    for (int32_t i = 0; buffer[i]; ++i) {
        if (buffer[i] == 13 || buffer[i] == 10) {
            buffer[i] = 0;
            break;
        }
    }
    return 0;
}

void NConsoleStream::WriteString(const NString& text) {
    CheckOpen();
    std::string bytes = text.ToUtf8();
    const char* p = bytes.data();
    // Counts UTF-8 bytes, not characters, since a partial write can end inside a character.
    int32_t count = static_cast<int32_t>(bytes.size());
    while (count > 0) {
        int32_t n = NPlatformWriteFile(m_write, p, count);
        if (n <= 0)
            return; // dropped, as above
        p += n;
        count -= n;
    }
}

void NConsoleStream::WriteLine(const NString& text) {
    // Text and line end are separate writes, so the line end is still tried if the text was
    // dropped.
    WriteString(text);
    WriteString("\n"_ns);
}
