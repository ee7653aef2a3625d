/*
 * Finds and reads a payload appended to a file, and appends one. The reader looks for a 16-byte
 * footer, works back from it to the payload's first byte and lays a size-limited window over its
 * file stream there. The writer notes the file's size when it opens and derives the payload's
 * length from the growth when it closes. Both sides must agree on the footer: magic first, then
 * the length, low byte first.
 */
#include "nlibrary/app/sfxpayload.h"

#include "nlibrary/app/module.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/translation.h"

#include <cstring>
#include <memory>

namespace {

// Starts at the highest byte, so 88 13 followed by six zeros gives 0x1388 = 5000. A set top bit
// gives a negative number, which Open refuses.
int64_t ReadLittleEndian64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return static_cast<int64_t>(value);
}

} // namespace

NSfxPayloadStream::NSfxPayloadStream() {
    NModule* module = NFindModuleInstance(NString());
    if (!module)
        throw NException(tr("No module is registered for the executable payload."_ns), 257);
    Open(module->GetExecutablePath());
}

NSfxPayloadStream::~NSfxPayloadStream() {
    // The window must not outlive the file it points into.
    NSizeStream::Close();
}

void NSfxPayloadStream::Open(const NString& path) {
    NSizeStream::Close();
    m_payloadStart = 0;
    m_file.Open(path, NFileStream::kRead);
    const int64_t size = m_file.GetSize();

    // The footer's bytes and where it begins; a short file cannot hold one.
    uint8_t footer[kFooterBytes];
    int64_t footerStart = -1;
    if (size >= kFooterBytes) {
        m_file.Seek(size - kFooterBytes, 0);
        if (m_file.ReadFully(footer, 8) == 8 && std::memcmp(footer, kMagic, 8) == 0) {
            m_file.ReadExactly(footer + 8, 8);
            footerStart = size - kFooterBytes;
        }
    }
    if (footerStart < 0) {
        // The highest magic within the last mebibyte (all of a shorter file)
        // wins; the 16 footer bytes must lie inside the scanned window.
        const int32_t window = static_cast<int32_t>(size < kScanBytes ? size : kScanBytes);
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[window > 0 ? window : 1]);
        m_file.Seek(size - window, 0);
        m_file.ReadExactly(buffer.get(), window);
        // Runs backwards so the footer nearest the end wins, even if its length then proves wrong;
        // earlier ones are not tried. With a window under 16 bytes the index starts negative and
        // the loop is skipped.
        for (int32_t i = window - kFooterBytes; i >= 0; --i) {
            if (std::memcmp(buffer.get() + i, kMagic, 8) == 0) {
                std::memcpy(footer, buffer.get() + i, kFooterBytes);
                footerStart = size - (window - i);
                break;
            }
        }
        if (footerStart < 0)
            return;
    }

    const int64_t length = ReadLittleEndian64(footer + 8);
    if (length < 0 || length > footerStart)
        throw NException(
            NFormat(tr("The payload of file \"{0}\" is damaged."_ns)).Arg(path).GetText(), 256);
    m_payloadStart = footerStart - length;
    // The window is given a length but no start, so the file must already stand at the payload's
    // first byte.
    m_file.Seek(m_payloadStart, 0);
    NSizeStream::Open(&m_file, length, true, false);
}

NStream* NSfxPayloadStream::OpenExecutablePart() {
    // A second file stream of its own, so reading the program part does not move the position the
    // payload is read from.
    auto file = std::make_unique<NFileStream>(m_file.GetName(), NFileStream::kRead);
    if (!IsOpen())
        return file.release();
    auto part = std::make_unique<NSizeStream>();
    part->Open(file.release(), m_payloadStart, false, true);
    return part.release();
}

void NSfxPayloadWriter::Open(const NString& name) {
    OpenForAppend(name);
    m_startSize = GetSize();
}

void NSfxPayloadWriter::Close() {
    if (IsOpen()) {
        const int64_t grown = GetSize() - m_startSize;
        if (grown > 0) {
            uint8_t footer[NSfxPayloadStream::kFooterBytes];
            std::memcpy(footer, NSfxPayloadStream::kMagic, 8);
            uint64_t value = static_cast<uint64_t>(grown);
            for (int i = 8; i < 16; ++i, value >>= 8)
                footer[i] = static_cast<uint8_t>(value);
            // The caller may have moved the position; the footer must end the file.
            Seek(0, 2);
            Write(footer, sizeof footer);
        }
    }
    m_startSize = 0;
    NFileStream::Close();
}
