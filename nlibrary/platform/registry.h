// The platform layer for the system's registry of settings: a tree of keys
// under a few predefined roots, each key holding named, typed values. Linux
// has no such registry, so this is an in-process store that a program or a
// test fills through the NPlatformRegistrySet... functions; it is empty at
// start and is not saved anywhere. The store is guarded by one lock, so the
// functions may be called from any thread; a handle is used by one thread.
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

// An open key: 0 is no key; the predefined roots below are always open.
using NPlatformRegistryHandle = uintptr_t;

constexpr NPlatformRegistryHandle NPlatformRegistryClassesRoot = 0x80000000u;
constexpr NPlatformRegistryHandle NPlatformRegistryCurrentUser = 0x80000001u;
constexpr NPlatformRegistryHandle NPlatformRegistryLocalMachine = 0x80000002u;
constexpr NPlatformRegistryHandle NPlatformRegistryUsers = 0x80000003u;

// Value types, numbered as the system numbers them.
enum NPlatformRegistryType : uint32_t {
    NPlatformRegistryNone = 0,
    NPlatformRegistryText = 1,
    NPlatformRegistryExpandText = 2,
    NPlatformRegistryBinary = 3,
    NPlatformRegistryNumber32 = 4,
    NPlatformRegistryMultiText = 7,
    NPlatformRegistryNumber64 = 11,
};

// Results, numbered as the system's error codes.
constexpr int32_t NPlatformRegistryOk = 0;
constexpr int32_t NPlatformRegistryNotFound = 2;
constexpr int32_t NPlatformRegistryAccessDenied = 5;
constexpr int32_t NPlatformRegistryBadHandle = 6;
constexpr int32_t NPlatformRegistryMoreData = 234;

// Access that asks for reading and writing; a key marked read-only refuses it.
constexpr uint32_t NPlatformRegistryAllAccess = 0xF003F;
constexpr uint32_t NPlatformRegistryReadAccess = 0x20019;

// Opens the subkey `name` ("\"-separated, any case) of an open key. An empty
// name opens the parent key itself again. On success *key is a new handle to
// be closed by NPlatformRegistryClose.
int32_t NPlatformRegistryOpen(NPlatformRegistryHandle parent, const NString& name, uint32_t access,
                              NPlatformRegistryHandle* key);
// Reads a value ("" is the key's default value). With data null only *size
// (bytes) and *type (when not null) are given. With data, *size is the room
// on entry and the value's size on return; too little room gives
// NPlatformRegistryMoreData and copies nothing.
int32_t NPlatformRegistryQuery(NPlatformRegistryHandle key, const NString& name, uint32_t* type,
                               uint8_t* data, uint32_t* size);
// Closes a handle from NPlatformRegistryOpen; a root or an unknown handle
// gives NPlatformRegistryBadHandle.
int32_t NPlatformRegistryClose(NPlatformRegistryHandle key);

// --- Filling the store --------------------------------------------------------------
// Creates the key path under a root, with every key on the way.
void NPlatformRegistrySetKey(NPlatformRegistryHandle root, const NString& path);
// Sets a value of a key, creating the key path first.
void NPlatformRegistrySetValue(NPlatformRegistryHandle root, const NString& path,
                               const NString& name, uint32_t type, const void* data, uint32_t size);
// Marks a key as one that the program may read but not open for writing.
void NPlatformRegistrySetReadOnly(NPlatformRegistryHandle root, const NString& path, bool readOnly);
// Removes every key and value; open handles stay valid but find nothing.
void NPlatformRegistryClearStore();
