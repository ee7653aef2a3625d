/*
 * Drives a Windows CE device through functions fetched by name from "rapi.dll" or from an
 * installed function table. NRemoteAPI puts that source in place and starts the connection, either
 * at once or through a pending record that PollInit completes. The file and stream methods check
 * that the source is in place and then fetch each device function as they need it. The holder in
 * NGlobals and the pending record are shared by all of them, so Init or InitAsync comes first and
 * Uninit last. Failures reach the caller as NException with code 0.
 */
#include "nlibrary/net/remotedevice.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/remoteapi.h"
#include "nlibrary/system/dynamiclibrary.h"

#include <string>
#include <vector>

namespace {

// The find, create and file pointer calls all answer this value on failure. It is not the mark of
// a closed stream, which is 0.
constexpr uint32_t kInvalidHandle = 0xFFFFFFFFu;
constexpr uint32_t kNoAttributes = 0xFFFFFFFFu;
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kTemporary = 0x100;
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

// The pending asynchronous start, null when none is pending.
NPlatformRemoteInit* pendingInit = nullptr;

NRemoteLibraryHolder& Holder() {
    return NGlobals().remoteLibrary;
}

// Loads "rapi.dll", or takes the installed function table in its place.
void LoadLibrary() {
    NRemoteLibraryHolder& holder = Holder();
    // An installed table wins over the DLL, which is then not loaded at all. The flag is what
    // tells IsInitialized and Function about it.
    if (NPlatformInstalledRemoteAPI()) {
        holder.fromTable = true;
        return;
    }
    holder.library->Load("rapi.dll"_ns);
}

void FreeLibrary() {
    NRemoteLibraryHolder& holder = Holder();
    // Both sources are reset, whichever was in use. Init and InitAsync also come here when loading
    // itself threw.
    holder.fromTable = false;
    holder.library->Free();
}

// The cast to F is unchecked, so the type given must match the named function's real signature. A
// name missing from the table throws here; for the DLL, GetFunction deals with it.
template <typename F> F Function(const char* name) {
    NRemoteLibraryHolder& holder = Holder();
    if (holder.fromTable) {
        void* address = NPlatformRemoteAPIFunction(NPlatformInstalledRemoteAPI(), name);
        if (!address)
            throw NException(NFormat(tr("Cannot access required function \"{0}\"."_ns))
                                 .Arg(NString::FromUtf8(name))
                                 .GetText(),
                             0);
        return reinterpret_cast<F>(address);
    }
    return reinterpret_cast<F>(holder.library->GetFunction(NString::FromUtf8(name)));
}

[[noreturn]] void Fail(const char* message, const NString& first = NString(),
                       const NString& second = NString()) {
    // The text is translated before the arguments go in, so translations are looked up with the
    // placeholders still in place.
    throw NException(NFormat(tr(NString::FromUtf8(message))).Arg(first).Arg(second).GetText(), 0);
}

[[noreturn]] void FailInit() {
    throw NException(tr("Cannot initialize WinCE remote API."_ns), 0);
}

// Names from the device are outside input: only a plain name may be joined
// to a path.
bool IsPlainName(const char16_t* name) {
    std::u16string text(name);
    // Refusing "." and ".." also keeps a recursive walk from entering the same folder or its
    // parent again.
    if (text.empty() || text == u"." || text == u"..")
        return false;
    return text.find(u'/') == std::u16string::npos && text.find(u'\\') == std::u16string::npos;
}

// The name field may lack its terminator when the device fills it all.
NString EntryName(NPlatformRemoteFindData& data) {
    data.name[259] = 0;
    return NString(data.name);
}

// Null masks accept every name, and so does a mask without extensions; an empty mask array accepts
// none. Otherwise one matching extension in one mask is enough.
bool MasksAccept(const NFileMaskArray* masks, const NString& name) {
    if (!masks)
        return true;
    NString extension = GetExtension(name);
    for (int32_t m = 0; m < masks->Count(); ++m) {
        const NArray<NString>& extensions = (*masks)[m]->extensions;
        if (extensions.Count() == 0)
            return true;
        // The binary search needs the extensions sorted in CompareNoCase order. With three of them
        // it probes index 1 first; if that sorts before the wanted one, low becomes 2 and index 2
        // is the last probe.
        int32_t low = 0, high = extensions.Count() - 1;
        while (low <= high) {
            int32_t middle = (low + high) / 2;
            int32_t c = NString::CompareNoCase(extensions[middle], extension);
            if (c == 0)
                return true;
            if (c < 0)
                low = middle + 1;
            else
                high = middle - 1;
        }
    }
    return false;
}

} // namespace

NRemoteLibraryHolder::NRemoteLibraryHolder() : library(new NDynamicLibrary()) {}

NRemoteLibraryHolder::~NRemoteLibraryHolder() {
    delete library;
}

bool NRemoteAPI::IsInitialized() {
    // True as soon as the functions can be fetched, which in an asynchronous start is before
    // PollInit has reported success.
    return Holder().fromTable || Holder().library->IsLoaded();
}

void NRemoteAPI::CheckInitialized() {
    if (!IsInitialized())
        throw NException("WinCE remote API is not initialized."_ns, 0);
}

void NRemoteAPI::Init() {
    if (IsInitialized())
        return;
    try {
        LoadLibrary();
        if (Function<NRemoteRapiInit>("CeRapiInit")() == kEFail)
            FailInit();
    } catch (const NException&) {
        // Freeing makes IsInitialized false again, so a later Init tries anew instead of returning
        // early.
        FreeLibrary();
        throw;
    }
}

void NRemoteAPI::InitAsync() {
    if (IsInitialized())
        return;
    // Declared outside the try block so that the handler can delete it. It belongs to this method
    // until pendingInit takes it over after a successful call.
    NPlatformRemoteInit* record = nullptr;
    try {
        LoadLibrary();
        record = new NPlatformRemoteInit{12, nullptr, 0};
        if (Function<NRemoteRapiInitEx>("CeRapiInitEx")(record) != 0)
            FailInit();
        delete pendingInit;
        pendingInit = record;
    } catch (const NException&) {
        delete record;
        FreeLibrary();
        throw;
    }
}

bool NRemoteAPI::PollInit() {
    if (!pendingInit)
        throw NException("No initialization request accomplished."_ns, 0);
    if (!NPlatformRemoteInitSignalled(*pendingInit))
        return false;
    // The result is copied out before the record goes. The request is used up either way: after
    // true or a failure, another PollInit throws that there is no request.
    int32_t result = pendingInit->result;
    delete pendingInit;
    pendingInit = nullptr;
    if (result == 0)
        return true;
    FreeLibrary();
    FailInit();
}

void NRemoteAPI::Uninit() {
    if (!IsInitialized())
        return;
    try {
        // Must run before FreeLibrary, because the function's code lives in the library being
        // freed.
        Function<NRemoteRapiUninit>("CeRapiUninit")();
    } catch (const NException&) {
        // An old library without the call still gets freed.
    }
    FreeLibrary();
    // An asynchronous start that was never polled to its end still leaves a record to delete.
    delete pendingInit;
    pendingInit = nullptr;
}

void NRemoteFile::CopyFile(const NString& source, const NString& target) {
    NRemoteAPI::CheckInitialized();
    // The final 0 turns off "fail if exists", so an existing target is overwritten. The temporary
    // UTF-16 strings live until the whole call expression ends, which keeps their pointers valid
    // for the device call.
    if (!Function<NRemoteCopyFile>("CeCopyFile")(source.ToU16String().c_str(),
                                                 target.ToU16String().c_str(), 0))
        Fail("Cannot copy remote file \"{0}\" to \"{1}\".", source, target);
}

void NRemoteFile::MoveFile(const NString& source, const NString& target) {
    NRemoteAPI::CheckInitialized();
    if (!Function<NRemoteMoveFile>("CeMoveFile")(source.ToU16String().c_str(),
                                                 target.ToU16String().c_str()))
        Fail("Cannot copy remote file \"{0}\" to \"{1}\".", source, target);
}

void NRemoteFile::DeleteFile(const NString& path) {
    NRemoteAPI::CheckInitialized();
    if (!Function<NRemotePathFunction>("CeDeleteFile")(path.ToU16String().c_str()))
        Fail("Cannot delete remote file \"{0}\".", path);
}

void NRemoteFile::CreateFolder(const NString& path) {
    NRemoteAPI::CheckInitialized();
    // An existing folder counts as success. A file of that name does not, and goes on to the
    // device call.
    if (IsFolder(path))
        return;
    if (!Function<NRemoteCreateDirectory>("CeCreateDirectory")(path.ToU16String().c_str(), nullptr))
        Fail("Cannot create remote directory \"{0}\".", path);
}

void NRemoteFile::RemoveFolder(const NString& path) {
    NRemoteAPI::CheckInitialized();
    // The device call removes only an empty folder, so its contents have to be deleted first.
    if (!Function<NRemotePathFunction>("CeRemoveDirectory")(path.ToU16String().c_str()))
        Fail("Cannot delete remote directory \"{0}\".", path);
}

bool NRemoteFile::Exists(const NString& path) {
    NRemoteAPI::CheckInitialized();
    return Function<NRemoteGetFileAttributes>("CeGetFileAttributes")(path.ToU16String().c_str()) !=
           kNoAttributes;
}

bool NRemoteFile::IsFolder(const NString& path) {
    NRemoteAPI::CheckInitialized();
    uint32_t attributes =
        Function<NRemoteGetFileAttributes>("CeGetFileAttributes")(path.ToU16String().c_str());
    // The comparison is needed because the failure value 0xFFFFFFFF has the 0x10 bit set too;
    // without it a missing path would pass as a folder.
    return attributes != kNoAttributes && (attributes & kDirectory);
}

void NRemoteFile::GetDiskSpace(const NString& path, uint64_t* total, uint64_t* free) {
    NRemoteAPI::CheckInitialized();
    // The results land in locals first, so the caller's variables stay untouched on failure. The
    // free space handed out is what the caller may use, not the volume's total.
    uint64_t freeToCaller = 0, totalBytes = 0, totalFree = 0;
    if (!Function<NRemoteGetDiskFreeSpaceEx>("CeGetDiskFreeSpaceEx")(
            path.ToU16String().c_str(), &freeToCaller, &totalBytes, &totalFree))
        throw NException(tr("Error retrieving remote directory information."_ns), 0);
    *total = totalBytes;
    *free = freeToCaller;
}

uint32_t NRemoteFile::Execute(const NString& program, const NString& arguments) {
    NRemoteAPI::CheckInitialized();
    uint32_t information[4] = {};
    if (!Function<NRemoteCreateProcess>("CeCreateProcess")(
            program.ToU16String().c_str(), arguments.ToU16String().c_str(), nullptr, nullptr, 0, 0,
            nullptr, nullptr, nullptr, information))
        Fail("Cannot execute remote file \"{0}\".", program);
    // The first value of the process record is the new process's handle.
    return information[0];
}

// Appends entries depth first, a folder before its contents, in the order the device reports them.
// Masks apply to files only. If the starting folder cannot be searched, the list stays as it was
// and nothing is thrown.
void NRemoteFile::GetFileListRecursed(bool folders, bool files, const NString& prefix,
                                      const NString& folder, bool recursive, NArray<NString>& list,
                                      const NFileMaskArray* masks) {
    NRemoteAPI::CheckInitialized();
    // One open search per folder level, kept on the heap: a device's answers
    // are outside input, and one that answers every folder with another must
    // not exhaust the stack. The device sees the same calls in the same order
    // as a walk that searches each included folder before going on.
    struct Level {
        // The folder is the device path being searched; the prefix is what goes before its names
        // in the list.
        uint32_t search;
        NString prefix;
        NString folder;
    };
    std::vector<Level> levels;
    auto closeAll = [&levels] {
        while (!levels.empty()) {
            Function<NRemoteHandleFunction>("CeFindClose")(levels.back().search);
            levels.pop_back();
        }
    };
    // All levels share this one buffer, and opening a subfolder overwrites the parent's entry.
    // Whatever is needed from an entry must be taken out before that.
    NPlatformRemoteFindData data{};
    auto open = [&](const NString& entryPrefix, const NString& entryFolder) {
        uint32_t search = Function<NRemoteFindFirstFile>("CeFindFirstFile")(
            CombinePath(entryFolder, "*"_ns).ToU16String().c_str(), &data);
        if (search == kInvalidHandle)
            return false;
        levels.push_back({search, entryPrefix, entryFolder});
        return true;
    };
    try {
        // haveEntry says whether data holds an unhandled entry of the innermost level. Take a
        // folder with b, holding c.txt, and then d.txt: b is listed and opened, c.txt is listed, b
        // runs out and is closed, the parent's search moves on to d.txt, and when that runs out
        // too the levels are empty and the loop ends.
        bool haveEntry = open(prefix, folder);
        while (!levels.empty()) {
            if (!haveEntry) {
                Function<NRemoteHandleFunction>("CeFindClose")(levels.back().search);
                levels.pop_back();
                // The folder's parent goes on after the folder's entry.
                haveEntry = !levels.empty() && Function<NRemoteFindNextFile>("CeFindNextFile")(
                                                   levels.back().search, &data);
                continue;
            }
            // EntryName writes the terminator that IsPlainName relies on when it reads data.name,
            // so it has to run first.
            const NString name = EntryName(data);
            const bool isFolder = data.attributes & kDirectory;
            bool included =
                IsPlainName(data.name) && (isFolder ? folders : files && MasksAccept(masks, name));
            if (included) {
                const NString entryPrefix = CombinePath(levels.back().prefix, name);
                list.Append(entryPrefix);
                // Only a listed folder is entered, so recursion has no effect when folders is
                // false. If the subfolder cannot be opened, the walk goes on with the next entry
                // of the current level.
                if (isFolder && recursive &&
                    open(entryPrefix, CombinePath(levels.back().folder, name)))
                    continue; // the new level's first entry is in data
            }
            haveEntry =
                Function<NRemoteFindNextFile>("CeFindNextFile")(levels.back().search, &data);
        }
    } catch (const NException&) {
        closeAll();
        throw;
    }
}

void NRemoteFile::GetMountedFolders(NArray<NString>& list) {
    NRemoteAPI::CheckInitialized();
    NPlatformRemoteFindData data{};
    uint32_t search = Function<NRemoteFindFirstFile>("CeFindFirstFile")(u"/*", &data);
    if (search == kInvalidHandle)
        return;
    do {
        NString name = EntryName(data);
        // Both attributes are required: 0x110 marks a mounted folder, while a plain folder with
        // 0x10 alone is passed over. EntryName has already terminated the name that is checked
        // here.
        if (IsPlainName(data.name) && (data.attributes & kDirectory) &&
            (data.attributes & kTemporary))
            list.Append("/"_ns + name);
    } while (Function<NRemoteFindNextFile>("CeFindNextFile")(search, &data));
    Function<NRemoteHandleFunction>("CeFindClose")(search);
}

// Close can throw when the remote API is no longer initialized, and an exception leaving a
// destructor would end the program.
NRemoteFileStream::~NRemoteFileStream() {
    try {
        Close();
    } catch (const NException&) {
        // The connection is gone; the device dropped the handle with it.
    }
}

void NRemoteFileStream::Open(const NString& name, bool create) {
    // The previous file is closed even if the new one then fails to open. An empty name reopens
    // the last name used.
    Close();
    if (!name.IsEmpty())
        m_name = name;
    if (!m_name.IsEmpty()) {
        NRemoteAPI::CheckInitialized();
        // Asks for read and write access without sharing. Mode 2 creates the file or empties an
        // existing one; mode 3 opens only a file that exists.
        m_handle = Function<NRemoteCreateFile>("CeCreateFile")(
            m_name.ToU16String().c_str(), 0xC0000000u, 0, nullptr, create ? 2 : 3, 0x80, 0);
    }
    if (m_name.IsEmpty() || m_handle == kInvalidHandle) {
        // Zero is this class's mark for closed, so the device's failure value must not stay in the
        // member, where CheckOpen and Close would take it for an open file.
        m_handle = 0;
        if (create)
            Fail("File \"{0}\" could not be created. Make sure there is no write-protected file "
                 "already existing.",
                 m_name);
        Fail("File \"{0}\" could not be opened. Make sure that it exists.", m_name);
    }
}

void NRemoteFileStream::Close() {
    if (!m_handle)
        return;
    uint32_t handle = m_handle;
    // Cleared before anything can throw, so a second Close or the destructor does not use the same
    // handle again.
    m_handle = 0;
    NRemoteAPI::CheckInitialized();
    Function<NRemoteHandleFunction>("CeCloseHandle")(handle);
}

void NRemoteFileStream::CheckOpen() const {
    if (!m_handle)
        throw NException(tr("File stream is not initialized."_ns), 0);
    NRemoteAPI::CheckInitialized();
}

void NRemoteFileStream::Write(const void* data, int32_t count) {
    CheckOpen();
    const char* bytes = static_cast<const char*>(data);
    // The device may take only part of the data: of 1000 bytes with 600 accepted, the next round
    // sends 400 from offset 600. A successful call that wrote nothing counts as an error, since
    // the loop would otherwise never end.
    while (count > 0) {
        uint32_t written = 0;
        if (!Function<NRemoteWriteFile>("CeWriteFile")(
                m_handle, bytes, static_cast<uint32_t>(count), &written, nullptr) ||
            written == 0)
            Fail("Error writing to file \"{0}\". Probably the disk is full.", m_name);
        // A device that claims more than it was given has written everything.
        if (written > static_cast<uint32_t>(count))
            written = static_cast<uint32_t>(count);
        bytes += written;
        count -= static_cast<int32_t>(written);
    }
}

int32_t NRemoteFileStream::Read(void* buffer, int32_t count) {
    CheckOpen();
    // A negative count would turn into a huge unsigned length in the call below.
    if (count <= 0)
        return 0;
    uint32_t read = 0;
    if (!Function<NRemoteReadFile>("CeReadFile")(m_handle, buffer, static_cast<uint32_t>(count),
                                                 &read, nullptr))
        Fail("Error reading from file \"{0}\".", m_name);
    // Never report more than the buffer holds.
    return read > static_cast<uint32_t>(count) ? count : static_cast<int32_t>(read);
}

void NRemoteFileStream::Seek(int64_t offset, int32_t origin) {
    CheckOpen();
    // Origin 1 counts from the current position and 2 from the end; every other value counts from
    // the start.
    uint32_t method = origin == 1 ? 1 : origin == 2 ? 2 : 0;
    if (Function<NRemoteSetFilePointer>("CeSetFilePointer")(
            m_handle, static_cast<int32_t>(static_cast<uint32_t>(offset)), nullptr, method) ==
        kInvalidHandle)
        throw NException(tr("Could not perform file seek."_ns), 0);
}

int64_t NRemoteFileStream::GetPosition() {
    CheckOpen();
    // A move by 0 from the current position reports the file pointer without changing it.
    uint32_t position =
        Function<NRemoteSetFilePointer>("CeSetFilePointer")(m_handle, 0, nullptr, 1);
    if (position == kInvalidHandle)
        throw NException(tr("Could not perform file seek."_ns), 0);
    return position;
}

void NRemoteFileStream::Flush() {
    // Write hands its bytes to the device before it returns and keeps no buffer here, so only the
    // check remains.
    CheckOpen();
}

bool NRemoteFileStream::IsEnd() {
    CheckOpen();
    // Asks the device for position and size on each call. A seek may have gone past the end, hence
    // "at least" rather than "equal".
    return GetPosition() >= GetSize();
}

void NRemoteFileStream::Truncate() {
    CheckOpen();
    // The file ends at the current position afterwards, so the caller seeks to the wanted length
    // first.
    if (!Function<NRemoteHandleFunction>("CeSetEndOfFile")(m_handle))
        Fail("Cannot truncate file \"{0}\".", m_name);
}

int64_t NRemoteFileStream::GetSize() {
    CheckOpen();
    return Function<NRemoteGetFileSize>("CeGetFileSize")(m_handle, nullptr);
}
