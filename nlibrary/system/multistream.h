// NMultiStream: one byte stream over numbered part files of a fixed maximum
// size, described by an XML definition that lists every part's name, size
// and MD5 digest.
//
// Written, the data is cut into parts named base path + number + ".cab" as
// it comes, and Close writes the definition; read, the parts listed in a
// definition are found (in its folder or one above it), opened and read one
// after the other, with seeking across them. Reading does not check the
// parts: Verify does. The stream owns its part files and closes them in
// Close; destroying an open stream closes it too, but only an explicit Close
// reports a failure to write the definition.
//
//   NMultiStream out;
//   out.OpenWrite(folder + "/data.xml", folder + "/data", 1 << 20);
//   out.Write(bytes, size);
//   out.Close();                       // data1.cab, data2.cab, ..., data.xml
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/stream.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/xml/xmlitem.h"

#include <cstdint>

class NMultiStream : public NStream {
public:
    NMultiStream() = default;
    // Closes the stream; a failure to write the definition is dropped.
    ~NMultiStream() override;
    NMultiStream(const NMultiStream&) = delete;
    NMultiStream& operator=(const NMultiStream&) = delete;

    // Closes, then loads the definition and opens every part to read. A part
    // is searched for by its name in the definition's folder, then in each
    // folder above it short of the root; none found throws "Could not find
    // file {0}." (code 0). A missing "PartSize" or "Name" throws the
    // required-attribute message (code 0); a name that is not a plain file
    // name (empty, "." or "..", or with a separator) throws "Invalid part
    // file name "{0}"." (code 256). After any failure the stream is closed.
    void OpenRead(const NString& definitionPath);
    // Closes, then prepares writing; no file is made before the first byte.
    // A part size below 1 throws "Invalid part size {0}." (code 2).
    void OpenWrite(const NString& definitionPath, const NString& basePath, int32_t partSize);
    // When writing, stores every part's size and digest in the definition and
    // saves it (indented, "utf-8"); in every mode then closes the parts and
    // empties the definition. A failure is thrown after the stream is closed.
    virtual void Close();

    // Whether the part's size and MD5 digest match its "File" element. The
    // stream's position is kept. A bad index throws "Index out of range.".
    bool VerifyPart(int32_t index);
    // The path of the first part that fails VerifyPart, or "" when all pass.
    NString Verify();

    // Not writing: "Invalid operation (writing to a read-only multistream)." (code 0).
    void Write(const void* data, int32_t count) override;
    // Reads across parts; 0 without a current part (closed, or no parts).
    int32_t Read(void* buffer, int32_t count) override;
    // A target before the start or beyond the last part throws "Could not
    // perform file seek." (code 256) and moves nothing; a target at a part's
    // end stays in that part. Position 0 of a stream without parts is kept.
    void Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override;
    void Flush() override;
    // True without a current part.
    bool IsEnd() override;
    // The sum of the parts' sizes.
    int64_t GetSize() override;

private:
    // One part file and its "File" element in the definition.
    struct Part {
        NFileStream file;
        NXmlItem* item = nullptr;
    };

    bool HasCurrentPart() const;
    void Release();
    [[noreturn]] static void ThrowSeekError();

    int32_t m_mode = -1; // -1 closed, 0 reading, 1 writing
    NXmlItem m_definition;
    NString m_definitionPath;
    NArray<Part*, NOwn> m_parts;
    NString m_basePath;
    int32_t m_partSize = 0;
    int32_t m_currentPart = -1;
    int64_t m_positionInPart = 0;
};
