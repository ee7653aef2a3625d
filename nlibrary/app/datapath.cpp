// The module's data paths: where programs keep settings and data per user and
// for all users, and when those folders and files come into being.
#include "nlibrary/app/module.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/path.h"
#include "nlibrary/streams/datafilestream.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/system/file.h"

namespace {

// Creates a folder path; a failure leaves it missing, for the caller's next step to meet.
void CreatePathQuietly(const NString& path) {
    try {
        NFile::CreatePath(path);
    } catch (...) {
    }
}

// Copies a missing per-user file from its all-users source; a failed copy is dropped.
NString CopiedWhenMissing(const NString& path, NString (*source)(const NString&, const NModule*),
                          const NString& file, const NModule* module) {
    if (!path.IsEmpty() && !NFile::Exists(path)) {
        try {
            // A source that is neither a file nor a folder (a FIFO, a device)
            // cannot be read: it is left where it is, like a failed copy.
            NString from = source(file, module);
            if (NIsDataFile(from) || NFile::IsFolder(from))
                NFile::CopyFolder(from, path);
        } catch (...) {
        }
    }
    return path;
}

} // namespace

NString NModule::GetDataPath_User(const NString& name, uint8_t fallback) {
    NString path = NFile::NormalizePath(CombinePath(NFile::GetFolder(1), name));
    if (!path.IsEmpty() && !NFile::Exists(path)) {
        if (fallback)
            return GetDataPath_Global(name);
        CreatePathQuietly(path);
    }
    return path;
}

NString NModule::GetDataPath_Global(const NString& name) {
    NString path = NFile::NormalizePath(CombinePath(NFile::GetFolder(0), name));
    CreatePathQuietly(path);
    return path;
}

NString NModule::GetDataPath_File_User(const NString& file) {
    NString path = CombinePath(GetDataPath_User(NString(), 0), file);
    return CopiedWhenMissing(
        path, [](const NString& f, const NModule*) { return GetDataPath_File_Global(f); }, file,
        nullptr);
}

NString NModule::GetDataPath_File_Global(const NString& file) {
    return CombinePath(GetDataPath_Global(NString()), file);
}

NString NModule::GetModuleDataPath_File_User(const NString& file) const {
    NString path = CombinePath(GetDataPath_User(GetName(), 0), file);
    return CopiedWhenMissing(
        path,
        [](const NString& f, const NModule* m) { return m->GetModuleDataPath_File_Global(f); },
        file, this);
}

NString NModule::GetModuleDataPath_File_Global(const NString& file) const {
    return CombinePath(GetDataPath_Global(GetName()), file);
}

NString NModule::LoadDocumentation(const NString& topic) const {
    try {
        NString path = CombinePath(
            CombinePath(GetDataPath_Global("Data"_ns), m_documentationFolder), topic + ".txt"_ns);
        if (!path.IsEmpty() && !NFile::Exists(path))
            return NString();
        NDataFileStream stream(path);
        return stream.ReadAllText(true);
    } catch (...) {
        return NString();
    }
}
