// NSizeStream: a window of fixed length over another stream.
//
// The window starts where the inner stream stands when it is opened (when
// seeking is allowed; otherwise positions count from 0 and the inner stream
// is never moved) and ends length bytes later: reads stop at its end and a
// write that does not fit throws after writing what fits. The inner stream
// is deleted with the window only when it was opened with the owning flag;
// otherwise it must outlive the window.
//
//   NSizeStream part;
//   part.Open(&file, 100, true, false);   // the next 100 bytes of file
//   part.Read(buffer, sizeof buffer);     // at most 100 bytes in all
#pragma once

#include "nlibrary/core/stream.h"

#include <cstdint>

class NSizeStream : public NStream {
public:
    NSizeStream() = default;
    // Deletes the inner stream when it owns it.
    ~NSizeStream() override;
    NSizeStream(const NSizeStream&) = delete;
    NSizeStream& operator=(const NSizeStream&) = delete;

    // Closes first, then lays the window over the inner stream: position 0,
    // the start at the inner stream's position when seeking is allowed, else 0.
    // A negative length throws "The size of the size-stream cannot be
    // negative." (code 2) and leaves the stream closed (an inner stream handed
    // over with the owning flag is deleted, as it would have been by Close).
    void Open(NStream* inner, int64_t length, bool seekAllowed, bool ownsInner);
    // Deletes an owned inner stream and forgets it.
    void Close();

    // Writes what fits before the window's end; when not all of it fits, then
    // throws "The stream cannot be written, because its size is out of range."
    // (code 256).
    void Write(const void* data, int32_t count) override;
    // At most the bytes left in the window; 0 at its end.
    int32_t Read(void* buffer, int32_t count) override;
    // Forbidden unless opened with seeking: "Seeking operation is forbidden for
    // the size-stream." (code 256). The target is clamped to the window.
    void Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override;
    int64_t GetSize() override;
    bool IsEnd() override;
    void Flush() override;
    NStream* GetSubstream() override;
    bool IsOpen() override { return m_inner != nullptr; }

private:
    // Every operation but IsOpen on a closed stream throws "Size stream is not
    // initialized." (code 258).
    NStream& Inner();

    NStream* m_inner = nullptr;
    bool m_ownsInner = false;
    bool m_seekAllowed = false;
    int64_t m_start = 0;
    int64_t m_position = 0;
    int64_t m_length = 0;
};
