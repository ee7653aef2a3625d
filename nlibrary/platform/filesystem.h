// The platform layer for files and folders: attributes, the current folder,
// the special folders, drives, folder listings, file times, creating,
// removing and renaming.
//
// Every function that can fail records the system's error as the last error
// (NPlatformGetLastError) and reports the failure by its result. Paths come
// in the library's normal form ("/" separators) and go to the system through
// NPlatformPathToSystem (pathtext.h): a path that no name can hold (U+0000)
// throws NException code 2 before anything happens; that is the only throw.
// Names from the system come back losslessly (NPlatformPathFromSystem).
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/string.h"
#include "nlibrary/platform/clock.h"

#include <cstdint>

// Attribute bits of an entry.
constexpr uint32_t kNPlatformAttrReadOnly = 1;
constexpr uint32_t kNPlatformAttrHidden = 2;
constexpr uint32_t kNPlatformAttrSystem = 4;
constexpr uint32_t kNPlatformAttrFolder = 16;
// Neither a folder nor a regular file: a device, a FIFO or a socket. Opening
// one may block or never reach an end, so the file operations refuse it.
constexpr uint32_t kNPlatformAttrSpecial = 0x40;
// The name itself is a symbolic link (the other bits describe what it points to).
constexpr uint32_t kNPlatformAttrLink = 0x400;
// The attributes of a name that does not exist.
constexpr uint32_t kNPlatformAttrInvalid = 0xFFFFFFFFu;

// The attributes of the entry, or kNPlatformAttrInvalid. A dangling link exists
// (kNPlatformAttrLink alone).
uint32_t NPlatformGetAttributes(const NString& path);

// The process's current folder ("" on failure).
NString NPlatformGetCurrentFolder();
// False when the system refuses the folder.
bool NPlatformSetCurrentFolder(const NString& path);

// The system folders that the special-folder kinds ask for.
enum class NPlatformFolder {
    CommonAppData,
    AppData,
    Profile,
    CommonDocuments,
    Documents,
    ProgramFiles,
    ProgramFilesCommon,
    CommonStartMenu,
    StartMenu,
    CommonPrograms,
    Programs,
    CommonDesktop,
    Desktop,
    Windows,
    Fonts,
    Downloads,
    Music,
    Pictures,
    Videos,
};
// The folder's path, or "" when the system has no such folder. Nothing is created.
NString NPlatformGetSpecialFolder(NPlatformFolder folder);
// The folder for temporary files ("" when there is none).
NString NPlatformGetTemporaryFolder();

// Whether the volume that holds the path answers a query (a folder on a
// mounted file system does; a network path does not).
bool NPlatformVolumeAnswers(const NString& path);
// The roots of the mounted file systems that hold files (no kernel pseudo file systems).
void NPlatformGetDrives(NArray<NString>& roots);

enum class NPlatformDriveType { Fixed, Removable, Network, CdRom, RamDisk, Unknown };
struct NPlatformDriveInfo {
    NPlatformDriveType type = NPlatformDriveType::Unknown;
    bool answered = false; // the volume answered: the texts are valid
    NString volumeName;
    NString fileSystem;
    bool haveSizes = false;
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0; // available to the caller
};
// What the system knows of the drive whose root is given.
NPlatformDriveInfo NPlatformGetDriveInfo(const NString& root);
// Volume labels cannot be set here; always false.
bool NPlatformSetVolumeLabel(const NString& root, const NString& label);

// One entry of a folder listing.
struct NPlatformFolderEntry {
    NString name;
    bool isFolder = false; // a real folder; a link to one is not
    // Filled only when asked for: size (0 for a folder) and the three times.
    uint64_t size = 0;
    NFileTime created;
    NFileTime modified;
    NFileTime accessed;
};
struct NPlatformFolderListing;
// Starts listing a folder; null when it cannot be listed. "." and ".." are never reported.
NPlatformFolderListing* NPlatformOpenListing(const NString& folder);
// The next entry; false at the end. withInfo fills size and times too (an entry
// that vanished meanwhile keeps zeros).
bool NPlatformNextEntry(NPlatformFolderListing* listing, NPlatformFolderEntry& entry,
                        bool withInfo);
void NPlatformCloseListing(NPlatformFolderListing* listing);

// The three times of a file or folder. Creation is the birth time where the
// file system keeps one, else the last write time.
bool NPlatformGetFileTimes(const NString& path, NFileTime& created, NFileTime& modified,
                           NFileTime& accessed);
enum class NPlatformSetTimesResult { Done, NotOpened, NotSet };
// Sets the given times (null leaves a time alone); a creation time is accepted and ignored.
NPlatformSetTimesResult NPlatformSetFileTimes(const NString& path, const NFileTime* created,
                                              const NFileTime* modified, const NFileTime* accessed);

bool NPlatformCreateFolder(const NString& path);
// Removes an empty folder.
bool NPlatformRemoveFolder(const NString& path);
// Renames a file or folder; fails when the new name exists.
bool NPlatformRename(const NString& oldPath, const NString& newPath);
// Renames a file over another, replacing it.
bool NPlatformReplaceFile(const NString& source, const NString& target);

enum class NPlatformCreateResult { Created, Exists, Failed };
// Creates a new empty file only where nothing (not even a dangling link) has
// that name. ownerOnly makes it readable by its owner alone.
NPlatformCreateResult NPlatformCreateNewFile(const NString& path, bool ownerOnly);
// Whether two paths name the same file (same device and file number).
bool NPlatformSameFile(const NString& a, const NString& b);
