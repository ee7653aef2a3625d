// A remote device's folder listings are outside input: a fake device answers
// every search with entries (attributes and names) taken from the bytes, to
// any depth. The listing may hold only plain names joined below the prefix,
// never crash or recurse, and closes every search it opened.
#include "nlibrary/core/exception.h"
#include "nlibrary/net/remotedevice.h"
#include "nlibrary/platform/remoteapi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;
size_t g_at = 0;
int g_open = 0;

uint8_t Next() {
    return g_at < g_size ? g_data[g_at++] : 0;
}

// An entry: attribute byte (bit 0: folder), name length (up to 300, past the
// record's 260), then the name's characters as pairs of bytes.
bool Fill(NPlatformRemoteFindData* data) {
    if (g_at >= g_size)
        return false;
    const uint8_t kind = Next();
    data->attributes = (kind & 1 ? 0x10u : 0x80u) | (kind & 2 ? 0x100u : 0);
    const size_t length = Next() + (kind & 4 ? 45 : 0);
    for (size_t i = 0; i < 260; ++i)
        data->name[i] = 0;
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = static_cast<char16_t>(Next() | Next() << 8);
        if (i < 260)
            data->name[i] = c;
    }
    return true;
}

int32_t Init() {
    return 0;
}
int32_t Uninit() {
    return 0;
}
uint32_t FindFirst(const char16_t*, NPlatformRemoteFindData* data) {
    if (!Fill(data))
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(++g_open);
}
int32_t FindNext(uint32_t, NPlatformRemoteFindData* data) {
    return Fill(data) ? 1 : 0;
}
int32_t FindClose(uint32_t) {
    --g_open;
    return 1;
}

const NPlatformRemoteFunction kTable[] = {
    {"CeRapiInit", reinterpret_cast<void*>(&Init)},
    {"CeRapiUninit", reinterpret_cast<void*>(&Uninit)},
    {"CeFindFirstFile", reinterpret_cast<void*>(&FindFirst)},
    {"CeFindNextFile", reinterpret_cast<void*>(&FindNext)},
    {"CeFindClose", reinterpret_cast<void*>(&FindClose)},
    {nullptr, nullptr},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16))
        return 0;
    g_data = data;
    g_size = size;
    g_at = 1;
    g_open = 0;
    NPlatformInstallRemoteAPI(kTable);
    NRemoteAPI::Init();
    NArray<NString> list;
    const uint8_t flags = data[0];
    NFileMaskArray masks;
    NFileMask* mask = new NFileMask;
    mask->AddExtension("txt"_ns);
    masks.Append(mask);
    NRemoteFile::GetFileListRecursed(flags & 1, flags & 2, "p"_ns, "/"_ns, flags & 4, list,
                                     flags & 8 ? &masks : nullptr);
    if (g_open != 0)
        std::abort();
    for (const NString& entry : list)
        if (entry.Find("p/"_ns) != 0 || entry.Find("/../"_ns) >= 0 || entry.Find("\\"_ns) >= 0)
            std::abort();
    g_at = 1;
    list.Clear();
    NRemoteFile::GetMountedFolders(list);
    if (g_open != 0)
        std::abort();
    NRemoteAPI::Uninit();
    NPlatformInstallRemoteAPI(nullptr);
    return 0;
}
