/*
 * Moves bytes between the program and the system clipboard. A caller opens the clipboard, empties,
 * sets or reads it, and closes it again; the data calls fail while it is not open. Failed system
 * calls are recorded for the caller through NRecordSystemError.
 */
#include "nlibrary/platform/clipboard.h"

#include "nlibrary/platform/process.h"
#include "nlibrary/platform/windows/wide.h"

#include <cstring>

// The system's clipboard; data goes through movable global blocks.

uint32_t NPlatformClipboardRegisterFormat(const NString& name) {
    if (name.IsEmpty())
        return 0;
    const UINT format = RegisterClipboardFormatW(NWide(name).c_str());
    if (format == 0)
        NRecordSystemError();
    return format;
}

bool NPlatformClipboardOpen() {
    if (!OpenClipboard(nullptr))
        return NRecordSystemError();
    return true;
}

bool NPlatformClipboardClose() {
    if (!CloseClipboard())
        return NRecordSystemError();
    return true;
}

bool NPlatformClipboardEmpty() {
    if (!EmptyClipboard())
        return NRecordSystemError();
    return true;
}

bool NPlatformClipboardSetData(uint32_t format, const void* data, int32_t size) {
    if (format == 0 || size < 0) {
        NPlatformSetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The clipboard takes movable blocks only. A size of 0 still asks for one byte, since a
    // movable block of zero bytes would be created as discarded.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size > 0 ? static_cast<SIZE_T>(size) : 1);
    if (!block)
        return NRecordSystemError();
    if (size > 0) {
        void* target = GlobalLock(block);
        if (!target) {
            GlobalFree(block);
            return NRecordSystemError();
        }
        std::memcpy(target, data, static_cast<size_t>(size));
        GlobalUnlock(block);
    }
    if (!SetClipboardData(format, block)) {
        NRecordSystemError();
        // Ownership passes only on success, so after a refusal the block is still ours to free.
        GlobalFree(block);
        return false;
    }
    return true; // the clipboard owns the block now
}

bool NPlatformClipboardGetData(uint32_t format, std::vector<uint8_t>& bytes) {
    HANDLE block = GetClipboardData(format);
    if (!block)
        return NRecordSystemError();
    // This is the size of the block, which may be larger than the size asked for when it was
    // allocated.
    const SIZE_T size = GlobalSize(block);
    const void* source = GlobalLock(block);
    if (!source)
        return NRecordSystemError();
    const auto* first = static_cast<const uint8_t*>(source);
    bytes.assign(first, first + size);
    // The block stays the clipboard's, so it is unlocked but not freed.
    GlobalUnlock(block);
    return true;
}
