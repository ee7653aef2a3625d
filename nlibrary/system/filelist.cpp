// File lists, the folder iterator, searches, the folder tree and drives.
#include "nlibrary/system/file.h"

#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/sort.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/filesystem.h"
#include "nlibrary/platform/process.h"

#include <cerrno>

namespace {

// The one order behind sorted extension lists, their binary search and the sorting of names.
// Insertion and search must use the same comparison, or BinarySearch misses entries that are
// present.
int CompareNames(const NString& a, const NString& b) {
    return NString::CompareNoCase(a, b);
}

// Orders records as CompareNames orders plain names, so both GetFileList forms sort alike.
int CompareRecords(const NFileInfo& a, const NFileInfo& b) {
    return NString::CompareNoCase(a.name, b.name);
}

// Whether the masks accept a file of that name.
bool MasksAccept(const NFileMaskArray* masks, const NString& name) {
    // No array at all accepts every name. An array that is empty or holds only null groups accepts
    // none, since the loop then falls through to false.
    if (!masks)
        return true;
    const NString extension = GetExtension(name);
    for (const NFileMask* group : *masks) {
        if (!group)
            continue;
        // A group without extensions stands for "all files", so it accepts even a name that has no
        // extension.
        if (group->extensions.IsEmpty())
            return true;
        // Needs the extensions in CompareNames order, which AddExtension keeps. A negative result
        // means not found.
        if (BinarySearch(0, group->extensions.Count() - 1, group->extensions, extension,
                         CompareNames) >= 0)
            return true;
    }
    return false;
}

// A folder that is not a link: the walks never descend into a link.
bool IsRealFolder(const NString& path) {
    // The invalid marker is ruled out before the flag tests, because it stands for a failed query
    // and its bits say nothing about the path.
    const uint32_t attributes = NPlatformGetAttributes(path);
    return attributes != kNPlatformAttrInvalid && (attributes & kNPlatformAttrFolder) &&
           !(attributes & kNPlatformAttrLink);
}

// Tries all files of a folder before entering its sub-folders, then goes depth first. An empty
// result means no match. An exception from Open is not caught here and reaches the caller.
NString FirstMatchingFile(const NString& folder, const NFileMaskArray* masks) {
    NFileInfo entry;
    {
        // The block closes this listing before the descent. Only the folders iterator below stays
        // open at each level of the recursion.
        NFileIterator files;
        files.Open(folder, false, true, masks);
        if (files.Next(entry))
            return CombinePath(folder, entry.name);
    }
    NFileIterator folders;
    folders.Open(folder, true, false, masks);
    while (folders.Next(entry)) {
        const NString found = FirstMatchingFile(CombinePath(folder, entry.name), masks);
        if (!found.IsEmpty())
            return found;
    }
    return NString();
}

} // namespace

void NFileMask::AddExtension(const NString& extension) {
    // Inserts in place instead of appending, as MasksAccept searches this array by halves.
    InsertSorted(extensions, extension, CompareNames);
}

// Releases the listing when a walk stops early, as FirstMatchingFile does on its first hit, or
// when an exception unwinds it.
NFileIterator::~NFileIterator() {
    Close();
}

// Puts the iterator back to "nothing open". It also runs after a listing has ended, with m_listing
// already null, so NPlatformCloseListing has to accept null.
void NFileIterator::Close() {
    NPlatformCloseListing(m_listing);
    m_listing = nullptr;
    m_drives.Clear();
    m_drivePosition = -1;
}

// Can be called again on a used iterator, since it closes the previous listing first. Only the
// masks pointer is kept, so the array must outlive the iteration.
void NFileIterator::Open(const NString& folder, bool wantFolders, bool wantFiles,
                         const NFileMaskArray* masks) {
    Close();
    m_folder = folder;
    m_wantFolders = wantFolders;
    m_wantFiles = wantFiles;
    m_masks = masks;
    // The empty path stands for the level above the drives. It yields drives if folders are wanted
    // and nothing if only files are.
    if (folder.IsEmpty()) {
        if (wantFolders) {
            NPlatformGetDrives(m_drives);
            // With no drives the position stays -1, and NextEntry then ends at once on the null
            // listing.
            if (!m_drives.IsEmpty())
                m_drivePosition = 0;
        }
        return;
    }
    // IsFolder would not do here: it can accept a bare "C:" that is not on disk, as on Linux,
    // while IsDriveFolder rejects it.
    if (!NFile::IsDriveFolder(folder)) {
        if (NFile::Exists(folder))
            NPlatformSetLastError(ENOTDIR); // the tests leave no error for a file
        NString message =
            NFormat(tr("Could not access path \"{0}\" to get file list."_ns)).Arg(folder).GetText();
        message.Append(" ");
        message.Append(GetLastErrorText());
        throw NException(message, 0);
    }
    // Should this give null, NextEntry reports no entries.
    m_listing = NPlatformOpenListing(folder);
}

// Sets only name and isFolder. Size and dates in the caller's record keep whatever they held
// before.
bool NFileIterator::Next(NFileInfo& entry) {
    return NextEntry(entry, false);
}

bool NFileIterator::NextWithInfo(NFileInfo& entry) {
    return NextEntry(entry, true);
}

bool NFileIterator::NextEntry(NFileInfo& entry, bool withInfo) {
    // A position of 0 or more means drive mode. After the last drive it stays at Count(), so
    // further calls keep returning false. Size and dates are not set for drives, even through
    // NextWithInfo.
    if (m_drivePosition >= 0) {
        // Drives pass no mask test.
        if (m_drivePosition >= m_drives.Count())
            return false;
        entry.name = m_drives[m_drivePosition++];
        entry.isFolder = true;
        return true;
    }
    if (!m_listing)
        return false;
    NPlatformFolderEntry found;
    while (NPlatformNextEntry(m_listing, found, withInfo)) {
        // Joined to the folder, an empty name would stand for the folder
        // itself, and a walk would enter it again without end.
        if (found.name.IsEmpty())
            continue;
        // Written before the mask test, so after a false return the record may hold a rejected
        // entry. Callers should use it only after true.
        entry.name = found.name;
        entry.isFolder = found.isFolder;
        if (!MatchesMask(entry))
            continue;
        // Comes after the mask test, so dates are converted only for entries that are handed out.
        if (withInfo) {
            entry.size = found.size;
            NFileTimeToDate(found.created, entry.created);
            NFileTimeToDate(found.modified, entry.modified);
            NFileTimeToDate(found.accessed, entry.accessed);
        }
        return true;
    }
    // Closes at the end of the listing without waiting for the destructor. The null pointer makes
    // later calls return false.
    NPlatformCloseListing(m_listing);
    m_listing = nullptr;
    return false;
}

bool NFileIterator::MatchesMask(const NFileInfo& entry) const {
    // Masks apply to files alone. A folder passes whatever its name, so a masked search can still
    // descend through it.
    if (entry.isFolder)
        return m_wantFolders;
    if (!m_wantFiles)
        return false;
    return MasksAccept(m_masks, entry.name);
}

// Carries two paths down together: folder is where to read, prefix is what goes into the list.
// Both grow by the same entry name at each level, and each folder is listed before its contents.
void NFile::GetFileListRecursed(bool addFolders, bool addFiles, const NString& folder,
                                const NString& prefix, bool recurse, NArray<NString>& list,
                                const NFileMaskArray* masks, NFolderFilter* filter) {
    // A refused folder loses its contents, but its own name is already in the list if addFolders
    // is set, because the level above appended it before the call.
    if (filter && !filter->Accept(folder))
        return;
    // A folder that cannot be listed ends its own listing only.
    try {
        NFileIterator iterator;
        // Sub-folders must be listed for the descent even when the caller does not want them in
        // the result; addFolders is therefore tested again below.
        iterator.Open(folder, recurse || addFolders, addFiles, masks);
        NFileInfo entry;
        while (iterator.Next(entry)) {
            const NString relative = CombinePath(prefix, entry.name);
            if (entry.isFolder) {
                if (addFolders)
                    list.Append(relative);
                if (recurse)
                    GetFileListRecursed(addFolders, addFiles, CombinePath(folder, entry.name),
                                        relative, recurse, list, masks, filter);
            } else {
                // Needs no addFiles test, as the iterator was opened with that flag and returns no
                // files without it.
                list.Append(relative);
            }
        }
    } catch (...) {
    }
}

void NFile::GetFileListRecursed(bool addFolders, bool addFiles, const NString& folder,
                                const NString& prefix, bool recurse, NArray<NFileInfo>& list,
                                const NFileMaskArray* masks, NFolderFilter* filter) {
    if (filter && !filter->Accept(folder))
        return;
    try {
        NFileIterator iterator;
        iterator.Open(folder, recurse || addFolders, addFiles, masks);
        NFileInfo entry;
        while (iterator.NextWithInfo(entry)) {
            // Keeps the bare name, because entry.name is replaced by the listed path. With folder
            // "/r", prefix "p" and name "a", the record says "p/a" while the descent reads "/r/a".
            const NString name = entry.name;
            entry.name = CombinePath(prefix, name);
            if (entry.isFolder) {
                if (addFolders)
                    list.Append(entry);
                if (recurse)
                    GetFileListRecursed(addFolders, addFiles, CombinePath(folder, name), entry.name,
                                        recurse, list, masks, filter);
            } else {
                list.Append(entry);
            }
        }
    } catch (...) {
    }
}

void NFile::GetFileList(bool addFolders, bool addFiles, const NString& base, const NString& path,
                        bool recurse, NArray<NString>& list, const NFileMaskArray* masks,
                        NFolderFilter* filter) {
    const NString normal = NormalizePath(path);
    // An empty base lists full paths, otherwise paths relative to the base. Both sides are
    // normalised first so that they compare in the same form.
    const NString prefix = base.IsEmpty() ? normal : GetRelativePath(normal, NormalizePath(base));
    if (IsFolder(normal)) {
        GetFileListRecursed(addFolders, addFiles, normal, prefix, recurse, list, masks, filter);
        // Only a flat listing is sorted; a recursive one keeps the order of the walk. The sort
        // covers the whole list, so entries the caller had in it before are sorted in as well.
        if (!recurse)
            NQuickSort(list, 0, list.Count() - 1, CompareNames);
        return;
    }
    // A path that is a single file gives one entry if files are wanted and the masks accept it. A
    // missing path adds nothing and raises no error.
    if (Exists(normal) && addFiles && MasksAccept(masks, normal))
        list.Append(prefix);
}

void NFile::GetFileList(bool addFolders, bool addFiles, const NString& base, const NString& path,
                        bool recurse, NArray<NFileInfo>& list, const NFileMaskArray* masks,
                        NFolderFilter* filter) {
    const NString normal = NormalizePath(path);
    const NString prefix = base.IsEmpty() ? normal : GetRelativePath(normal, NormalizePath(base));
    if (IsFolder(normal)) {
        GetFileListRecursed(addFolders, addFiles, normal, prefix, recurse, list, masks, filter);
        if (!recurse)
            NQuickSort(list, 0, list.Count() - 1, CompareRecords);
        return;
    }
    if (Exists(normal) && addFiles && MasksAccept(masks, normal)) {
        NFileInfo record;
        record.name = prefix;
        record.isFolder = false;
        const int64_t size = GetFileSize(normal);
        // GetFileSize returns -1 on failure, which the cast alone would turn into
        // 18446744073709551615, so it is recorded as 0.
        record.size = size > 0 ? static_cast<uint64_t>(size) : 0;
        GetFileTimes(normal, &record.created, &record.modified, &record.accessed);
        list.Append(record);
    }
}

// Matches the whole file name without regard to case. Folders are entered as they are met, so a
// hit inside one wins over a file listed later beside it. Each level catches its own errors, so an
// unreadable sub-folder counts as "not found" and the search goes on.
NString NFile::SearchForFile(const NString& folder, const NString& name) {
    try {
        NFileIterator iterator;
        iterator.Open(folder, true, true);
        NFileInfo entry;
        while (iterator.Next(entry)) {
            const NString full = CombinePath(folder, entry.name);
            if (entry.isFolder) {
                const NString found = SearchForFile(full, name);
                if (!found.IsEmpty())
                    return found;
            } else if (NString::CompareNoCase(entry.name, name) == 0) {
                return full;
            }
        }
    } catch (...) {
    }
    return NString();
}

NString NFile::FindFirstMatchingFile(const NString& folder, const NFileMaskArray* masks) {
    // Only the starting folder is normalised; deeper paths are joined from listed names.
    return FirstMatchingFile(NormalizePath(folder), masks);
}

void NFile::FilterByExtensions(NArray<NString>& list, const NString& extensions, bool strip) {
    if (extensions.IsEmpty())
        return;
    NArray<NString> pieces;
    // The condition uses <= and ends because start moves past the last separator. For "cpp;h", of
    // length 5, start goes 0, 4, 6 and the pieces are "cpp" and "h".
    for (int32_t start = 0; start <= extensions.Length();) {
        int32_t end = extensions.Find(u';', start);
        if (end < 0)
            end = extensions.Length();
        // Drops empty pieces, so an entry without an extension can never match. A text of only
        // semicolons leaves no pieces and empties the list.
        if (end > start)
            pieces.Append(extensions.Mid(start, end - start));
        start = end + 1;
    }
    for (int32_t i = 0; i < list.Count();) {
        const NString extension = GetExtension(list[i]);
        bool match = false;
        for (const NString& piece : pieces)
            match = match || NString::CompareNoCase(extension, piece) == 0;
        if (!match) {
            // The next entry moves into this place, so i must not advance.
            list.RemoveAt(i);
            continue;
        }
        // Removes the extension and its dot: "main.cpp" has 8 characters, and 8 - 3 - 1 leaves
        // "main". A match is never empty, so the dot is there.
        if (strip)
            list[i].Truncate(list[i].Length() - extension.Length() - 1);
        ++i;
    }
}

namespace {

// The tree below a folder in normal form. Sub-folders are listed by the path
// built from their listed names, never normalised again (a name may hold a
// "\\", which normalising would turn into a separator).
void FolderTree(bool addFiles, const NString& folder, NFileTreeNode* parent,
                const NFileMaskArray* masks) {
    NArray<NString> names;
    // Reads one level with bare names and without masks; the masks are applied below, once it is
    // known what counts as a folder.
    NFile::GetFileListRecursed(true, addFiles, folder, NString(), false, names, nullptr, nullptr);
    NQuickSort(names, 0, names.Count() - 1, CompareNames);
    for (const NString& name : names) {
        const NString full = CombinePath(folder, name);
        // A link to a folder becomes a file node here, subject to addFiles and the masks, and is
        // not entered. That keeps a link to a parent folder from causing an endless descent.
        const bool isFolder = IsRealFolder(full);
        if (!isFolder && (!addFiles || !MasksAccept(masks, name)))
            continue;
        auto* node = new NFileTreeNode;
        node->name = name;
        node->isFile = !isFolder;
        node->parent = parent;
        node->depth = parent->depth + 1;
        // Chains the node to the last child, including one the parent had before the call, so
        // previous and next follow the order of children.
        if (!parent->children.IsEmpty()) {
            node->previous = parent->children[parent->children.Count() - 1];
            node->previous->next = node;
        }
        parent->children.Append(node);
        if (isFolder)
            FolderTree(addFiles, full, node, masks);
    }
}

} // namespace

// Adds below a node supplied by the caller, whose own fields besides children stay as they are;
// its depth is the starting point. A null parent or a path that is no folder changes nothing.
void NFile::GetFolderTree(bool addFiles, const NString& folder, NFileTreeNode* parent,
                          const NFileMaskArray* masks) {
    if (!parent)
        return;
    const NString normal = NormalizePath(folder);
    if (IsFolder(normal))
        FolderTree(addFiles, normal, parent, masks);
}

void NFile::GetDrives(NArray<NString>& list) {
    NArray<NString> roots;
    NPlatformGetDrives(roots);
    // Appends without clearing the list. Normal form drops a trailing separator, so "C:\" is
    // listed as "C:" while "/" stays.
    for (const NString& root : roots)
        list.Append(NormalizePath(root));
}

NDriveInfo NFile::GetDriveInfo(const NString& drive) {
    NDriveInfo info;
    info.drive = drive;
    // Also protects the look at the last character below, which needs at least one.
    if (drive.IsEmpty())
        return info;
    // Puts back the "/" that normal form removes, so "C:" is queried as "C:/".
    if (drive[drive.Length() - 1] != u'/')
        info.drive.Append("/");
    const NPlatformDriveInfo system = NPlatformGetDriveInfo(info.drive);
    // Maps each type by hand, so the numbers callers see do not depend on the platform enum's
    // values. This comes before the answered test: a drive that does not answer still reports its
    // type.
    switch (system.type) {
    case NPlatformDriveType::Fixed:
        info.type = 0;
        break;
    case NPlatformDriveType::Removable:
        info.type = 1;
        break;
    case NPlatformDriveType::Network:
        info.type = 2;
        break;
    case NPlatformDriveType::CdRom:
        info.type = 3;
        break;
    case NPlatformDriveType::RamDisk:
        info.type = 4;
        break;
    case NPlatformDriveType::Unknown:
        info.type = 5;
        break;
    }
    if (!system.answered)
        return info;
    info.volumeName = system.volumeName;
    info.fileSystem = system.fileSystem;
    // Without sizes both fields keep the defaults of NDriveInfo.
    if (system.haveSizes) {
        info.totalBytes = system.totalBytes;
        info.freeBytes = system.freeBytes;
    }
    return info;
}

// Hands both texts on unchanged; unlike GetDriveInfo, it adds no "/" to the drive.
void NFile::SetVolumeLabel(const NString& drive, const NString& label) {
    NPlatformSetVolumeLabel(drive, label);
}
