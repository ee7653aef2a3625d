// Arbitrary bytes stored as a registry value of any type (the first byte)
// and read back as text: a short number or an unterminated text must never
// read outside the value, and a text value reads up to its first zero.
#include "nlibrary/core/exception.h"
#include "nlibrary/system/registry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    NPlatformRegistrySetValue(NPlatformRegistryCurrentUser, "fuzz"_ns, "v"_ns, data[0] % 13u,
                              data + 1, static_cast<uint32_t>(size - 1));
    NRegistryKey key;
    key.Open(NPlatformRegistryCurrentUser, "fuzz"_ns);
    const NString text = key.ReadValueText("v"_ns);
    // A number has at most 20 characters; a text at most one per two bytes.
    if (text.Length() > 20 && text.Length() > static_cast<int32_t>(size / 2))
        __builtin_trap();
    return 0;
}
