#include "nlibrary/system/registry.h"

#include "nlibrary/core/exception.h"

#include <cstring>
#include <vector>

namespace {

// Registry messages are joined from their parts and not translated.
[[noreturn]] void Fail(const char* prefix, const NString& name) {
    throw NException(NString(prefix) + name + NString("."), 0);
}

} // namespace

void NRegistryKey::Open(NRegistryHandle parent, const NString& name) {
    NRegistryHandle key = 0;
    if (NPlatformRegistryOpen(parent, name, NPlatformRegistryAllAccess, &key) != 0)
        Fail("Cannot open registry key ", name);
    Close();
    m_key = key;
}

NString NRegistryKey::ReadValueText(const NString& name) const {
    uint32_t size = 0;
    if (NPlatformRegistryQuery(m_key, name, nullptr, nullptr, &size) != 0)
        Fail("Cannot get registry value ", name);
    // Zero-filled room for the data, two zero bytes after it and at least a
    // whole 64-bit number, so that a short number or an unterminated text
    // never reads past the block.
    std::vector<char16_t> block((static_cast<size_t>(size) + 2 + 1) / 2 + 4, u'\0');
    uint32_t type = 0;
    uint32_t got = size;
    if (NPlatformRegistryQuery(m_key, name, &type, reinterpret_cast<uint8_t*>(block.data()),
                               &got) != 0)
        Fail("Cannot get registry value ", name);
    switch (type) {
    case NPlatformRegistryText:
    case NPlatformRegistryExpandText:
    case NPlatformRegistryMultiText:
        return NString(block.data());
    case NPlatformRegistryNumber32: {
        int32_t v = 0;
        std::memcpy(&v, block.data(), sizeof v);
        return NString::FromInt(v);
    }
    case NPlatformRegistryNumber64: {
        int64_t v = 0;
        std::memcpy(&v, block.data(), sizeof v);
        return NString::FromInt(v);
    }
    default:
        return NString();
    }
}

int32_t NRegistryKey::Close() {
    if (m_key == 0)
        return 0;
    const int32_t result = NPlatformRegistryClose(m_key);
    m_key = 0;
    return result;
}
