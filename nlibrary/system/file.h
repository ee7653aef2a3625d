// NFile: the library's file-system functions (special folders, the normal
// form of paths, existence tests, file lists, folder iteration, and creating,
// renaming, moving, copying and deleting files and folders), with the records
// they fill and the folder iterator NFileIterator.
//
// Every path NFile returns is in normal form: "/" the only separator, no
// trailing "/" (the root "/" excepted), a relative path joined to the current
// folder. Lists are appended to, never cleared, and belong to the caller. The
// recursive walks never descend into a symbolic link: a link is handled as a
// file, and deleting it removes the link. Names are the platform's lossless
// form (platform/pathtext.h), so a name that is not valid UTF-8 names the
// same file when it is handed back; a path holding U+0000 throws code 2
// before anything happens. No function takes a lock; the current folder is
// the process's and may change under a relative path.
//
//   NArray<NString> names;
//   NFile::GetFileList(false, true, folder, folder, true, names);  // relative names
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/datetime.h"
#include "nlibrary/core/string.h"

#include <cstdint>

class NStream;

struct NPlatformFolderListing;

// One entry of a listing.
struct NFileInfo {
    NString name; // entry name, or a path relative to the listing's base
    bool isFolder = false;
    uint64_t size = 0;
    NDateTime created; // all three UTC, whole seconds; 1980-01-01 by default
    NDateTime modified;
    NDateTime accessed;
};

// What a drive is. The type: 0 fixed, 1 removable, 2 network, 3 CD-ROM, 4 RAM
// disk, 5 any other or unknown.
struct NDriveInfo {
    NString drive; // the root as queried, ending in "/"
    NString volumeName;
    NString fileSystem;
    int32_t type = 5;
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0; // available to the caller
};

// One group of accepted file extensions. The extensions have no "." and are
// kept sorted ignoring case and accents (AddExtension does that); an empty
// group accepts every file. The text is the caller's description.
struct NFileMask {
    NString text;
    NArray<NString> extensions;
    void AddExtension(const NString& extension);
};
// The mask argument of the listings: null accepts every file.
using NFileMaskArray = NArray<NFileMask*, NOwn>;

// Chooses the folders a recursive list enters. No destructor slot: the caller
// owns the object.
class NFolderFilter {
public:
    // False leaves the folder (and everything under it) out.
    virtual bool Accept(const NString& folder) = 0;

protected:
    ~NFolderFilter() = default;
};

// A node of the tree that NFile::GetFolderTree builds. A node owns its
// children: deleting the root deletes the tree.
struct NFileTreeNode {
    NString name;
    bool isFile = false;
    NFileTreeNode* parent = nullptr;
    NFileTreeNode* next = nullptr;
    NFileTreeNode* previous = nullptr;
    int32_t depth = 0;
    NArray<NFileTreeNode*, NOwn> children;
    int32_t reserved[3] = {0, 0, 0}; // set to 0, read by nothing
};

// Lists one folder, entry by entry, or the drives for the empty folder. One
// listing at a time; it belongs to one thread. "." and ".." are never reported.
class NFileIterator {
public:
    NFileIterator() = default;
    ~NFileIterator();
    NFileIterator(const NFileIterator&) = delete;
    NFileIterator& operator=(const NFileIterator&) = delete;

    // Starts a listing; masks (not owned) must outlive it. Throws NException
    // (code 0) "Could not access path "{folder}" to get file list." and the
    // system's error text when the folder fails NFile::IsDriveFolder.
    void Open(const NString& folder, bool wantFolders, bool wantFiles,
              const NFileMaskArray* masks = nullptr);
    // Fills name and isFolder of the next accepted entry; false at the end.
    bool Next(NFileInfo& entry);
    // The same with size and times too.
    bool NextWithInfo(NFileInfo& entry);
    // Folders when folders are wanted; files when files are wanted and the
    // masks accept the extension.
    bool MatchesMask(const NFileInfo& entry) const;

private:
    bool NextEntry(NFileInfo& entry, bool withInfo);
    void Close();

    NString m_folder;
    bool m_wantFolders = false;
    bool m_wantFiles = false;
    const NFileMaskArray* m_masks = nullptr;
    NPlatformFolderListing* m_listing = nullptr;
    NArray<NString> m_drives;
    int32_t m_drivePosition = -1;
};

// A walk function: the entry's path, the context passed through, true for a folder.
using NWalkFunction = void (*)(const NString& path, void* context, bool isFolder);

class NFile {
public:
    NFile() = delete;

    // --- Special folders, normal form and tests --------------------------------------
    // The special folder of the kind (0-20), or "" when the system has none:
    // 0 the all-users and 1 the per-user data folder (each with "Norvantic"),
    // 19 the temporary folder, 20 the per-user "!temp" folder, created here
    // (NFile::CreatePath's exception passes on). Other kinds must not be passed.
    static NString GetFolder(int32_t kind);
    // "\" becomes "/", one trailing "/" goes (never the root's), and a path
    // that is not absolute ("/x", "//host/x", "X:...") is put behind the
    // current folder. "." and ".." stay. Never throws.
    static NString NormalizePath(const NString& path);
    static NString GetCurrentFolder();
    // The result is not examined.
    static void SetCurrentFolder(const NString& path);
    // True for the empty path.
    static bool Exists(const NString& path);
    // True for the empty path and a bare drive ("X:").
    static bool IsFolder(const NString& path);
    // IsFolder, once the volume of the path has answered; true for the empty path.
    static bool IsDriveFolder(const NString& path);
    // The entry inside the folder is both hidden and system (or cannot be read).
    static bool IsHiddenSystem(const NString& folder, const NString& name);
    // True for a device, a FIFO or a socket, also through a link: what the
    // file operations never open, since reading one may block or never end.
    static bool IsSpecialFile(const NString& path);
    // The size in bytes; -1 when the file cannot be opened (a folder among
    // them) or is a device, a FIFO or a socket (never opened, never waited for).
    static int64_t GetFileSize(const NString& path);
    // A name in the temporary folder that nobody else can be handed: the file
    // is created empty and exclusively, readable by its owner. With
    // replaceExisting, names "{temp}/{suffix}", "{temp}/1{suffix}", ... are
    // tried, deleting an existing one; otherwise "{temp}/{random}{suffix}".
    static NString GetTemporaryFileName(bool replaceExisting, const NString& suffix);

    // --- File lists ------------------------------------------------------------------
    // Appends the entries of path (normalised) as full paths when base is
    // empty, else relative to base; a non-recursive list is sorted ignoring
    // case and accents, a recursive one lists each folder before its
    // contents. A path that is a file adds itself; the empty path lists the
    // drives. A folder that cannot be read adds nothing.
    static void GetFileList(bool addFolders, bool addFiles, const NString& base,
                            const NString& path, bool recurse, NArray<NString>& list,
                            const NFileMaskArray* masks = nullptr, NFolderFilter* filter = nullptr);
    static void GetFileList(bool addFolders, bool addFiles, const NString& base,
                            const NString& path, bool recurse, NArray<NFileInfo>& list,
                            const NFileMaskArray* masks = nullptr, NFolderFilter* filter = nullptr);
    // The step the lists run on each folder: names are prefix joined with the entry.
    static void GetFileListRecursed(bool addFolders, bool addFiles, const NString& folder,
                                    const NString& prefix, bool recurse, NArray<NString>& list,
                                    const NFileMaskArray* masks, NFolderFilter* filter);
    static void GetFileListRecursed(bool addFolders, bool addFiles, const NString& folder,
                                    const NString& prefix, bool recurse, NArray<NFileInfo>& list,
                                    const NFileMaskArray* masks, NFolderFilter* filter);
    // The path of the first file of that name (case and accents ignored) in
    // the tree, depth first; "" when there is none. Never throws.
    static NString SearchForFile(const NString& folder, const NString& name);
    // The path of the first file the masks accept: the folder's own files
    // first, then its sub-folders in the system's order; "" when none.
    static NString FindFirstMatchingFile(const NString& folder, const NFileMaskArray* masks);
    // Keeps the names whose extension is one of the ";"-separated extensions
    // (case and accents ignored), stripping ".ext" when strip is set. An empty
    // extensions text keeps everything; empty pieces are dropped.
    static void FilterByExtensions(NArray<NString>& list, const NString& extensions, bool strip);
    // Appends the folder's tree (sorted folders and, with addFiles, the files
    // the masks accept) under parent.
    static void GetFolderTree(bool addFiles, const NString& folder, NFileTreeNode* parent,
                              const NFileMaskArray* masks = nullptr);
    // Appends the roots of the mounted file systems.
    static void GetDrives(NArray<NString>& list);
    // What is known of the drive; an empty text gives type 5 and zeros.
    static NDriveInfo GetDriveInfo(const NString& drive);
    // The result is not examined (labels cannot be set here).
    static void SetVolumeLabel(const NString& drive, const NString& label);

    // --- File and folder operations --------------------------------------------------
    // Failures throw NException code 0: the translated message, one blank and
    // the system's error text.
    static void CreateFolder(const NString& path);
    // Creates the folder and its missing parents; "\" is no separator here.
    static void CreatePath(const NString& path);
    // Renames unless the texts are identical; fails when the new name exists.
    static void Rename(const NString& oldPath, const NString& newPath);
    // Moves a file (copy and delete where renaming fails) or a folder tree.
    // A file moved onto itself under another name (a link to it, "sub/../x",
    // another spelling of its folder) stays as it is. Refuses "" and "/" and a
    // folder into itself (code 2).
    static void Move(const NString& source, const NString& target);
    static void MoveToFolder(const NString& path, const NString& folder);
    // A walk function: removes the folder or deletes the file.
    static void Delete(const NString& path, void* context, bool isFolder);
    static void RemoveFolder(const NString& path);
    // Hands every entry to the function, each folder after its contents, and
    // last the folder itself unless keepRoot. Refuses "" and "/" (code 2).
    static void WalkTree(const NString& path, NWalkFunction function, void* context, bool keepRoot);
    static void DeleteTree(const NString& path, bool keepRoot);
    // Copies through a temporary file beside the target, which then replaces
    // the target; a failure leaves an existing target as it was. A file
    // copied onto itself stays as it is. A device, a FIFO or a socket is
    // refused before it is opened: "\"{0}\" is a device, a FIFO or a socket
    // and cannot be copied." (code 2).
    static void CopyFile(const NString& source, const NString& target);
    static void CopyFileToFolder(const NString& file, const NString& folder);
    // Copies a file or a folder tree. Refuses "" and "/" and a folder into
    // itself (code 2).
    static void CopyFolder(const NString& source, const NString& target);
    // Copies the listed relative names (every folder before its contents).
    static void CopyFolderEntries(const NString& source, const NString& target,
                                  const NArray<NString>& names);
    // Copies the tree but the excluded relative names and, for a folder,
    // what lies inside it.
    static void CopyFolderExcept(const NString& source, const NString& target,
                                 const NArray<NString>& excluded);
    // Fills the given times (UTC, whole seconds).
    static void GetFileTimes(const NString& path, NDateTime* created, NDateTime* modified,
                             NDateTime* accessed);
    // Sets the given times; the creation time is accepted and ignored here.
    static void SetFileTimes(const NString& path, const NDateTime* created,
                             const NDateTime* modified, const NDateTime* accessed);

    // --- Installations of the maker's products ---------------------------------------
    // The path of the shared list of installations, "NInstallations.dat" in
    // the all-users data folder; the file is neither created nor read.
    static NString GetInstallationsFile();
    // True when "setup.state" exists directly in the folder ("" is the
    // current folder).
    static bool HasSetupState(const NString& folder);
    // The first folder holding "setup.state" among: the folder of the
    // product's "UninstallString" in the local machine's uninstall key, then
    // the program-files folder's "Norvantic/<product>", then that path with
    // "Norvantic " removed. The path is only found, never run. Throws
    // NException "Software installation has not been found. Please use the
    // newest installer." (code 0) when none holds it.
    static NString GetSoftwareInstallationPath(const NString& product);

    // --- Execution, links and environment ---------------------------------------------
    // Starts the program (searched along the search path) with the arguments as an
    // argument vector, never through a command interpreter; when it cannot be
    // started the path goes to the desktop's opener. The working folder, when not
    // empty, becomes the process's current folder and stays so. Waiting, the result
    // is the exit code; otherwise the process id, or 0 when the opener took it.
    // Failure of both throws "Could not execute file ..." (code 0).
    static int64_t Execute(const NString& path, const NArray<NString>* arguments,
                           const NString& folder, bool wait);
    // As Execute, the argument text split at blanks (quotes have no meaning).
    static int64_t ExecuteCommandLine(const NString& path, const NString& arguments,
                                      const NString& folder, bool wait);
    // The command, then each argument after a blank; an argument holding a blank
    // and no quotation mark is put between quotation marks. A text for display:
    // scripts are written by WriteCommandLines.
    static NString BuildCommandLine(const NString& command, const NArray<NString>* arguments);
    // Writes a "cd " line (when the folder is not empty) and the command line to a
    // script for the POSIX shell, every word quoted so that the shell reads it as
    // it stands.
    static void WriteCommandLines(NStream& stream, const NString& command,
                                  const NArray<NString>* arguments, const NString& folder);
    // Writes "export " + name + "=" + the value quoted for the shell: the line
    // sets the variable and exports it to the programs the script starts. A
    // name that is not a shell variable name throws code 2.
    static void WriteSetLine(NStream& stream, const NString& name, const NString& value);
    // Opens an http, https or mailto address with the desktop's opener; an empty
    // address or any other scheme does nothing. Never throws.
    static void ExecuteWWW(const NString& address);
    // Opens a new mail to the address with the subject (percent-encoded), when not
    // empty. Never throws.
    static void ExecuteMail(const NString& address, const NString& subject);
    // A target holding "://" gives the internet shortcut link + ".url"; any other
    // target a link file link + ".lnk" of this library's own format (see
    // NReadLink). Throws on failure, and "Could not create file link at ..."
    // (code 0) when the target, the arguments or the description hold a line
    // break or a byte that is not UTF-8, which one line cannot keep.
    static void CreateLink(const NString& target, const NString& link, const NString& arguments,
                           const NString& description);
    // Deletes link + ".url" when it exists, else link + ".lnk" (NDeleteFile's
    // exception reports a missing link).
    static void DeleteLink(const NString& link);
    // Reopens the standard output on the file, or on the terminal for "".
    static void RedirectConsole(const NString& path);
    // Appends the folders of the program search path (empty pieces dropped).
    static void GetPathFolders(NArray<NString>& list);
    // Makes the folders the program search path.
    static void SetPathFolders(const NArray<NString>& list);
};

// The contents of a link file written by NFile::CreateLink for a file target.
struct NLinkInfo {
    NString target;
    NString arguments;
    NString description;
    NString folder;
};
// Reads a ".lnk" file of this library (UTF-8 lines "Target=", "Arguments=",
// "Description=", "Folder=" after "[NorvanticLink]"). A file without the first
// line or without a target throws "Invalid file contents." (code 256); unknown
// lines are ignored.
NLinkInfo NReadLink(const NString& path);
// The path in the form a link records: normal form, absolute. An empty path, one
// holding U+0000 or one of 260 characters or more throws "Could not resolve path
// {0}." (code 0).
NString NShellPathToItemId(const NString& path);
// An environment variable's value, or "" when it is not set.
NString GetEnvVar(const NString& name);
// Sets an environment variable (a name holding "=" is left alone).
void SetEnvVar(const NString& name, const NString& value);
