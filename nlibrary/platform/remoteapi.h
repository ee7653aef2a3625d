// The platform layer for the remote-device library: where the remote API's
// functions come from when no system library provides them.
//
// This system has no remote-device library of its own. A caller (a test, or a
// bridge to a device) may install a table of functions under the names the
// library looks up; while a table is installed, the remote API "loads" from
// the table instead of from a dynamic library. The table must stay alive while
// it is installed. Install and remove it from one thread, with no connection
// open.
#pragma once

#include <cstdint>

// One entry of an installed table: the function's name and its address.
struct NPlatformRemoteFunction {
    const char* name;
    void* address;
};

// The device's find record: attributes and a zero-terminated UTF-16 name.
struct NPlatformRemoteFindData {
    uint32_t attributes;
    char16_t name[260];
};

// The asynchronous start record: size (12), a waitable event and the result.
// The event is a pointer to a flag that the device sets to 1 when it answers.
struct NPlatformRemoteInit {
    uint32_t size;
    const volatile int32_t* event;
    int32_t result;
};

// Installs a table ended by an entry with a null name; null removes it.
void NPlatformInstallRemoteAPI(const NPlatformRemoteFunction* table);
// The installed table, or null.
const NPlatformRemoteFunction* NPlatformInstalledRemoteAPI();
// The address of the named function in the table, or null.
void* NPlatformRemoteAPIFunction(const NPlatformRemoteFunction* table, const char* name);
// Whether the start record's event is signalled, without waiting.
bool NPlatformRemoteInitSignalled(const NPlatformRemoteInit& record);

// The remote API's functions as the library calls them; texts are
// zero-terminated UTF-16, handles 32-bit, all bits set the invalid handle.
using NRemoteRapiInit = int32_t (*)();
using NRemoteRapiInitEx = int32_t (*)(NPlatformRemoteInit* record);
using NRemoteRapiUninit = int32_t (*)();
using NRemoteCopyFile = int32_t (*)(const char16_t* source, const char16_t* target,
                                    int32_t failIfExists);
using NRemoteMoveFile = int32_t (*)(const char16_t* source, const char16_t* target);
using NRemotePathFunction = int32_t (*)(const char16_t* path); // delete, remove folder
using NRemoteCreateDirectory = int32_t (*)(const char16_t* path, void* security);
using NRemoteGetFileAttributes = uint32_t (*)(const char16_t* path);
using NRemoteGetDiskFreeSpaceEx = int32_t (*)(const char16_t* path, uint64_t* freeToCaller,
                                              uint64_t* total, uint64_t* totalFree);
// The process information is four 32-bit fields, the process handle first.
using NRemoteCreateProcess = int32_t (*)(const char16_t* program, const char16_t* commandLine,
                                         void* processAttributes, void* threadAttributes,
                                         int32_t inheritHandles, uint32_t flags, void* environment,
                                         const char16_t* folder, void* startup,
                                         uint32_t* processInformation);
using NRemoteFindFirstFile = uint32_t (*)(const char16_t* pattern, NPlatformRemoteFindData* data);
using NRemoteFindNextFile = int32_t (*)(uint32_t search, NPlatformRemoteFindData* data);
using NRemoteHandleFunction = int32_t (*)(uint32_t handle); // find close, close, end of file
using NRemoteCreateFile = uint32_t (*)(const char16_t* name, uint32_t access, uint32_t share,
                                       void* security, uint32_t creation, uint32_t attributes,
                                       uint32_t templateFile);
using NRemoteWriteFile = int32_t (*)(uint32_t handle, const void* data, uint32_t count,
                                     uint32_t* written, void* overlapped);
using NRemoteReadFile = int32_t (*)(uint32_t handle, void* buffer, uint32_t count, uint32_t* read,
                                    void* overlapped);
using NRemoteSetFilePointer = uint32_t (*)(uint32_t handle, int32_t distance, int32_t* high,
                                           uint32_t method);
using NRemoteGetFileSize = uint32_t (*)(uint32_t handle, uint32_t* high);
