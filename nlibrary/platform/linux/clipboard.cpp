/*
 * Keeps a clipboard in the process's own memory, as a map from format number to a block of bytes.
 * Callers open it, then empty, set or get data, then close it; those calls fail with EINVAL while
 * it is closed. Registering a format name works at any time. One mutex guards the whole store for
 * the length of each call, and failures are recorded as errno values.
 */
#include "nlibrary/platform/clipboard.h"

#include "nlibrary/platform/process.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Store {
    std::mutex lock;
    bool open = false;
    // The contents outlive a close: they stay until emptied or overwritten.
    std::map<uint32_t, std::vector<uint8_t>> formats;
    std::map<std::u16string, uint32_t> registered; // by folded name
    // Numbers 0xC000 to 0xFFFF are handed out, 16384 in all, and none is reused.
    uint32_t nextFormat = 0xC000;
};

Store& TheStore() {
    static Store store;
    return store;
}

bool Fail(int code) {
    NPlatformSetLastError(code);
    return false;
}

} // namespace

uint32_t NPlatformClipboardRegisterFormat(const NString& name) {
    if (name.IsEmpty()) {
        NPlatformSetLastError(EINVAL);
        return 0;
    }
    std::u16string folded;
    for (int32_t i = 0; i < name.Length(); ++i) {
        char16_t c = name[i];
        // Only ASCII letters are folded, so "Text" and "TEXT" share one number while other letters
        // must match exactly.
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        folded.push_back(c);
    }
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.registered.find(folded);
    if (it != s.registered.end())
        return it->second;
    if (s.nextFormat > 0xFFFF) {
        NPlatformSetLastError(ENOSPC);
        return 0;
    }
    const uint32_t format = s.nextFormat++;
    s.registered.emplace(std::move(folded), format);
    return format;
}

bool NPlatformClipboardOpen() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    // No owner is recorded, so a second open fails even for the caller that already holds it.
    if (s.open)
        return Fail(EBUSY);
    s.open = true;
    return true;
}

bool NPlatformClipboardClose() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.open)
        return Fail(EINVAL);
    s.open = false;
    return true;
}

bool NPlatformClipboardEmpty() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.open)
        return Fail(EINVAL);
    s.formats.clear();
    return true;
}

bool NPlatformClipboardSetData(uint32_t format, const void* data, int32_t size) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    // Null data with size 0 is accepted and stores an empty entry, which a later get finds and
    // returns as success with no bytes.
    if (!s.open || format == 0 || size < 0 || (data == nullptr && size > 0))
        return Fail(EINVAL);
    const auto* bytes = static_cast<const uint8_t*>(data);
    s.formats[format].assign(bytes, bytes + size);
    return true;
}

bool NPlatformClipboardGetData(uint32_t format, std::vector<uint8_t>& bytes) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.open)
        return Fail(EINVAL);
    auto it = s.formats.find(format);
    if (it == s.formats.end())
        return Fail(ENODATA);
    bytes = it->second;
    return true;
}
