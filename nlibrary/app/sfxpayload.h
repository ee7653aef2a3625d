// The executable payload: bytes appended to a file (by default the
// program's own executable) and a 16-byte footer behind them, the magic
// "NSFXNSFX" and the payload's length as a 64-bit little-endian number.
//
// NSfxPayloadStream reads the payload as a read-only window over its own
// file stream, so it owns everything it reads through; test IsOpen after
// opening, since a file without a footer is no error. NSfxPayloadWriter
// appends to a file and writes the footer when it is closed.
//
//   NSfxPayloadWriter writer;
//   writer.Open(path);
//   writer.Write(data, size);
//   writer.Close();                 // the footer goes on here
//   NSfxPayloadStream payload;      // the running program's payload
//   if (payload.IsOpen()) payload.Read(buffer, sizeof buffer);
#pragma once

#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/sizestream.h"

#include <cstdint>

class NSfxPayloadStream : public NSizeStream {
public:
    // The footer's magic and the footer's size.
    static constexpr char kMagic[9] = "NSFXNSFX";
    static constexpr int32_t kFooterBytes = 16;
    // How far before the file's end a footer is searched for.
    static constexpr int32_t kScanBytes = 1 << 20;

    // Opens the executable of the module registered under the empty name;
    // without such a module throws "No module is registered for the
    // executable payload." (code 257).
    NSfxPayloadStream();
    ~NSfxPayloadStream() override;

    // Opens the file to read and lays the window over its payload: the footer
    // ending the file, or else the one nearest the end that begins within its
    // last mebibyte (bytes after such a footer are not payload). A file
    // without a footer, also one too short to hold one, leaves the stream not
    // open. A footer whose length does not fit before it throws "The payload
    // of file "{0}" is damaged." (code 256). Failures of the file stream pass on.
    void Open(const NString& path);
    // A new stream over the bytes before the payload, owned by the caller,
    // that cannot seek; without a payload a read-only stream over the whole file.
    NStream* OpenExecutablePart();

private:
    NFileStream m_file;
    int64_t m_payloadStart = 0;
};

class NSfxPayloadWriter : public NFileStream {
public:
    // Opens the file for writing at its end, creating it when missing, and
    // remembers its size.
    void Open(const NString& name);
    // When the file grew since Open, writes the footer behind the new bytes;
    // then closes the file, reporting a failed write as the file stream does.
    // Destroying an open writer closes it without a footer.
    void Close() override;

private:
    int64_t m_startSize = 0;
};
