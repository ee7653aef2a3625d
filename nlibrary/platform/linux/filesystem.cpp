/*
 * Answers file system questions and carries out changes for a caller on Linux: attributes,
 * well-known folders, mounted volumes, folder listings, timestamps, creating and renaming.
 * Incoming paths are turned into the system's bytes by SystemPath, handed to a system call, and
 * paths or names that come back return through FromSystem. Failures are mostly reported by a plain
 * return value, with the reason left in the calling thread's last error, so it has to be read
 * before another call on that thread overwrites it. A listing is the one object that lives across
 * calls: it is opened, stepped through entry by entry and then closed by its owner.
 */
#include "nlibrary/platform/filesystem.h"

#include "nlibrary/platform/pathtext.h"
#include "nlibrary/platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The path's bytes for the system (throws code 2 for a path no name can hold).
std::string SystemPath(const NString& path) {
    return NPlatformPathToSystem(path);
}

// An environment variable's value, "" when it is unset.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// "//server/share/..." names a network share; there are none here (the
// system would read it as "/server/share/...").
bool IsNetworkPath(const NString& path) {
    // The third character decides: "//a" counts as a share, while "//" and "///a" do not and go on
    // as ordinary local paths.
    return path.Length() >= 3 && path[0] == u'/' && path[1] == u'/' && path[2] != u'/';
}

bool IsAbsolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

std::string Home() {
    return Env("HOME");
}

// $XDG_CONFIG_HOME when it is absolute, else $HOME/.config; "" without a home.
std::string ConfigHome() {
    std::string config = Env("XDG_CONFIG_HOME");
    // A relative value is treated as if the variable were unset, since it would change meaning
    // with the current folder.
    if (IsAbsolute(config))
        return config;
    const std::string home = Home();
    return home.empty() ? std::string() : home + "/.config";
}

// The first absolute entry of $XDG_CONFIG_DIRS, else /etc/xdg.
std::string FirstConfigDir() {
    const std::string dirs = Env("XDG_CONFIG_DIRS");
    size_t start = 0;
    // Splits at colons and passes over relative or empty entries. For "etc:/opt/xdg", "etc" (0 to
    // 3) is rejected, start becomes 4 and "/opt/xdg" is returned. An empty variable gives one
    // empty entry and then ends the loop, as start becomes 1.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string entry = dirs.substr(start, end - start);
        if (IsAbsolute(entry))
            return entry;
        start = end + 1;
    }
    return "/etc/xdg";
}

// Reads one XDG_<name>_DIR entry of user-dirs.dirs. Lines that are not of the
// form NAME="value" with a value that begins with "$HOME" or "/" are passed
// over, as are comments; a missing file or entry gives "". Inside the quotes
// a backslash takes the next character as it stands.
std::string UserDir(const char* key) {
    const std::string config = ConfigHome();
    const std::string home = Home();
    if (config.empty())
        return std::string();
    // The "e" opens the file close-on-exec, so a program started meanwhile by another thread does
    // not inherit it.
    FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "re");
    if (!file)
        return std::string();
    // The equals sign and opening quote are part of the match, so a longer key that merely starts
    // the same is not taken, nor is a line with spaces around the sign.
    const std::string wanted = std::string(key) + "=\"";
    std::string result;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file)) {
        std::string line(buffer);
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line.compare(p, wanted.size(), wanted) != 0)
            continue;
        p += wanted.size();
        std::string value;
        bool closed = false;
        for (; p < line.size(); ++p) {
            // Tested before the quote, so that an escaped quote becomes part of the value instead
            // of ending it.
            if (line[p] == '\\' && p + 1 < line.size()) {
                value += line[++p];
            } else if (line[p] == '"') {
                closed = true;
                break;
            } else {
                value += line[p];
            }
        }
        // Without a closing quote the value may be cut short, so the line is ignored and an
        // earlier result stays.
        if (!closed)
            continue;
        // The character after "$HOME" must be a slash or the end, so "$HOMES/x" is not expanded.
        // With a home of /home/u, "$HOME/Docs" keeps "/Docs" from position 5 and becomes
        // /home/u/Docs.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty())
                continue;
            // The loop goes on after a match: when a key occurs more than once, the last usable
            // line wins, as it would if a shell read the file.
            result = home + value.substr(5);
        } else if (IsAbsolute(value)) {
            result = value;
        }
    }
    std::fclose(file);
    return result;
}

// A user folder from user-dirs.dirs, else $HOME joined with the XDG default name.
std::string UserDirOrDefault(const char* key, const char* defaultName) {
    // An empty result stands for a missing file, a missing entry and a malformed line alike; each
    // leads to the default name.
    std::string dir = UserDir(key);
    if (!dir.empty())
        return dir;
    const std::string home = Home();
    return home.empty() ? std::string() : home + "/" + defaultName;
}

NString FromSystem(const std::string& text) {
    return NPlatformPathFromSystem(text);
}

NFileTime ToFileTime(const struct statx_timestamp& t) {
    NFileTime time;
    time.seconds = t.tv_sec;
    time.nanoseconds = t.tv_nsec;
    return time;
}

// Expects a statx result that was asked for STATX_BTIME. Where the file system reports no birth
// time, the modification time stands in for it, so the caller always gets a filled creation time.
void FillTimes(const struct statx& st, NFileTime& created, NFileTime& modified,
               NFileTime& accessed) {
    modified = ToFileTime(st.stx_mtime);
    accessed = ToFileTime(st.stx_atime);
    created = (st.stx_mask & STATX_BTIME) ? ToFileTime(st.stx_btime) : modified;
}

} // namespace

// Looks at the path itself first and then, for a link, at what it leads to: the link flag comes
// from the first look, the folder, special and read-only flags from the second. A plain writable
// file with an ordinary name gives 0, which is distinct from the invalid value.
uint32_t NPlatformGetAttributes(const NString& path) {
    // Converted before the network test, so a path that no name can hold throws even when it looks
    // like a share.
    const std::string p = SystemPath(path);
    if (IsNetworkPath(path)) {
        NPlatformSetLastError(ENOENT);
        return kNPlatformAttrInvalid;
    }
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
        // The errno value is saved at once, because a later library call may change it.
        NPlatformCaptureErrno();
        return kNPlatformAttrInvalid;
    }
    uint32_t attributes = 0;
    if (S_ISLNK(st.st_mode)) {
        attributes |= kNPlatformAttrLink;
        // Overwrites st with the target's data. A link whose target can't be reached still exists,
        // so it is reported with the link flag alone and not as an error.
        if (::stat(p.c_str(), &st) != 0)
            return attributes;
    }
    if (S_ISDIR(st.st_mode))
        attributes |= kNPlatformAttrFolder;
    else if (!S_ISREG(st.st_mode))
        attributes |= kNPlatformAttrSpecial;
    // Read-only means that none of the three write bits is set: 0444 qualifies, 0644 does not, as
    // 0644 & 0222 is 0200. Whether this process may write is a different question that is not
    // asked here.
    if ((st.st_mode & 0222) == 0)
        attributes |= kNPlatformAttrReadOnly;
    // The hidden flag follows the last part of the given path, not a link's target:
    // "/home/u/.config" gives ".config". The entries "." and ".." are excepted.
    const size_t slash = p.find_last_of('/');
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (name.size() > 0 && name[0] == '.' && name != "." && name != "..")
        attributes |= kNPlatformAttrHidden;
    return attributes;
}

NString NPlatformGetCurrentFolder() {
    // With a null buffer getcwd allocates one of the needed length, so no path limit applies here;
    // the memory must be released with free.
    char* folder = ::getcwd(nullptr, 0);
    if (!folder) {
        NPlatformCaptureErrno();
        return NString();
    }
    NString result = FromSystem(folder);
    std::free(folder);
    return result;
}

// The current folder belongs to the whole process, so relative paths used by other threads change
// meaning as well.
bool NPlatformSetCurrentFolder(const NString& path) {
    if (::chdir(SystemPath(path).c_str()) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}

// Works out where a folder should be without testing that it exists. An empty result means that it
// has no counterpart here or that no home is known; only then is the last error set.
NString NPlatformGetSpecialFolder(NPlatformFolder folder) {
    std::string path;
    switch (folder) {
    case NPlatformFolder::CommonAppData:
        path = FirstConfigDir();
        break;
    case NPlatformFolder::AppData:
        path = ConfigHome();
        break;
    case NPlatformFolder::Profile:
        path = Home();
        break;
    case NPlatformFolder::Documents:
        path = UserDirOrDefault("XDG_DOCUMENTS_DIR", "Documents");
        break;
    case NPlatformFolder::Desktop:
        path = UserDirOrDefault("XDG_DESKTOP_DIR", "Desktop");
        break;
    case NPlatformFolder::Downloads:
        path = UserDirOrDefault("XDG_DOWNLOAD_DIR", "Downloads");
        break;
    case NPlatformFolder::Music:
        path = UserDirOrDefault("XDG_MUSIC_DIR", "Music");
        break;
    case NPlatformFolder::Pictures:
        path = UserDirOrDefault("XDG_PICTURES_DIR", "Pictures");
        break;
    case NPlatformFolder::Videos:
        path = UserDirOrDefault("XDG_VIDEOS_DIR", "Videos");
        break;
    case NPlatformFolder::Fonts:
        path = "/usr/share/fonts";
        break;
    default:
        // No counterpart here: common documents, program files, start menus,
        // the common desktop and the system folder.
        break;
    }
    if (path.empty())
        NPlatformSetLastError(ENOENT);
    return FromSystem(path);
}

// Falls back to /tmp unless TMPDIR is an absolute path to an existing folder, so a stale setting
// does no harm. A link to a folder is accepted, since stat follows it.
NString NPlatformGetTemporaryFolder() {
    const std::string dir = Env("TMPDIR");
    struct stat st;
    if (IsAbsolute(dir) && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return FromSystem(dir);
    return NString::Literal("/tmp");
}

// Only the success of statvfs matters; the figures it delivers are dropped. The path may be any
// file or folder on the volume, not just its root.
bool NPlatformVolumeAnswers(const NString& path) {
    const std::string p = SystemPath(path);
    if (IsNetworkPath(path)) {
        NPlatformSetLastError(ENOENT);
        return false;
    }
    struct statvfs vfs;
    if (::statvfs(p.c_str(), &vfs) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}

namespace {

// Kernel and virtual file systems that hold no user files.
bool IsPseudoFileSystem(const std::string& type) {
    // Names are compared whole, so "fuse.portal" is filtered out while other FUSE types, such as
    // "fuse.sshfs", still count as drives.
    static const char* const kPseudo[] = {
        "proc",   "sysfs",      "cgroup",    "cgroup2",    "devpts",      "devtmpfs",
        "mqueue", "debugfs",    "tracefs",   "securityfs", "pstore",      "bpf",
        "autofs", "hugetlbfs",  "configfs",  "fusectl",    "binfmt_misc", "efivarfs",
        "nsfs",   "rpc_pipefs", "selinuxfs", "nfsd",       "fuse.portal", "fuse.gvfsd-fuse"};
    for (const char* name : kPseudo)
        if (type == name)
            return true;
    return false;
}

// Mount points inside the kernel's own trees (a tmpfs under /sys/fs/cgroup, say).
bool IsKernelMountPoint(const std::string& point) {
    // A match must end at a slash or at the end of the path: "/dev/shm" lies in the tree, but
    // "/device" does not, as its character at position 4 is "i".
    for (const char* tree : {"/proc", "/sys", "/dev"}) {
        const size_t n = std::strlen(tree);
        if (point.compare(0, n, tree) == 0 && (point.size() == n || point[n] == '/'))
            return true;
    }
    return false;
}

// Goes by the type name alone. Whatever is not listed, such as ext4, counts as a fixed drive,
// removable media included.
NPlatformDriveType TypeOfFileSystem(const std::string& type) {
    if (type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "smbfs" ||
        type == "9p" || type == "fuse.sshfs" || type == "ceph")
        return NPlatformDriveType::Network;
    if (type == "iso9660" || type == "udf")
        return NPlatformDriveType::CdRom;
    if (type == "tmpfs" || type == "ramfs")
        return NPlatformDriveType::RamDisk;
    return NPlatformDriveType::Fixed;
}

// The mount entry whose mount point is the root; false when there is none.
bool FindMount(const std::string& root, std::string& type, std::string& device) {
    // This table shows the mounts as this process sees them, which may differ from those of a
    // process in another mount namespace.
    FILE* mounts = ::setmntent("/proc/self/mounts", "re");
    if (!mounts)
        return false;
    bool found = false;
    struct mntent entry;
    char buffer[4096];
    // The last entry for a mount point is the one in effect.
    while (::getmntent_r(mounts, &entry, buffer, sizeof buffer)) {
        // Compares exact text, so the caller must pass the root without a trailing slash. The
        // escapes the table uses for spaces are already decoded by getmntent_r.
        if (root == entry.mnt_dir) {
            type = entry.mnt_type;
            device = entry.mnt_fsname;
            found = true;
        }
    }
    ::endmntent(mounts);
    return found;
}

// The label of a block device, from the links of /dev/disk/by-label.
std::string LabelOfDevice(const std::string& device) {
    // Both the device and each label link are resolved to their final path before they are
    // compared, because the mount table may name the device through a link of its own.
    char target[PATH_MAX];
    if (!::realpath(device.c_str(), target))
        return std::string();
    DIR* dir = ::opendir("/dev/disk/by-label");
    if (!dir)
        return std::string();
    std::string label;
    while (struct dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        char resolved[PATH_MAX];
        const std::string link = std::string("/dev/disk/by-label/") + e->d_name;
        if (::realpath(link.c_str(), resolved) && std::strcmp(resolved, target) == 0) {
            label = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return label;
}

} // namespace

// Appends to roots without emptying it first. Duplicates are looked for among the mounts of this
// call only, not among what the array already held.
void NPlatformGetDrives(NArray<NString>& roots) {
    FILE* mounts = ::setmntent("/proc/self/mounts", "re");
    if (!mounts) {
        NPlatformCaptureErrno();
        return;
    }
    // Several file systems can be mounted on one point; the point is listed once, at its first
    // place in the table.
    NArray<NString> seen;
    struct mntent entry;
    char buffer[4096];
    while (::getmntent_r(mounts, &entry, buffer, sizeof buffer)) {
        if (IsPseudoFileSystem(entry.mnt_type) || IsKernelMountPoint(entry.mnt_dir))
            continue;
        const NString root = FromSystem(entry.mnt_dir);
        bool known = false;
        for (const NString& s : seen)
            known = known || s == root;
        if (known)
            continue;
        seen.Append(root);
        roots.Append(root);
    }
    ::endmntent(mounts);
}

// Fills the result in stages: an unknown root leaves the defaults, a volume that does not answer
// has only its type set, and answered is set once statvfs has succeeded.
NPlatformDriveInfo NPlatformGetDriveInfo(const NString& root) {
    NPlatformDriveInfo info;
    std::string r = SystemPath(root);
    // The mount table has no trailing slashes, so "/mnt/usb/" is looked up as "/mnt/usb". The root
    // "/" has length 1 and is kept.
    if (r.size() > 1 && r.back() == '/')
        r.pop_back();
    std::string type, device;
    // The path has to be a mount point itself; a folder further down on the volume is not found.
    if (!FindMount(r, type, device)) {
        NPlatformSetLastError(ENOENT);
        return info;
    }
    info.type = TypeOfFileSystem(type);
    struct statvfs vfs;
    if (::statvfs(r.c_str(), &vfs) != 0) {
        NPlatformCaptureErrno();
        return info;
    }
    info.answered = true;
    info.fileSystem = FromSystem(type);
    info.volumeName = FromSystem(LabelOfDevice(device));
    info.haveSizes = true;
    // Block counts are in units of f_frsize: 262144 blocks of 4096 bytes give 1073741824. The cast
    // makes the product 64 bits wide.
    info.totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    // f_bavail leaves out the blocks reserved for the superuser, so total minus free can be more
    // than the space in use.
    info.freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return info;
}

// Refuses for every volume, and the last error tells the caller that the operation is not
// supported.
bool NPlatformSetVolumeLabel(const NString& root, const NString& label) {
    (void)root;
    (void)label;
    NPlatformSetLastError(ENOTSUP);
    return false;
}

// Holds the open directory stream between calls. NPlatformOpenListing creates it, and the caller
// owns it until NPlatformCloseListing.
struct NPlatformFolderListing {
    DIR* dir = nullptr;
};

// Null means failure, with the reason in the last error. The object is made only after the folder
// was opened, so the failure path has nothing to release.
NPlatformFolderListing* NPlatformOpenListing(const NString& folder) {
    DIR* dir = ::opendir(SystemPath(folder).c_str());
    if (!dir) {
        NPlatformCaptureErrno();
        return nullptr;
    }
    auto* listing = new NPlatformFolderListing;
    listing->dir = dir;
    return listing;
}

// Delivers the next entry, or false both at the end and on a read error. The end leaves the last
// error alone, so a caller that must tell the two apart has to reset it beforehand. The listing
// must not be null.
bool NPlatformNextEntry(NPlatformFolderListing* listing, NPlatformFolderEntry& entry,
                        bool withInfo) {
    for (;;) {
        // readdir returns null for the end and for an error, and only a changed errno marks the
        // error. It is cleared in each round so that a value from an earlier call is not mistaken
        // for one.
        errno = 0;
        struct dirent* e = ::readdir(listing->dir);
        if (!e) {
            if (errno != 0)
                NPlatformCaptureErrno();
            return false;
        }
        const char* name = e->d_name;
        // Drops just "." and ".."; other names with a leading dot are delivered.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        entry.name = FromSystem(name);
        // Callers may reuse one entry object, so values of the previous entry are wiped before the
        // early returns below.
        entry.size = 0;
        entry.created = entry.modified = entry.accessed = NFileTime();
        // A link is an entry of its own: it is never reported as a folder, and
        // its size and times are the link's.
        if (!withInfo && e->d_type != DT_UNKNOWN) {
            // The directory record already gives the type, which saves a statx per entry. Some
            // file systems leave it unknown; then statx is asked even without withInfo.
            entry.isFolder = e->d_type == DT_DIR;
            return true;
        }
        struct statx st;
        // The name is looked up relative to the open directory, so the listing keeps working if
        // the current folder changes or the listed folder is renamed.
        if (::statx(dirfd(listing->dir), name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                    &st) != 0) {
            // The entry may have vanished since it was read. It is still delivered, with zero size
            // and times, and an unknown type then counts as no folder.
            entry.isFolder = e->d_type == DT_DIR;
            return true;
        }
        entry.isFolder = S_ISDIR(st.stx_mode);
        if (!entry.isFolder)
            entry.size = st.stx_size;
        FillTimes(st, entry.created, entry.modified, entry.accessed);
        return true;
    }
}

// Accepts null, so the result of a failed open can be passed on. The pointer must not be used
// afterwards.
void NPlatformCloseListing(NPlatformFolderListing* listing) {
    if (!listing)
        return;
    ::closedir(listing->dir);
    delete listing;
}

// Follows links and so gives the target's times, unlike a listing, which gives the link's. On
// failure the three outputs are left as they were.
bool NPlatformGetFileTimes(const NString& path, NFileTime& created, NFileTime& modified,
                           NFileTime& accessed) {
    struct statx st;
    if (::statx(AT_FDCWD, SystemPath(path).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    FillTimes(st, created, modified, accessed);
    return true;
}

// A null pointer means that this time stays as it is. Links are followed, both in the test and in
// the change.
NPlatformSetTimesResult NPlatformSetFileTimes(const NString& path, const NFileTime* created,
                                              const NFileTime* modified,
                                              const NFileTime* accessed) {
    (void)created; // there is no settable creation time here
    const std::string p = SystemPath(path);
    struct stat st;
    // This call only separates the two failures: a path that can't be reached gives NotOpened, a
    // refused change gives NotSet.
    if (::stat(p.c_str(), &st) != 0) {
        NPlatformCaptureErrno();
        return NPlatformSetTimesResult::NotOpened;
    }
    struct timespec times[2];
    // UTIME_OMIT tells the kernel to leave a time alone, and the seconds are then ignored. Slot 0
    // is the access time and slot 1 the modification time; the order is fixed by utimensat.
    times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = times[1].tv_sec = 0;
    if (accessed) {
        times[0].tv_sec = accessed->seconds;
        times[0].tv_nsec = accessed->nanoseconds;
    }
    if (modified) {
        times[1].tv_sec = modified->seconds;
        times[1].tv_nsec = modified->nanoseconds;
    }
    if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) {
        NPlatformCaptureErrno();
        return NPlatformSetTimesResult::NotSet;
    }
    return NPlatformSetTimesResult::Done;
}

bool NPlatformCreateFolder(const NString& path) {
    const std::string p = SystemPath(path);
    if (IsNetworkPath(path)) {
        NPlatformSetLastError(ENOENT);
        return false;
    }
    // The process's umask takes bits away from 0777. Missing parents are not created, and an
    // existing path fails with EEXIST.
    if (::mkdir(p.c_str(), 0777) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}

bool NPlatformRemoveFolder(const NString& path) {
    // rmdir removes empty folders only; one with entries fails and stays untouched.
    if (::rmdir(SystemPath(path).c_str()) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}

// Moves within one file system and refuses to overwrite; nothing is copied when the two paths lie
// on different ones.
bool NPlatformRename(const NString& oldPath, const NString& newPath) {
    const std::string from = SystemPath(oldPath);
    const std::string to = SystemPath(newPath);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL can mean an unsupported flag and ENOSYS an unsupported call. EINVAL also comes from
    // moving a folder into itself; the plain rename below then fails in the same way and reports
    // it.
    if (errno != EINVAL && errno != ENOSYS) {
        NPlatformCaptureErrno();
        return false;
    }
    // A file system without the no-replace form: test first, then rename.
    struct stat st;
    // lstat makes a dangling link at the new path count as taken; stat would miss it and the
    // rename would replace it.
    if (::lstat(to.c_str(), &st) == 0) {
        NPlatformSetLastError(EEXIST);
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}

// Replaces an existing target in one step, so others see either the old file or the new one under
// that name. Both paths must be on the same file system.
bool NPlatformReplaceFile(const NString& source, const NString& target) {
    if (::rename(SystemPath(source).c_str(), SystemPath(target).c_str()) != 0) {
        NPlatformCaptureErrno();
        return false;
    }
    return true;
}

NPlatformCreateResult NPlatformCreateNewFile(const NString& path, bool ownerOnly) {
    // O_EXCL makes the test and the creation one step, so of two callers only one gets Created. A
    // link at the path, even a dangling one, counts as existing. The umask narrows either mode
    // further.
    const int fd =
        ::open(SystemPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               ownerOnly ? 0600 : 0666);
    if (fd < 0) {
        const bool exists = errno == EEXIST;
        NPlatformCaptureErrno();
        return exists ? NPlatformCreateResult::Exists : NPlatformCreateResult::Failed;
    }
    ::close(fd);
    // The descriptor is already closed, so what remains is an empty file that the caller opens by
    // its path.
    return NPlatformCreateResult::Created;
}

// Two paths are the same file if they lead to it through links or are hard links to it. If either
// can't be examined the answer is false, and the last error is not set.
bool NPlatformSameFile(const NString& a, const NString& b) {
    const std::string pa = SystemPath(a);
    const std::string pb = SystemPath(b);
    struct stat sa, sb;
    if (::stat(pa.c_str(), &sa) != 0 || ::stat(pb.c_str(), &sb) != 0)
        return false;
    // Inode numbers are unique only within one device, so both numbers must agree.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
