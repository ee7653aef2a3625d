#include "nlibrary/app/module.h"

#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The system's data folders, put aside for the test.
class DataPath : public testing::Test {
protected:
    fs::path User() const { return m_folders.user(); }
    fs::path All() const { return m_folders.all(); }

    SystemDataFolders m_folders;
};
#else
// Points the data folders at a temporary tree and restores the environment.
class DataPath : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", (m_dir.path() + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir.path() + "/user").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_dir.path() + "/all").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    fs::path User() const { return fs::path(m_dir.path()) / "user" / "Norvantic"; }
    fs::path All() const { return fs::path(m_dir.path()) / "all" / "Norvantic"; }

    TempDir m_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};
#endif

TEST_F(DataPath, UserFolderIsCreatedOrFallsBackToAllUsers) {
    NString fallback = NModule::GetDataPath_User("Tools"_ns, 1);
    EXPECT_EQ(fallback.ToUtf8(), (All() / "Tools").generic_string());
    EXPECT_TRUE(fs::is_directory(All() / "Tools"));
    EXPECT_FALSE(fs::exists(User() / "Tools"));

    NString created = NModule::GetDataPath_User("Tools"_ns, 0);
    EXPECT_EQ(created.ToUtf8(), (User() / "Tools").generic_string());
    EXPECT_TRUE(fs::is_directory(User() / "Tools"));
}

TEST_F(DataPath, MissingUserFileIsCopiedFromAllUsers) {
    fs::create_directories(All());
    std::ofstream(All() / "a.xml") << "shared";
    NString path = NModule::GetDataPath_File_User("a.xml"_ns);
    EXPECT_EQ(path.ToUtf8(), (User() / "a.xml").generic_string());
    std::ifstream in(User() / "a.xml");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "shared");
    // No source: the per-user file stays missing and nothing is reported.
    NString missing = NModule::GetDataPath_File_User("b.xml"_ns);
    EXPECT_EQ(missing.ToUtf8(), (User() / "b.xml").generic_string());
    EXPECT_FALSE(fs::exists(User() / "b.xml"));
}

TEST_F(DataPath, ModuleFilesLiveInTheModuleFolder) {
    NModule module;
    module.Initialize(); // named after the test program
    fs::create_directories(All() / module.GetName().ToUtf8());
    std::ofstream(All() / module.GetName().ToUtf8() / "m.txt") << "x";
    NString path = module.GetModuleDataPath_File_User("m.txt"_ns);
    EXPECT_EQ(path.ToUtf8(), (User() / module.GetName().ToUtf8() / "m.txt").generic_string());
    EXPECT_TRUE(fs::exists(User() / module.GetName().ToUtf8() / "m.txt"));
}

TEST_F(DataPath, LoadDocumentation) {
    NModule module;
    EXPECT_EQ(module.LoadDocumentation("missing"_ns), "");
    EXPECT_TRUE(fs::is_directory(All() / "Data")); // asking created the folder
    fs::create_directories(All() / "Data" / "Doc");
    std::ofstream(All() / "Data" / "Doc" / "intro.txt") << "Line one\r\n\tTwo\n";
    EXPECT_EQ(module.LoadDocumentation("intro"_ns), "Line one\n\tTwo\n");
}

} // namespace
