/*
 * Checks how a module lists, loads, keeps and removes translations, and what it reports about the
 * user and the computer. The tests build small definitions whose texts read "code:original",
 * compile them into a file beside a made-up executable path or into the module's image, select a
 * language and read the result through tr. The installed table is shared by the process; a
 * module's destructor removes it, which keeps the texts of one test out of the next.
 */
#include "nlibrary/app/module.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/translation.h"

#include "test_support.h"

namespace {

// The module didn't install this table itself: its destructor removes whatever is installed at
// that moment.
TEST(Module, DestructorRemovesTheInstalledTranslations) {
    auto* table = new NTranslationTable;
    table->Add(new NTranslationEntry(U("Yes"), NString(), U("Oui")));
    {
        NModule module;
        // Installing hands over ownership, so the test must not delete the table.
        NInstallTranslationTable(table);
        EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "Oui");
    } // the table is deleted here (AddressSanitizer reports a leak otherwise)
    EXPECT_EQ(NInstalledTranslationTable(), nullptr);
    EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "Yes");
}

} // namespace

#include "nlibrary/app/translationfile.h"
#include "nlibrary/core/languages.h"
#include "python_reference.h"

#include <fstream>
#include <string>

namespace {

// A module beside a chosen executable path, with its image reachable.
class TranslatedModule : public NModule {
public:
    // The path is set directly, without Initialize, and need not name an existing file: the module
    // only derives the translation file's name from it.
    explicit TranslatedModule(const std::string& executable) {
        m_executablePath = NString::FromUtf8(executable);
    }
    // As soon as this stream holds bytes, the module reads it instead of the file.
    NMemoryStream& Image() { return m_translationImage; }
    int32_t Language() const { return m_languageIndex; }
};

int32_t Code(const char* code) {
    return NLanguageTable::FindLanguageByCode(NString(code));
}

// Adds one item and one language element for each code. With {"de", "fr"} and "Yes" the item gets
// de="de:Yes" and fr="fr:Yes", so a translated text shows which language was loaded.
NXmlItem* Definition(NXmlItem& root, std::initializer_list<const char*> codes,
                     const char* original) {
    NXmlItem* languages = root.GetOrAddSubItem("languages"_ns);
    NXmlItem* item = root.GetOrAddSubItem("items"_ns)->AddSubItem("item"_ns);
    item->SetAttribute("original"_ns, NString(original));
    for (const char* code : codes) {
        languages->AddSubItem("language"_ns)->SetAttribute("code"_ns, NString(code));
        item->SetAttribute(NString(code), NString(code) + NString(":") + NString(original));
    }
    return &root;
}

void WriteCompiled(NXmlItem& root, NStream& out) {
    // NKeep leaves the root with the caller; an owning array would delete an object that lives on
    // the test's stack.
    NArray<NXmlItem*, NKeep> roots;
    roots.Append(&root);
    NTranslationTable::CompileBinary(roots, out);
}

std::vector<int32_t> Languages(TranslatedModule& module) {
    NArray<int32_t> list;
    module.GetLanguages(list);
    return std::vector<int32_t>(list.begin(), list.end());
}

TEST(ModuleTranslation, WithoutTranslationsOnlyEnglish) {
    TempDir dir;
    TranslatedModule module(dir.path() + "/program");
    // 31 is the index of English, which GetLanguages adds before it looks for a file.
    EXPECT_EQ(Languages(module), std::vector<int32_t>{31});
    module.SetLanguage(Code("de"));
    // SetLanguage stores the index before it tries to load, so the choice holds even when there is
    // no translation.
    EXPECT_EQ(module.Language(), Code("de"));
    EXPECT_EQ(NInstalledTranslationTable(), nullptr);
    EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "Yes");
}

TEST(ModuleTranslation, ListsAndInstallsTheFileBesideTheExecutable) {
    TempDir dir;
    NXmlItem root("translation"_ns);
    Definition(root, {"de", "fr"}, "Yes");
    {
        NFileStream out(NString::FromUtf8(dir.path() + "/program.ntr"),
                        NFileStream::kWrite | NFileStream::kCreate);
        WriteCompiled(root, out);
        out.Close();
    }
    // The extension is replaced, not appended: "program.exe" leads to "program.ntr".
    TranslatedModule module(dir.path() + "/program.exe");
    // English, French, German: sorted by their English names.
    EXPECT_EQ(Languages(module), (std::vector<int32_t>{31, Code("fr"), Code("de")}));
    module.SetLanguage(Code("de"));
    EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "de:Yes");

    // A language switch that fails keeps the translations in place.
    std::remove((dir.path() + "/program.ntr").c_str());
    module.SetLanguage(Code("fr"));
    // The index and the installed table may differ after a failed switch: the module says French
    // while the texts are still German.
    EXPECT_EQ(module.Language(), Code("fr"));
    EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "de:Yes");
}

TEST(ModuleTranslation, PrefersTheLinkedImage) {
    TempDir dir;
    NXmlItem root("translation"_ns);
    Definition(root, {"it"}, "No");
    TranslatedModule module(dir.path() + "/program");
    // Writing leaves the image positioned at its end; the module rewinds it before each read.
    WriteCompiled(root, module.Image());
    EXPECT_EQ(Languages(module), (std::vector<int32_t>{31, Code("it")}));
    module.SetLanguage(Code("it"));
    EXPECT_EQ(tr("No"_ns).ToUtf8(), "it:No");
}

// The explicit length of 14 keeps the zero bytes, at which a plain C string would end. German is
// added before the read fails, and GetLanguages keeps it when it catches the exception.
TEST(ModuleTranslation, ADamagedFileKeepsWhatWasListed) {
    TempDir dir;
    // Two directory records announced, one present.
    std::ofstream(dir.path() + "/program.ntr", std::ios::binary)
        << std::string("\0\0\0\0\2\0\0\0de\0\0\0\0", 14);
    TranslatedModule module(dir.path() + "/program");
    EXPECT_EQ(Languages(module), (std::vector<int32_t>{31, Code("de")}));
    module.SetLanguage(Code("de"));
    // The table that failed to load is discarded, so nothing gets installed.
    EXPECT_EQ(NInstalledTranslationTable(), nullptr);
}

TEST(ModuleTranslation, FromADefinition) {
    NXmlItem root("translation"_ns);
    Definition(root, {"de", "zz"}, "Yes");
    NArray<int32_t> list;
    NModule::GetLanguagesXml(root, list);
    // "zz" is not a known language and is left out, which leaves English and German.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], Code("de"));

    // The XML route takes everything from the definition and never looks at the executable path.
    TranslatedModule module("/nonexistent/program");
    module.SetLanguageXml(root, Code("de"));
    EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "de:Yes");
    // An item without a "de" text: the error passes on, the old table stays.
    root.GetRequiredSubItem("items"_ns)
        ->AddSubItem("item"_ns)
        ->SetAttribute("original"_ns, "No"_ns);
    // SetLanguageXml has no catch, unlike SetLanguage, so the loading error reaches the caller.
    // The table is installed only after a complete load, hence the German text below.
    EXPECT_NEXCEPTION(module.SetLanguageXml(root, Code("de")),
                      "Could not find required attribute (de).", 0u);
    EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "de:Yes");
}

TEST(ModuleTranslation, ALanguageOutsideTheTableKeepsTheTranslations) {
    TempDir dir;
    NXmlItem root("translation"_ns);
    Definition(root, {"de"}, "Yes");
    TranslatedModule module(dir.path() + "/program");
    WriteCompiled(root, module.Image());
    module.SetLanguage(Code("de"));
    // SetLanguage stores even an impossible index and swallows the error that follows;
    // SetLanguageXml passes the same kind of error on.
    for (int32_t index : {142, 100000, -1}) {
        module.SetLanguage(index);
        EXPECT_EQ(module.Language(), index);
        EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "de:Yes");
    }
    EXPECT_NEXCEPTION(module.SetLanguageXml(root, -1), "Invalid language index -1.", 2u);
    EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "de:Yes");
}

TEST(ModuleTranslation, UserAndComputerNames) {
    NLIB_LINUX_ONLY("runs Python directly");
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    // The script uses the effective user id and cuts the host name to 15 characters, as the
    // module's results are expected to be.
    std::vector<std::string> expected = RunPythonLines("import os, pwd, socket\n"
                                                       "print(pwd.getpwuid(os.geteuid()).pw_name)\n"
                                                       "print(socket.gethostname()[:15])\n");
    // Stops the test here, because the comparisons below index both lines.
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(NModule::GetCurrentUserName().ToUtf8(), expected[0]);
    NString computer = NModule::GetCurrentComputerName();
    EXPECT_LE(computer.Length(), 15);
    EXPECT_EQ(computer.ToUtf8(), expected[1]);
}

TEST(ModuleTranslation, DiagnosticsHaveNoEffect) {
    NLibraryDump();
    NDebugText("text"_ns);
    // The slot must still be null after NDebugText has been given a text.
    EXPECT_EQ(NGlobals().debugOutput.slotB.Get(), nullptr);
}

} // namespace
