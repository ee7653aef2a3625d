// For the network tests: a name service that answers "localhost", numeric
// texts and the loopback address itself and calls this computer "localhost",
// so that no test depends on the machine's host table or sends a lookup
// anywhere (on a machine without a "localhost" entry the system's resolver
// would ask the network).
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

inline uint32_t Loopback() {
    return NPlatformParseAddress("127.0.0.1"_ns); // network order
}

// "localhost" is the loopback address; a numeric text is its own entry, as
// the system's resolver gives it; every other name has none.
inline bool Resolve(const NString& name, NHostEntry& entry) {
    if (name == "localhost") {
        entry.address = Loopback();
        entry.name = name;
        return true;
    }
    if (!IsNumeric(name))
        return false;
    entry.address = NPlatformParseAddress(name);
    entry.name = name;
    return true;
}

// Only the loopback address has a name.
inline bool Reverse(uint32_t address, int32_t, NString& name) {
    if (address != Loopback())
        return false;
    name = "localhost"_ns;
    return true;
}

inline const NNameService kService{HostName, Resolve, Reverse};

// Outside a LoopbackNames scope every lookup fails the test that asks it, so
// that a test cannot reach the system's resolver by forgetting the scope.
inline bool RefuseHostName(NString&) {
    ADD_FAILURE() << "a lookup outside a LoopbackNames scope: this computer's name";
    return false;
}
inline bool RefuseResolve(const NString& name, NHostEntry&) {
    ADD_FAILURE() << "a lookup outside a LoopbackNames scope: " << name.ToUtf8();
    return false;
}
inline bool RefuseReverse(uint32_t, int32_t, NString&) {
    ADD_FAILURE() << "a reverse lookup outside a LoopbackNames scope";
    return false;
}
inline const NNameService kRefuse{RefuseHostName, RefuseResolve, RefuseReverse};
inline const bool kRefuseInstalled = (NPlatformReplaceNameService(&kRefuse), true);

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
