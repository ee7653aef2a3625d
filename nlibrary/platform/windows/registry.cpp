/*
 * Passes registry calls through to Windows, translating the layer's key numbers on the way. Open,
 * query and close return the system's result code, except that close itself refuses zero and the
 * roots. A key from open is the HKEY held as a number, which System casts back, so the caller must
 * close it. The two setters that write open and close their own key within the call.
 */
#include "nlibrary/platform/registry.h"

#include "nlibrary/platform/windows/wide.h"

// The system's own registry. The roots are the layer's numbers (the
// system's predefined handles are sign-extended on 64-bit Windows).

namespace {

// Holds for the four roots only while ClassesRoot is the lowest of their numbers and Users the
// highest.
bool IsRoot(NPlatformRegistryHandle key) {
    return key >= NPlatformRegistryClassesRoot && key <= NPlatformRegistryUsers;
}

HKEY System(NPlatformRegistryHandle key) {
    switch (key) {
    case NPlatformRegistryClassesRoot:
        return HKEY_CLASSES_ROOT;
    case NPlatformRegistryCurrentUser:
        return HKEY_CURRENT_USER;
    case NPlatformRegistryLocalMachine:
        return HKEY_LOCAL_MACHINE;
    case NPlatformRegistryUsers:
        return HKEY_USERS;
    default:
        return reinterpret_cast<HKEY>(key);
    }
}

} // namespace

int32_t NPlatformRegistryOpen(NPlatformRegistryHandle parent, const NString& name, uint32_t access,
                              NPlatformRegistryHandle* key) {
    HKEY opened = nullptr;
    const LONG result =
        RegOpenKeyExW(System(parent), NWide(name).c_str(), 0, static_cast<REGSAM>(access), &opened);
    if (result == ERROR_SUCCESS)
        *key = reinterpret_cast<NPlatformRegistryHandle>(opened);
    return result;
}

int32_t NPlatformRegistryQuery(NPlatformRegistryHandle key, const NString& name, uint32_t* type,
                               uint8_t* data, uint32_t* size) {
    DWORD systemType = 0;
    // Going in, this is the room in data; coming back, the bytes stored or needed. A 10-byte value
    // with room for 4 gives ERROR_MORE_DATA and a size of 10.
    DWORD systemSize = size ? *size : 0;
    const LONG result = RegQueryValueExW(System(key), NWide(name).c_str(), nullptr, &systemType,
                                         data, size ? &systemSize : nullptr);
    if (type)
        *type = systemType;
    if (size)
        *size = systemSize;
    return result;
}

int32_t NPlatformRegistryClose(NPlatformRegistryHandle key) {
    if (key == 0 || IsRoot(key))
        return NPlatformRegistryBadHandle;
    return RegCloseKey(System(key));
}

void NPlatformRegistrySetKey(NPlatformRegistryHandle root, const NString& path) {
    HKEY created = nullptr;
    // An existing key is opened with its contents kept; missing parent keys are created too.
    if (RegCreateKeyExW(System(root), NWide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &created, nullptr) == ERROR_SUCCESS)
        RegCloseKey(created);
}

void NPlatformRegistrySetValue(NPlatformRegistryHandle root, const NString& path,
                               const NString& name, uint32_t type, const void* data,
                               uint32_t size) {
    HKEY created = nullptr;
    if (RegCreateKeyExW(System(root), NWide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &created, nullptr) != ERROR_SUCCESS)
        return;
    // size counts bytes, and for string types includes the NUL: "ab" as REG_SZ is 6.
    RegSetValueExW(created, NWide(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(created);
}

void NPlatformRegistrySetReadOnly(NPlatformRegistryHandle root, const NString& path,
                                  bool readOnly) {
    // Access rights on the system's keys belong to its administrator.
    (void)root;
    (void)path;
    (void)readOnly;
}

void NPlatformRegistryClearStore() {
    // The system's registry is never emptied.
}
