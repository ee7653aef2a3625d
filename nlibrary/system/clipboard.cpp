/*
 * Moves bytes between the system clipboard and the program's buffers, and converts texts, streams
 * and XML items around that. Everything put on the clipboard ends in SetData and everything taken
 * off starts in GetData. Only these two open the clipboard, so text and XML are converted while it
 * is not held. Once it is open, each way out closes it again, failures included; otherwise the
 * clipboard would stay held and later calls would fail.
 */
#include "nlibrary/system/clipboard.h"

#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/clipboard.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlitem.h"

#include <cstring>
#include <vector>

namespace {

// Takes the error text ready-made, for callers that must close the clipboard before they throw.
// The messages end in a blank because the error text is joined on directly.
[[noreturn]] void Fail(const NString& message, const NString& errorText) {
    throw NException(tr(message) + errorText, 0);
}

[[noreturn]] void Fail(const NString& message) {
    Fail(message, NClipboard::GetLastErrorText());
}

} // namespace

uint32_t NClipboard::RegisterFormat(const NString& name) {
    return NPlatformClipboardRegisterFormat(name);
}

void NClipboard::SetData(uint32_t format, const NSharedBuffer& buffer) {
    if (buffer.GetSize() <= 0)
        return;
    // The store copies the bytes itself, so there is no separate memory to
    // allocate or to free on failure.
    if (!NPlatformClipboardOpen())
        Fail("Error opening system clipboard. "_ns);
    // The order matters: the old contents go first, and when emptying is refused the bytes are not
    // offered at all.
    if (!NPlatformClipboardEmpty() ||
        !NPlatformClipboardSetData(format, buffer.GetData(), buffer.GetSize())) {
        // Fetched before the clipboard is closed, since closing is a system call too and could
        // replace the last error.
        const NString errorText = GetLastErrorText();
        NPlatformClipboardClose();
        Fail("Error accessing system clipboard. "_ns, errorText);
    }
    NPlatformClipboardClose();
}

void NClipboard::SetText(const NString& text) {
    // The terminating zero counts as data, so an empty text is 2 bytes long, passes SetData's size
    // test and replaces the old contents.
    SetData(kText16, text.ToUtf16Block(true));
}

void NClipboard::SetStream(uint32_t format, NMemoryStream& stream) {
    stream.ShrinkToFit();
    SetData(format, stream.GetBuffer());
}

void NClipboard::SetXml(uint32_t format, const NXmlItem& item) {
    NMemoryStream stream;
    item.SaveCompressed(stream, "utf-8"_ns);
    SetStream(format, stream);
}

void NClipboard::CopyXmlAsText(const NXmlItem& item, bool asHex) {
    NMemoryStream stream;
    if (asHex) {
        item.SaveCompressed(stream, "utf-8"_ns);
        SetText(stream.ReadAllHex(true));
        return;
    }
    item.SaveToStream(stream, false, "utf-8"_ns);
    // The length of the text is taken from the buffer below, so spare capacity must be gone or it
    // would be decoded as well.
    stream.ShrinkToFit();
    const NSharedBuffer bytes = stream.GetBuffer();
    NString text = NString::FromUtf8(reinterpret_cast<const char*>(bytes.GetData()),
                                     static_cast<size_t>(bytes.GetSize()));
    NString kept;
    // Carriage returns are among the characters dropped: "a\r\nb" becomes "a\nb".
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char16_t c = text[i];
        if (c >= 32 || c == u'\t' || c == u'\n')
            kept.Append(NString::FromChar(c));
    }
    SetText(kept);
}

void NClipboard::GetData(uint32_t format, NSharedBuffer& buffer) {
    if (!NPlatformClipboardOpen())
        Fail("Error accessing system clipboard. "_ns);
    std::vector<uint8_t> bytes;
    if (!NPlatformClipboardGetData(format, bytes)) {
        const NString errorText = GetLastErrorText();
        NPlatformClipboardClose();
        Fail("No data present in clipboard. "_ns, errorText);
    }
    // The caller's buffer is first touched here, after the read succeeded, so a failed call leaves
    // its contents alone.
    NByteBlock& block = buffer.GetWritableBlock();
    block.Resize(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(block.data, bytes.data(), bytes.size());
    NPlatformClipboardClose();
}

NString NClipboard::GetText() {
    NString text;
    try {
        NSharedBuffer buffer;
        GetData(kText16, buffer);
        // Rounds down, so an odd last byte is ignored: 5 bytes give 2 characters.
        const int32_t chars = buffer.GetSize() / 2;
        const uint8_t* data = buffer.GetData();
        for (int32_t i = 0; i < chars; ++i) {
            // The low byte comes first: AC 20 gives 0x20AC, the euro sign.
            const auto c = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
            if (c == 0)
                break;
            text.Append(NString::FromChar(c));
        }
        // An empty 16-bit text is returned as it is. Only an exception leads to the 8-bit read,
        // and that includes a clipboard that could not be opened, so opening is then tried a
        // second time.
        return text;
    } catch (const NException&) {
    }
    NSharedBuffer buffer;
    GetData(kText8, buffer);
    const char* data = reinterpret_cast<const char*>(buffer.GetData());
    int32_t n = 0;
    // The size is tested before the byte is read, so text without a zero byte ends at the end of
    // the data.
    while (n < buffer.GetSize() && data[n] != 0)
        ++n;
    text.AppendChars(data, n);
    return text;
}

void NClipboard::GetStream(uint32_t format, NMemoryStream& stream) {
    NSharedBuffer buffer;
    GetData(format, buffer);
    stream.SetBuffer(buffer);
}

void NClipboard::GetXml(uint32_t format, NXmlItem& item) {
    NMemoryStream stream;
    GetStream(format, stream);
    item.LoadCompressed(stream);
}

void NClipboard::PasteXmlFromText(NXmlItem& item) {
    const NString text = GetText();
    NString hex;
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (text[i] > 32)
            hex.Append(NString::FromChar(text[i]));
    }
    if (hex.IsEmpty()) {
        item.ClearContent();
        return;
    }
    NMemoryStream stream;
    // The digits are converted into a stream of their own before the item is touched, which is why
    // a bad digit leaves the item unchanged.
    stream.WriteHex(hex);
    // Writing left the position at the end; loading has to start at the first byte.
    stream.Seek(0, 0);
    item.LoadCompressed(stream);
}

NString NClipboard::GetLastErrorText() {
    // The leading colons select the free function; without them the method would call itself.
    return ::GetLastErrorText();
}
