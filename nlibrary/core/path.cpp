/*
 * Joins, splits and rewrites paths by their characters alone; only the deletion at the end reaches
 * the file system. CombinePath does the central work: ResolvePath, ReplaceFileName and
 * GetRelativePath build their results through it, so a change to its handling of ".." reaches them
 * too. The functions that take a path apart share FindLastSeparator. No state is kept between
 * calls.
 */
#include "nlibrary/core/path.h"

#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/file.h"

#include <vector>

namespace {

// The position of the last "\", or of the last "/" in a text without any "\";
// -1 when there is neither.
int32_t FindLastSeparator(const NString& path) {
    const int32_t backslash = path.FindReverse(u'\\');
    return backslash >= 0 ? backslash : path.FindReverse(u'/');
}

bool StartsWithParent(const NString& path) {
    // Two characters match only as ".." itself; anything longer needs "/" next, so "..x" counts as
    // an ordinary name.
    if (path.Length() == 2)
        return path[0] == u'.' && path[1] == u'.';
    return path.Length() >= 3 && path[0] == u'.' && path[1] == u'.' && path[2] == u'/';
}

// A folder (ending in "/") whose last component is already "..": resolving
// further would eat the chain of ".." that GetRelativePath builds.
bool EndsWithParent(const NString& folder) {
    const int32_t n = folder.Length();
    // The dots must start the folder or follow a "/", or a name such as "a../" would pass for a
    // parent step.
    return n >= 3 && folder[n - 3] == u'.' && folder[n - 2] == u'.' &&
           (n == 3 || folder[n - 4] == u'/');
}

// The fields between "/", empty ones dropped.
std::vector<NString> SplitComponents(const NString& path) {
    std::vector<NString> parts;
    int32_t start = 0;
    while (start <= path.Length()) {
        int32_t end = path.Find(u'/', start);
        if (end < 0)
            end = path.Length();
        // Leading, doubled and trailing slashes give end == start: "/home/u//docs/" yields home, u
        // and docs.
        if (end > start)
            parts.push_back(path.Mid(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

NString CombinePath(const NString& folderIn, const NString& pathIn) {
    if (folderIn.IsEmpty())
        return pathIn;
    if (pathIn.IsEmpty())
        return folderIn;
    NString folder(folderIn);
    NString path(pathIn);
    if (folder[folder.Length() - 1] != u'/')
        folder.Append("/");
    if (path[0] == u'/')
        path.Delete(0, 1);
    // Each round cancels one "../" of the path against the folder's last component: "C:/a/b/" with
    // "../c" becomes "C:/a/" with "c". A folder of just "/" has nothing to give up, so the path
    // keeps its remaining "../".
    while (folder.Length() > 1 && StartsWithParent(path)) {
        if (EndsWithParent(folder))
            break;
        path.Delete(0, 3);
        // The search starts before the closing "/", which would otherwise be found itself and
        // nothing would be removed.
        const int32_t slash = folder.FindReverse(u'/', folder.Length() - 2);
        // Without an earlier slash the folder was a single component: "a/" with ".." ends as an
        // empty text.
        if (slash < 0) {
            folder.Clear();
            break;
        }
        folder.Truncate(slash + 1);
    }
    return folder + path;
}

NString ResolvePath(const NString& baseFolder, const NString& path) {
    if (path.IsEmpty() || (path.Length() >= 2 && path[1] == u':'))
        return path;
    return CombinePath(baseFolder, path);
}

NString GetFileName(const NString& path) {
    const int32_t sep = FindLastSeparator(path);
    if (sep < 0)
        return path;
    return path.Mid(sep + 1, path.Length() - sep - 1);
}

NString GetFolderPath(const NString& path) {
    const int32_t sep = FindLastSeparator(path);
    if (sep < 0)
        return NString();
    return path.Mid(0, sep);
}

NString GetExtension(const NString& path) {
    const NString name = GetFileName(path);
    const int32_t dot = name.FindReverse(u'.');
    if (dot < 0)
        return NString();
    return name.Mid(dot + 1, name.Length() - dot - 1);
}

NString GetFileNameWithoutExtension(const NString& path) {
    const NString name = GetFileName(path);
    const int32_t dot = name.FindReverse(u'.');
    if (dot < 0)
        return name;
    return name.Mid(0, dot);
}

NString ChangeExtension(const NString& path, const NString& extension) {
    int32_t sep = FindLastSeparator(path);
    if (sep < 0)
        sep = 0;
    NString result(path);
    const int32_t dot = path.FindReverse(u'.');
    // A dot before the separator belongs to a folder: in "dir.d/file" the dot is at 3 and the
    // slash at 5, so the extension is appended.
    if (dot >= 0 && dot >= sep) {
        result.Truncate(dot + 1);
    } else {
        result.Append(".");
    }
    result.Append(extension);
    return result;
}

NString ReplaceFileName(const NString& path, const NString& name) {
    return CombinePath(GetFolderPath(path), name);
}

NString GetRelativePath(const NString& path, const NString& baseFolder) {
    if (NString::CompareNoCase(path, baseFolder) == 0)
        return NString();
    const std::vector<NString> pathParts = SplitComponents(path);
    const std::vector<NString> baseParts = SplitComponents(baseFolder);
    size_t common = 0;
    while (common < pathParts.size() && common < baseParts.size() &&
           NString::CompareNoCase(pathParts[common], baseParts[common]) == 0)
        ++common;
    if (common == 0)
        return path;
    NString result;
    // One ".." for each base component past the shared ones: from "C:/a/b/c" to "C:/a/x/y" two are
    // shared, so "../.." comes first and x/y follows.
    for (size_t i = common; i < baseParts.size(); ++i)
        result = CombinePath(result, ".."_ns);
    for (size_t i = common; i < pathParts.size(); ++i)
        result = CombinePath(result, pathParts[i]);
    return result;
}

void NDeleteFile(const NString& path) {
    // The result is not examined: the deletion itself reports any failure.
    NPlatformClearFileAttributes(path);
    if (NPlatformDeleteFile(path))
        return;
    // Read before the message is built, since the calls that build it could replace the system's
    // last error.
    const NString systemText = GetLastErrorText();
    NString message = NFormat(tr("Could not delete file \"{0}\"."_ns)).Arg(path).GetText();
    message.Append(" ");
    message.Append(systemText);
    throw NException(message, 0);
}
