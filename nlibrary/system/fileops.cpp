// Creating, renaming, moving, deleting and copying files and folders, and
// file times. (CreateFolder and CreatePath live with the special folders,
// which create the per-user temporary folder.)
#include "nlibrary/system/file.h"

#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/sort.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/filesystem.h"
#include "nlibrary/streams/filestream.h"

namespace {

[[noreturn]] void ThrowSystemFailure(const NString& message) {
    NString text(message);
    text.Append(" ");
    text.Append(GetLastErrorText());
    throw NException(text, 0);
}

// A folder that is not a link: the walks never descend into a link.
bool IsRealFolder(const NString& path) {
    const uint32_t attributes = NPlatformGetAttributes(path);
    return attributes != kNPlatformAttrInvalid && (attributes & kNPlatformAttrFolder) &&
           !(attributes & kNPlatformAttrLink);
}

// The tree operations refuse the empty path (which would mean every drive)
// and the root folder.
void RefuseWholeSystem(const NString& path) {
    if (path.IsEmpty() || NPlatformSameFile(path, "/"_ns))
        throw NException(NFormat(tr("The path \"{0}\" cannot be used for a folder operation."_ns))
                             .Arg(path)
                             .GetText(),
                         2);
}

// A copy or move of a folder into itself would recurse without end: the
// target, or any folder above it, must not be the source.
void RefuseTargetInside(const NString& source, const NString& target) {
    if (!IsRealFolder(source))
        return;
    const NString normal = NFile::NormalizePath(target);
    for (int32_t slash = normal.Find(u'/', 1);; slash = normal.Find(u'/', slash + 1)) {
        const NString prefix = slash < 0 ? normal : normal.Mid(0, slash);
        if (NPlatformSameFile(prefix, source))
            throw NException(
                NFormat(tr("Folder \"{0}\" cannot be copied or moved into itself (\"{1}\")."_ns))
                    .Arg(source)
                    .Arg(target)
                    .GetText(),
                2);
        if (slash < 0)
            return;
    }
}

// The entries of a folder, sorted, as bare names. The folder's path is used
// as it stands: it was built from listed names, which normalising could
// change (a name may hold a "\").
NArray<NString> ListEntries(const NString& folder) {
    NArray<NString> names;
    NFile::GetFileListRecursed(true, true, folder, NString(), false, names, nullptr, nullptr);
    NQuickSort(names, 0, names.Count() - 1,
               [](const NString& a, const NString& b) { return NString::CompareNoCase(a, b); });
    return names;
}

// Copies one file unless the target is the source under another name;
// false when nothing was copied.
bool CopyOneFile(const NString& source, const NString& target) {
    // A device, a FIFO or a socket would block the copy or never end it.
    if (NFile::IsSpecialFile(source))
        throw NException(
            NFormat(tr("\"{0}\" is a device, a FIFO or a socket and cannot be copied."_ns))
                .Arg(source)
                .GetText(),
            2);
    NFileStream in(source, NFileStream::kRead);
    if (NPlatformSameFile(source, target))
        return false; // a copy onto itself would first destroy what it copies
    // The copy goes to a new file beside the target and replaces the target
    // only once it is whole. Where no such file can be made (a name too long,
    // say), the target is written directly, as the file stream does it.
    NString temporary;
    for (int32_t attempt = 0; attempt < 1000; ++attempt) {
        const NString candidate = target + ".~" + NString::FromInt(attempt);
        const NPlatformCreateResult created = NPlatformCreateNewFile(candidate, false);
        if (created == NPlatformCreateResult::Created) {
            temporary = candidate;
            break;
        }
        if (created == NPlatformCreateResult::Failed)
            break;
    }
    if (temporary.IsEmpty()) {
        NFileStream out(target, NFileStream::kWrite | NFileStream::kCreate);
        in.CopyTo(out);
        out.Close();
        in.Close();
        return true;
    }
    try {
        NFileStream out(temporary, NFileStream::kWrite);
        in.CopyTo(out);
        out.Close();
        in.Close();
        if (!NPlatformReplaceFile(temporary, target))
            ThrowSystemFailure(NFormat(tr("Could not rename file \"{0}\" to \"{1}\"."_ns))
                                   .Arg(temporary)
                                   .Arg(target)
                                   .GetText());
    } catch (...) {
        try {
            NDeleteFile(temporary);
        } catch (...) {
        }
        throw;
    }
    return true;
}

void MoveEntry(const NString& source, const NString& target) {
    if (!IsRealFolder(source)) {
        try {
            NFile::Rename(source, target);
        } catch (const NException&) {
            // The target may be the source under another name (a link to it,
            // "sub/../x", a relative and an absolute spelling): then the file
            // is where it belongs, and deleting the source would lose it.
            if (NPlatformSameFile(source, target))
                return;
            if (!CopyOneFile(source, target))
                return;
            try {
                NDeleteFile(source);
            } catch (...) {
            }
        }
        return;
    }
    NFile::CreatePath(target);
    const NArray<NString> names = ListEntries(source);
    for (const NString& name : names)
        MoveEntry(CombinePath(source, name), CombinePath(target, name));
    try {
        NFile::RemoveFolder(source);
    } catch (...) {
    }
}

void Walk(const NString& path, NWalkFunction function, void* context, bool keepRoot) {
    if (!IsRealFolder(path)) {
        function(path, context, false);
        return;
    }
    {
        NFileIterator iterator;
        iterator.Open(path, true, true);
        NFileInfo entry;
        while (iterator.Next(entry)) {
            const NString full = CombinePath(path, entry.name);
            if (entry.isFolder)
                Walk(full, function, context, false);
            else
                function(full, context, false);
        }
    }
    if (!keepRoot)
        function(path, context, true);
}

void CopyTree(const NString& source, const NString& target) {
    if (!IsRealFolder(source)) {
        NFile::CopyFile(source, target);
        return;
    }
    NFile::CreatePath(target);
    const NArray<NString> names = ListEntries(source);
    for (const NString& name : names)
        CopyTree(CombinePath(source, name), CombinePath(target, name));
}

void CheckTreeArguments(const NString& source, const NString& target) {
    RefuseWholeSystem(source);
    RefuseWholeSystem(target);
    RefuseTargetInside(source, target);
}

// Whether the relative name is the excluded one or lies inside it.
bool IsExcluded(const NString& name, const NString& excluded) {
    if (NString::CompareNoCase(name, excluded) == 0)
        return true;
    return name.Length() > excluded.Length() && name[excluded.Length()] == u'/' &&
           NString::CompareNoCase(name, 0, excluded, 0, excluded.Length()) == 0;
}

} // namespace

void NFile::Rename(const NString& oldPath, const NString& newPath) {
    // Identical texts only: names that differ in accents are different files.
    if (oldPath == newPath)
        return;
    if (!NPlatformRename(oldPath, newPath))
        ThrowSystemFailure(NFormat(tr("Could not rename file \"{0}\" to \"{1}\"."_ns))
                               .Arg(oldPath)
                               .Arg(newPath)
                               .GetText());
}

void NFile::Move(const NString& source, const NString& target) {
    CheckTreeArguments(source, target);
    MoveEntry(source, target);
}

void NFile::MoveToFolder(const NString& path, const NString& folder) {
    Move(path, CombinePath(folder, GetFileName(path)));
}

void NFile::Delete(const NString& path, void* context, bool isFolder) {
    (void)context;
    if (isFolder)
        RemoveFolder(path);
    else
        NDeleteFile(path);
}

void NFile::RemoveFolder(const NString& path) {
    if (!NPlatformRemoveFolder(path))
        ThrowSystemFailure(
            NFormat(tr("Could not remove directory \"{0}\"."_ns)).Arg(path).GetText());
}

void NFile::WalkTree(const NString& path, NWalkFunction function, void* context, bool keepRoot) {
    RefuseWholeSystem(path);
    Walk(path, function, context, keepRoot);
}

void NFile::DeleteTree(const NString& path, bool keepRoot) {
    WalkTree(path, &NFile::Delete, nullptr, keepRoot);
}

void NFile::CopyFile(const NString& source, const NString& target) {
    CopyOneFile(source, target);
}

void NFile::CopyFileToFolder(const NString& file, const NString& folder) {
    CopyFile(file, CombinePath(folder, GetFileName(file)));
}

void NFile::CopyFolder(const NString& source, const NString& target) {
    CheckTreeArguments(source, target);
    CopyTree(source, target);
}

void NFile::CopyFolderEntries(const NString& source, const NString& target,
                              const NArray<NString>& names) {
    CheckTreeArguments(source, target);
    if (!IsRealFolder(source)) {
        CopyFile(source, target);
        return;
    }
    CreatePath(target);
    for (const NString& name : names) {
        const NString from = CombinePath(source, name);
        const NString to = CombinePath(target, name);
        if (IsRealFolder(from))
            CreatePath(to);
        else
            CopyFile(from, to);
    }
}

void NFile::CopyFolderExcept(const NString& source, const NString& target,
                             const NArray<NString>& excluded) {
    CheckTreeArguments(source, target);
    if (!IsRealFolder(source)) {
        CopyFile(source, target);
        return;
    }
    // Every folder before its contents, relative, from the path as it stands.
    NArray<NString> names;
    GetFileListRecursed(true, true, source, NString(), true, names, nullptr, nullptr);
    for (const NString& leaveOut : excluded) {
        for (int32_t i = 0; i < names.Count();) {
            if (IsExcluded(names[i], leaveOut))
                names.RemoveAt(i);
            else
                ++i;
        }
    }
    CopyFolderEntries(source, target, names);
}

void NFile::GetFileTimes(const NString& path, NDateTime* created, NDateTime* modified,
                         NDateTime* accessed) {
    NFileTime c, m, a;
    if (!NPlatformGetFileTimes(path, c, m, a))
        ThrowSystemFailure(
            NFormat(tr("Cannot retrieve file time of  \"{0}\"."_ns)).Arg(path).GetText());
    if (created)
        NFileTimeToDate(c, *created);
    if (modified)
        NFileTimeToDate(m, *modified);
    if (accessed)
        NFileTimeToDate(a, *accessed);
}

void NFile::SetFileTimes(const NString& path, const NDateTime* created, const NDateTime* modified,
                         const NDateTime* accessed) {
    NFileTime c, m, a;
    if (created)
        NFileTimeFromDate(*created, c);
    if (modified)
        NFileTimeFromDate(*modified, m);
    if (accessed)
        NFileTimeFromDate(*accessed, a);
    const NPlatformSetTimesResult result = NPlatformSetFileTimes(
        path, created ? &c : nullptr, modified ? &m : nullptr, accessed ? &a : nullptr);
    if (result == NPlatformSetTimesResult::NotOpened)
        ThrowSystemFailure(
            NFormat(tr("Cannot change file time for \"{0}\"."_ns)).Arg(path).GetText());
    if (result == NPlatformSetTimesResult::NotSet)
        ThrowSystemFailure(NFormat("Could not set system times to {0}."_ns).Arg(path).GetText());
}
