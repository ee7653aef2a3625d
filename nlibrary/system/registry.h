// NRegistryKey holds one open key of the system's registry and reads its
// values as text. The key is closed when the object goes or is reopened; the
// object is not copyable and is used by one thread. On Linux the registry is
// the in-process store of platform/registry.h, which the program fills.
#pragma once

#include "nlibrary/core/string.h"
#include "nlibrary/platform/registry.h"

#include <cstdint>

using NRegistryHandle = NPlatformRegistryHandle;

class NRegistryKey {
public:
    NRegistryKey() = default;
    ~NRegistryKey() { Close(); }
    NRegistryKey(const NRegistryKey&) = delete;
    NRegistryKey& operator=(const NRegistryKey&) = delete;

    // Opens the subkey `name` of `parent` (a predefined root such as
    // NPlatformRegistryLocalMachine, or another key's GetHandle) with full
    // access. Throws NException "Cannot open registry key <name>." (code 0)
    // when it cannot be opened, keeping the key already open; on success a
    // key already open is closed first.
    void Open(NRegistryHandle parent, const NString& name);
    // The value as text: the first string of a text, expandable text or
    // multi-text value (references not expanded), a 32- or 64-bit number in
    // signed decimal, "" for any other type. Throws NException "Cannot get
    // registry value <name>." (code 0) when the value cannot be read.
    NString ReadValueText(const NString& name) const;
    // Closes the key; the system's result, or 0 when no key was open.
    int32_t Close();
    // The open key's handle, 0 when none is open.
    NRegistryHandle GetHandle() const { return m_key; }

private:
    NRegistryHandle m_key = 0;
};
