// NFileStream: a stream over a buffered file opened by path; NConsoleStream:
// the same over the process's standard input and output.
//
// The stream owns the handles it opened and closes them in Close or its
// destructor; handles given to Attach are closed too unless Detach forgets
// them first. Buffered bytes reach the file at Flush or Close, and both
// report a failed write (a full disk, a lost device) as NException code 256:
// close a written file explicitly to learn of it, since the destructor
// cannot throw.
#pragma once

#include "nlibrary/core/stream.h"

struct NPlatformFile;

class NFileStream : public NStream {
public:
    // Open flags.
    static constexpr int32_t kRead = 1;
    static constexpr int32_t kWrite = 2;
    static constexpr int32_t kCreate = 4;

    NFileStream() = default;
    NFileStream(const NString& name, int32_t flags);
    ~NFileStream() override;
    NFileStream(const NFileStream&) = delete;
    NFileStream& operator=(const NFileStream&) = delete;

    // kRead: an existing file for reading; kWrite: an existing file for reading
    // and writing; kWrite | kCreate: a new empty file (an existing one is
    // deleted first). An empty name reopens the stored name. Failure throws code
    // 257 with the system's reason and leaves the stream closed; an empty stored
    // name throws code 0. A file that cannot seek (a pipe) opens with no size:
    // it reads to its end, and the end test never becomes true.
    void Open(const NString& name, int32_t flags);
    // Opens an existing file for writing at its end (a pipe as it is), or
    // creates it when there is no file of that name; any other failure throws,
    // leaves the file alone and the stream closed.
    void OpenForAppend(const NString& name);
    // Takes handles from outside (write = read when none is given); the end
    // test then never becomes true.
    void Attach(NPlatformFile* read, NPlatformFile* write = nullptr);
    // Forgets both handles without closing them.
    void Detach();
    // Closes the handles; a failed flush of written data throws code 256 (the
    // handles are closed all the same).
    virtual void Close();
    // Throws "File stream is not initialized." (code 258) when no handle is set.
    void CheckOpen() const;
    const NString& GetName() const { return m_name; }

    void Write(const void* data, int32_t count) override;
    int32_t Read(void* buffer, int32_t count) override;
    void Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override;
    void Flush() override;
    // The position has reached the size the file had when it was opened.
    bool IsEnd() override;
    // Cuts the file at the current position.
    void Truncate() override;
    int64_t GetSize() override;
    bool IsOpen() override { return m_read || m_write; }

protected:
    [[noreturn]] void ThrowWriteError() const;

    NString m_name;
    NPlatformFile* m_read = nullptr;
    NPlatformFile* m_write = nullptr;
    int64_t m_sizeAtOpening = 0;
};

// Standard input and output as a stream. Texts go out as UTF-8 bytes.
class NConsoleStream : public NFileStream {
public:
    NConsoleStream();
    // Forgets the standard handles; they belong to the process.
    ~NConsoleStream() override;

    void Write(const void* data, int32_t count) override;
    // Bytes until count or the end of the input.
    int32_t Read(void* buffer, int32_t count) override;
    // At most size - 1 bytes of one line, cut at its first CR or LF; 0 for a
    // line (also one that did not fit), 2 at the end of the input.
    int32_t ReadLine(char* buffer, int32_t size) override;
    void WriteString(const NString& text) override;
    void WriteLine(const NString& text) override;
};
