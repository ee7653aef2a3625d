/*
 * Lets a module list the languages it can show and switch between them, and answers a few
 * questions about the system. Translations come from the module's image when it holds data,
 * otherwise from the file beside the executable, or from an XML definition given by the caller. A
 * switch builds a new table aside and installs it only when it has loaded completely, so a failure
 * leaves the current texts in use.
 */
#include "nlibrary/app/module.h"
#include "nlibrary/app/translationfile.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/languages.h"
#include "nlibrary/core/memory.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/sort.h"
#include "nlibrary/platform/identity.h"
#include "nlibrary/streams/datafilestream.h"
#include "nlibrary/system/file.h"

#include <memory>

namespace {

// Opens the compiled translation file beside the executable.
void OpenTranslationFile(const NString& executablePath, NDataFileStream& file) {
    // "dir/program.exe" gives "dir/program.ntr".
    NString path = ChangeExtension(executablePath, "ntr"_ns);
    // An empty path skips this check and is left to OpenData.
    if (!path.IsEmpty() && !NFile::Exists(path))
        throw NException(tr("No translation file available."_ns), 0);
    file.OpenData(path);
}

} // namespace

void NModule::GetLanguages(NArray<int32_t>& languages) {
    // Added before anything can throw, so the caller gets at least English. The list is appended
    // to, not cleared.
    languages.Append(NLanguageTable::kEnglish);
    try {
        if (m_translationImage.GetSize() > 0) {
            // An earlier read or write may have left the image at any position.
            m_translationImage.Seek(0, 0);
            NTranslationTable::ReadLanguagesBinary(m_translationImage, languages);
        } else {
            NDataFileStream file;
            OpenTranslationFile(m_executablePath, file);
            NTranslationTable::ReadLanguagesBinary(file, languages);
        }
        // The bounds are inclusive, and English makes the count at least one. A read that throws
        // skips the sort, so a partial list keeps the order of reading.
        NQuickSort(languages, 0, languages.Count() - 1, [](int32_t a, int32_t b) {
            return NString::CompareNoCase(NLanguageTable::GetLanguageName(a),
                                          NLanguageTable::GetLanguageName(b));
        });
    } catch (const NException&) {
    }
}

// Neither sorts nor catches: English stays first, the rest follow as read, and errors reach the
// caller.
void NModule::GetLanguagesXml(const NXmlItem& definition, NArray<int32_t>& languages) {
    languages.Append(NLanguageTable::kEnglish);
    NTranslationTable::ReadLanguagesXml(definition, languages);
}

// The index is stored first and stays even if loading fails. Only NException is swallowed; other
// exceptions pass through.
void NModule::SetLanguage(int32_t languageIndex) {
    m_languageIndex = languageIndex;
    try {
        auto table = std::make_unique<NTranslationTable>();
        table->Reset(languageIndex);
        if (m_translationImage.GetSize() > 0) {
            m_translationImage.Seek(0, 0);
            table->LoadBinary(m_translationImage);
        } else {
            NDataFileStream file;
            OpenTranslationFile(m_executablePath, file);
            table->LoadBinary(file);
        }
        // Until this release the unique_ptr deletes the new table on an exception; from here on
        // the installed slot owns it.
        NInstallTranslationTable(table.release());
    } catch (const NException&) {
    }
}

void NModule::SetLanguageXml(const NXmlItem& definition, int32_t languageIndex) {
    m_languageIndex = languageIndex;
    auto table = std::make_unique<NTranslationTable>();
    table->Reset(languageIndex);
    table->LoadXml(definition);
    NInstallTranslationTable(table.release());
}

NString NModule::GetCurrentUserName() {
    NString name;
    // The system's buffer holds 256 characters and a terminator.
    if (!NPlatformUserName(name) || name.Length() > 256)
        throw NException("Could not resolve current user name."_ns, 0);
    return name;
}

// A host called "averylonghostname" is returned as "averylonghostna"; shorter names are unchanged.
NString NModule::GetCurrentComputerName() {
    NString name;
    if (!NPlatformComputerName(name))
        throw NException("Could not resolve current computer name."_ns, 0);
    // A computer name is at most 15 characters, the host name's first ones.
    return name.Mid(0, 15);
}

void NLibraryDump() {
    // The summary is formed as on a system with a debugger sink, then dropped.
    NArray<NString> lines;
    lines.Append("-----------------"_ns);
    lines.Append("NLibraryDump"_ns);
    lines.Append(
        NFormat("SSE {0}"_ns).Arg(GetSIMDLevel() >= 1 ? "enabled"_ns : "disabled"_ns).GetText());
    lines.Append("NLibraryDump done"_ns);
}

// The text is ignored, and the slot is null after each call.
void NDebugText(const NString& text) {
    (void)text;
    NGlobals().debugOutput.slotB.Set(nullptr);
}
