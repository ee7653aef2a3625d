// Access to the files of a connected remote (Windows CE) device through the
// remote API, loaded by name ("rapi.dll") into one process-wide library
// holder; every function is looked up by name at each call. Where no such
// library exists, a function table installed through platform/remoteapi.h
// stands in for it.
//
// The connection is process-wide and takes no lock: start, use and end it
// from one thread at a time. Every operation throws "WinCE remote API is not
// initialized." (code 0) while no connection is open.
//
//   NRemoteAPI::Init();
//   NRemoteFileStream stream;
//   stream.Open("/My Documents/a.txt"_ns, true);
//   stream.WriteString("text"_ns);
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/stream.h"
#include "nlibrary/core/string.h"
#include "nlibrary/system/file.h"

#include <cstdint>

class NRemoteAPI {
public:
    // Whether the remote library is loaded (the connection counts as open).
    static bool IsInitialized();
    static void CheckInitialized();
    // Loads the library and starts the connection, waiting for it. Only
    // E_FAIL counts as a failed start: "Cannot initialize WinCE remote API.".
    static void Init();
    // Loads the library and starts the connection without waiting.
    static void InitAsync();
    // True when the pending start has finished successfully, false while it
    // is still running; a failed start frees the library and throws.
    // Without a pending start throws "No initialization request accomplished.".
    static bool PollInit();
    // Ends the connection and frees the library; nothing when not loaded.
    static void Uninit();
};

class NRemoteFile {
public:
    // An existing target is overwritten.
    static void CopyFile(const NString& source, const NString& target);
    static void MoveFile(const NString& source, const NString& target);
    static void DeleteFile(const NString& path);
    // Nothing when the folder exists already.
    static void CreateFolder(const NString& path);
    static void RemoveFolder(const NString& path);
    static bool Exists(const NString& path);
    static bool IsFolder(const NString& path);
    // The total bytes and the free bytes available to the caller.
    static void GetDiskSpace(const NString& path, uint64_t* total, uint64_t* free);
    // The device's process handle; nothing closes it.
    static uint32_t Execute(const NString& program, const NString& arguments);
    // Appends the folder's entries as CombinePath(prefix, name), in the
    // device's order; folders when folders is set (and searched in turn when
    // recursive is set), files when files is set and the masks accept their
    // extension. Names from the device that are not a plain name (empty,
    // "." or "..", or holding a "/" or "\") are passed over, so that no entry
    // reaches outside the folder listed. Any depth is walked without
    // recursion (one open device search per level).
    static void GetFileListRecursed(bool folders, bool files, const NString& prefix,
                                    const NString& folder, bool recursive, NArray<NString>& list,
                                    const NFileMaskArray* masks);
    // Appends "/" + name for each mounted file system (storage cards).
    static void GetMountedFolders(NArray<NString>& list);
};

// A byte stream over one file on the device. Destruction closes the file.
class NRemoteFileStream : public NStream {
public:
    NRemoteFileStream() = default;
    ~NRemoteFileStream() override;

    // Opens (create: creates or truncates) the named file for reading and
    // writing; an empty name reopens the stored one.
    void Open(const NString& name, bool create);
    void Close();
    // Throws "File stream is not initialized." when no file is open.
    void CheckOpen() const;

    void Write(const void* data, int32_t count) override;
    int32_t Read(void* buffer, int32_t count) override;
    // Origin 1 current, 2 end, any other value the start; the offset's low
    // 32 bits only.
    void Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override;
    void Flush() override;
    bool IsEnd() override;
    void Truncate() override;
    int64_t GetSize() override;

    const NString& GetName() const { return m_name; }

private:
    NString m_name;
    uint32_t m_handle = 0;
};
