// For the network tests: a name service that lets only "localhost" and the
// loopback address reach the system's resolver, and calls this computer
// "localhost", so that no test sends a lookup beyond the machine.
#pragma once

#include "nlibrary/platform/socket.h"

#include <gtest/gtest.h>

namespace loopback_names {

inline bool HostName(NString& name) {
    name = "localhost"_ns;
    return true;
}

// Texts that the address parser takes: these never reach a resolver.
inline bool IsNumeric(const NString& name) {
    return NPlatformParseAddress(name) != 0xFFFFFFFFu;
}

inline bool Resolve(const NString& name, NHostEntry& entry) {
    if (!(name == "localhost" || IsNumeric(name)))
        return false;
    return NPlatformSystemNameService().resolve(name, entry);
}

inline bool Reverse(uint32_t address, int32_t type, NString& name) {
    const uint32_t loopback = 0x0100007Fu; // 127.0.0.1 in network order
    if (address != loopback)
        return false;
    return NPlatformSystemNameService().reverse(address, type, name);
}

inline const NNameService kService{HostName, Resolve, Reverse};

} // namespace loopback_names

// Installs the loopback name service for the life of a test.
class LoopbackNames {
public:
    LoopbackNames() : m_previous(NPlatformReplaceNameService(&loopback_names::kService)) {}
    ~LoopbackNames() { NPlatformReplaceNameService(m_previous); }
    LoopbackNames(const LoopbackNames&) = delete;
    LoopbackNames& operator=(const LoopbackNames&) = delete;

private:
    const NNameService* m_previous;
};
