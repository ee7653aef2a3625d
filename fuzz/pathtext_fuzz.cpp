// Arbitrary bytes as a name given by the system. Decoding never fails, and
// encoding the text gives back exactly the bytes.
#include "nlibrary/platform/pathtext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // No name on the system holds a 0 byte.
    if (bytes.find('\0') != std::string_view::npos)
        return 0;
    const NString text = NPlatformPathFromSystem(bytes);
    if (NPlatformPathToSystem(text) != bytes)
        std::abort();
    return 0;
}
