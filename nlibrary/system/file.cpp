// Special folders, the normal form of paths, the existence tests, file sizes
// and temporary names.
#include "nlibrary/system/file.h"

#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/filesystem.h"
#include "nlibrary/platform/process.h"
#include "nlibrary/streams/filestream.h"

namespace {

// How a kind finishes the system folder's path.
enum class Finish {
    None,
    Maker,     // joined with the maker folder
    Temporary, // the temporary folder, or kind 13 joined with "temp"
    MakerTemp, // kind 1 joined with "!temp", created
};

struct FolderKind {
    const char* name; // the kind's name as the library spells it ("" where it has none)
    NPlatformFolder folder;
    Finish finish;
    int32_t fallback; // the kind whose result stands in when the system has no folder, or -1
};

// The special-folder kinds 0 to 20, indexed by kind. On this platform kind 2
// is the home folder itself and kind 15 the download folder of user-dirs.dirs
// (elsewhere: the parent of the documents folder, and that joined with
// "Downloads"); the kinds without a folder here give "".
const FolderKind kFolderKinds[] = {
    {"data", NPlatformFolder::CommonAppData, Finish::Maker, -1}, // 0 first $XDG_CONFIG_DIRS entry
    {"userdata", NPlatformFolder::AppData, Finish::Maker, -1},   // 1 $XDG_CONFIG_HOME
    {"user", NPlatformFolder::Profile, Finish::None, -1},        // 2 $HOME
    {"documents", NPlatformFolder::CommonDocuments, Finish::None, 4},         // 3 none: kind 4
    {"userdocuments", NPlatformFolder::Documents, Finish::None, -1},          // 4 XDG_DOCUMENTS_DIR
    {"programfiles", NPlatformFolder::ProgramFiles, Finish::None, -1},        // 5 none
    {"components", NPlatformFolder::ProgramFilesCommon, Finish::None, -1},    // 6 none
    {"startmenu", NPlatformFolder::CommonStartMenu, Finish::None, -1},        // 7 none
    {"userstartmenu", NPlatformFolder::StartMenu, Finish::None, -1},          // 8 none
    {"startmenuprograms", NPlatformFolder::CommonPrograms, Finish::None, -1}, // 9 none
    {"userstartmenuprograms", NPlatformFolder::Programs, Finish::None, -1},   // 10 none
    {"desktop", NPlatformFolder::CommonDesktop, Finish::None, -1},            // 11 none
    {"userdesktop", NPlatformFolder::Desktop, Finish::None, -1},              // 12 XDG_DESKTOP_DIR
    {"system", NPlatformFolder::Windows, Finish::None, -1},                   // 13 none
    {"fonts", NPlatformFolder::Fonts, Finish::None, -1},                      // 14 /usr/share/fonts
    {"", NPlatformFolder::Downloads, Finish::None, -1},                       // 15 XDG_DOWNLOAD_DIR
    {"", NPlatformFolder::Music, Finish::None, -1},                           // 16 XDG_MUSIC_DIR
    {"", NPlatformFolder::Pictures, Finish::None, -1},                        // 17 XDG_PICTURES_DIR
    {"", NPlatformFolder::Videos, Finish::None, -1},                          // 18 XDG_VIDEOS_DIR
    {"", NPlatformFolder::Windows, Finish::Temporary, -1},                    // 19 $TMPDIR or /tmp
    {"", NPlatformFolder::AppData, Finish::MakerTemp, -1},                    // 20 kind 1 + "!temp"
};
constexpr int32_t kFolderKindCount = sizeof kFolderKinds / sizeof kFolderKinds[0];

const char* const kMakerFolder = "Norvantic";

NString CreatePathMessage(const NString& path) {
    NString message = NFormat(tr("Could not create path \"{0}\"."_ns)).Arg(path).GetText();
    message.Append(" ");
    message.Append(GetLastErrorText());
    return message;
}

// One candidate of GetTemporaryFileName: a file in the temporary folder,
// whether or not the suffix begins with "/".
NString TemporaryCandidate(const NString& folder, const NString& number, const NString& suffix) {
    NString name(suffix);
    if (!name.IsEmpty() && name[0] == u'/')
        name.Delete(0, 1);
    return CombinePath(folder, number + name);
}

} // namespace

NString NFile::GetFolder(int32_t kind) {
    if (kind < 0 || kind >= kFolderKindCount)
        return NString();
    const FolderKind& k = kFolderKinds[kind];
    if (k.finish == Finish::MakerTemp) {
        const NString data = GetFolder(1);
        if (data.IsEmpty())
            return NString();
        const NString path = CombinePath(data, "!temp"_ns);
        CreatePath(path);
        return path;
    }
    if (k.finish == Finish::Temporary) {
        const NString temp = NPlatformGetTemporaryFolder();
        if (!temp.IsEmpty())
            return NormalizePath(temp);
        const NString system = GetFolder(13);
        return system.IsEmpty() ? NString() : CombinePath(system, "temp"_ns);
    }
    const NString system = NPlatformGetSpecialFolder(k.folder);
    if (system.IsEmpty())
        return k.fallback >= 0 ? GetFolder(k.fallback) : NString();
    NString path = NormalizePath(system);
    if (k.finish == Finish::Maker)
        path = CombinePath(path, NString::Literal(kMakerFolder));
    return path;
}

NString NFile::NormalizePath(const NString& path) {
    if (path.IsEmpty())
        return path;
    NString result(path);
    // "\" is a separator too, so "\x" names the root's x as it names the
    // current drive's x elsewhere.
    result.ReplaceAll(u'\\', "/"_ns);
    const bool absolute = result[0] == u'/' || (result.Length() >= 2 && result[1] == u':');
    if (!absolute) {
        NString current = GetCurrentFolder();
        if (!current.IsEmpty()) {
            if (current[current.Length() - 1] != u'/')
                current.Append("/");
            result = current + result;
        }
    }
    if (result.Length() > 1 && result[result.Length() - 1] == u'/')
        result.Truncate(result.Length() - 1);
    return result;
}

NString NFile::GetCurrentFolder() {
    return NormalizePath(NPlatformGetCurrentFolder());
}

void NFile::SetCurrentFolder(const NString& path) {
    NPlatformSetCurrentFolder(path);
}

bool NFile::Exists(const NString& path) {
    if (path.IsEmpty())
        return true;
    return NPlatformGetAttributes(path) != kNPlatformAttrInvalid;
}

bool NFile::IsFolder(const NString& path) {
    if (path.IsEmpty() || (path.Length() == 2 && path[1] == u':'))
        return true;
    const uint32_t attributes = NPlatformGetAttributes(path);
    return attributes != kNPlatformAttrInvalid && (attributes & kNPlatformAttrFolder) != 0;
}

bool NFile::IsDriveFolder(const NString& path) {
    if (path.IsEmpty())
        return true;
    if (!NPlatformVolumeAnswers(path))
        return false;
    const uint32_t attributes = NPlatformGetAttributes(path);
    return attributes != kNPlatformAttrInvalid && (attributes & kNPlatformAttrFolder) != 0;
}

bool NFile::IsHiddenSystem(const NString& folder, const NString& name) {
    if (folder.Length() < 2)
        return false;
    const uint32_t attributes = NPlatformGetAttributes(CombinePath(folder, name));
    const uint32_t both = kNPlatformAttrHidden | kNPlatformAttrSystem;
    return (attributes & both) == both;
}

bool NFile::IsSpecialFile(const NString& path) {
    const uint32_t attributes = NPlatformGetAttributes(path);
    return attributes != kNPlatformAttrInvalid && (attributes & kNPlatformAttrSpecial) != 0;
}

int64_t NFile::GetFileSize(const NString& path) {
    // Opening a FIFO would wait for a writer, and a device has no size of its own.
    if (IsSpecialFile(path))
        return -1;
    try {
        NFileStream stream(path, NFileStream::kRead);
        const int64_t position = stream.GetPosition();
        stream.Seek(0, 2);
        const int64_t size = stream.GetPosition();
        stream.Seek(position, 0);
        stream.Close();
        return size;
    } catch (const NException&) {
        return -1;
    }
}

NString NFile::GetTemporaryFileName(bool replaceExisting, const NString& suffix) {
    const NString folder = GetFolder(19);
    // Each candidate is created on the spot, exclusively, so that a name
    // somebody else made first (or a link planted there) is never handed out.
    // A candidate that cannot be created for another reason is returned as it
    // is: the caller's own open reports why, and nothing loops for ever.
    constexpr int32_t kMaxAttempts = 1 << 20;
    NString candidate;
    for (int32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
        NString number;
        if (replaceExisting) {
            if (attempt != 0)
                number = NString::FromInt(attempt);
        } else {
            number = NString::FromInt(static_cast<int32_t>(NRandomDraw() & 0x7FFF));
        }
        candidate = TemporaryCandidate(folder, number, suffix);
        NPlatformCreateResult result = NPlatformCreateNewFile(candidate, true);
        if (result == NPlatformCreateResult::Exists && replaceExisting) {
            try {
                NDeleteFile(candidate);
            } catch (const NException&) {
            }
            result = NPlatformCreateNewFile(candidate, true);
        }
        if (result != NPlatformCreateResult::Exists)
            return candidate;
    }
    return candidate;
}

void NFile::CreateFolder(const NString& path) {
    if (IsFolder(path))
        return;
    if (!NPlatformCreateFolder(path))
        throw NException(CreatePathMessage(path), 0);
}

void NFile::CreatePath(const NString& path) {
    if (IsFolder(path))
        return;
    for (int32_t slash = path.Find(u'/'); slash >= 0; slash = path.Find(u'/', slash + 1))
        CreateFolder(path.Mid(0, slash));
    CreateFolder(path);
    if (!IsFolder(path))
        throw NException(CreatePathMessage(path), 0);
}
