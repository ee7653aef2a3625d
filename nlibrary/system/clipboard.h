// NClipboard puts data on the system clipboard and takes it off again: raw
// bytes under any format, text, memory streams and XML items (compressed
// under a registered format, or as text: plain XML or the compressed XML in
// hexadecimal digits, which survives programs that only carry text).
// The clipboard is opened by each call and closed before it returns, so a
// call fails while another holder has it open. Nothing is kept between calls.
#pragma once

#include "nlibrary/core/sharedbuffer.h"
#include "nlibrary/core/string.h"

#include <cstdint>

class NMemoryStream;
class NXmlItem;

class NClipboard {
public:
    NClipboard() = delete;

    static constexpr uint32_t kText8 = 1;   // 8-bit text
    static constexpr uint32_t kText16 = 13; // 16-bit text

    // The number of the program's own format of that name; 0 when the system
    // refuses it.
    static uint32_t RegisterFormat(const NString& name);
    // Replaces the clipboard's contents with the bytes under the format; an
    // empty buffer does nothing. A refusal after the clipboard was emptied
    // leaves it empty. Failures throw NException (code 0) with "System memory
    // error occurred. ", "Error opening system clipboard. " or "Error
    // accessing system clipboard. ", each followed by GetLastErrorText.
    static void SetData(uint32_t format, const NSharedBuffer& buffer);
    // The text as 16-bit characters with a terminating zero character.
    static void SetText(const NString& text);
    // The stream's bytes; its capacity is first cut to its size.
    static void SetStream(uint32_t format, NMemoryStream& stream);
    // The item compressed (UTF-8) under the format.
    static void SetXml(uint32_t format, const NXmlItem& item);
    // The item as text: its compressed form in upper-case hexadecimal digits,
    // or its indented UTF-8 XML with control characters but tab and line feed
    // removed.
    static void CopyXmlAsText(const NXmlItem& item, bool asHex);

    // Replaces the buffer's contents with the bytes under the format. Throws
    // NException (code 0) "Error accessing system clipboard. ", "No data
    // present in clipboard. " or "System memory error occurred. ", each
    // followed by GetLastErrorText.
    static void GetData(uint32_t format, NSharedBuffer& buffer);
    // The 16-bit text up to its first zero character or, when there is none,
    // the 8-bit text up to its first zero byte; the 8-bit read's exception
    // passes on.
    static NString GetText();
    // The bytes under the format, shared by the stream from position 0.
    static void GetStream(uint32_t format, NMemoryStream& stream);
    // Loads the item from the bytes under the format (compressed XML, or plain
    // XML); the load's exceptions pass on.
    static void GetXml(uint32_t format, NXmlItem& item);
    // Reads an item that CopyXmlAsText put as hexadecimal, ignoring every
    // character up to 32 (so re-wrapped text still reads). Only such
    // characters empties the item but keeps its name; a character that is no
    // hexadecimal digit throws "Invalid character to be converted to a
    // number." (code 0) and leaves the item as it was.
    static void PasteXmlFromText(NXmlItem& item);
    // The system's text for the last error.
    static NString GetLastErrorText();
};
