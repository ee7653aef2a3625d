/*
 * Tests the remote device calls against a fake device whose file tree is a temporary folder on the
 * local disk. The fake consists of plain functions handed over in a name table, so they share
 * their state through one global pointer, which the fixture sets before a test and clears after
 * it. A test starts the connection, runs remote calls and checks the results, the error texts or
 * the files in the folder. Fields of the fake steer its answers, such as a refused start or a
 * write taken in parts. A second, smaller table plays a device with thousands of nested folders,
 * to count the searches a listing holds open.
 */
#include "nlibrary/net/remotedevice.h"

#include "nlibrary/platform/remoteapi.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fake device: its file tree lives in a temporary folder.
struct FakeDevice {
    std::string root;
    int32_t initResult = 0;
    int32_t initExResult = 0;
    // Plays the event of an asynchronous start: RapiInitEx hands out its address, and a test sets
    // it to 1 to let the device answer.
    volatile int32_t answered = 0;
    // The caller's record, not owned here; kept so that a test can write the result after
    // RapiInitEx has returned.
    NPlatformRemoteInit* record = nullptr;
    int initCalls = 0;
    uint32_t maxWrite = 0x7FFFFFFF; // bytes accepted per write call
    std::map<uint32_t, std::FILE*> files;
    // Per search handle, a snapshot of the entries and the index of the next one to hand out.
    std::map<uint32_t, std::pair<std::vector<NPlatformRemoteFindData>, size_t>> searches;
    // One counter serves files and searches, so no number is valid in both maps. It starts at 1
    // because a stream's handle is 0 before it opens a file.
    uint32_t nextHandle = 1;
    std::vector<NPlatformRemoteFindData> extraEntries; // added to every listing
};
FakeDevice* device = nullptr;

// Device paths begin with "/", so plain joining is enough: root "/tmp/x" and "/a.txt" give
// "/tmp/x/a.txt". The global pointer must be set.
std::string Local(const char16_t* path) {
    return device->root + NString(path).ToUtf8();
}

int32_t RapiInit() {
    ++device->initCalls;
    return device->initResult;
}
// Returns at once and leaves the record's result alone; the outcome arrives later, when the test
// writes the result and then sets the event.
int32_t RapiInitEx(NPlatformRemoteInit* record) {
    ++device->initCalls;
    record->event = &device->answered;
    device->record = record;
    return device->initExResult;
}
int32_t RapiUninit() {
    return 0;
}
// The error_code overload turns a failure into the 0 that the remote API uses for "failed",
// instead of an exception passing through the code under test.
int32_t CopyFileFn(const char16_t* source, const char16_t* target, int32_t failIfExists) {
    std::error_code e;
    fs::copy_file(Local(source), Local(target),
                  failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing, e);
    return !e;
}
int32_t MoveFileFn(const char16_t* source, const char16_t* target) {
    std::error_code e;
    fs::rename(Local(source), Local(target), e);
    return !e;
}
// The check for a regular file is needed because fs::remove would also delete an empty folder.
int32_t DeleteFileFn(const char16_t* path) {
    return fs::is_regular_file(Local(path)) && fs::remove(Local(path));
}
int32_t RemoveDirectoryFn(const char16_t* path) {
    std::error_code e;
    return fs::is_directory(Local(path)) && fs::remove(Local(path), e) && !e;
}
// For an existing folder create_directory gives false without an error, so the answer is 0 there
// just as for a missing parent.
int32_t CreateDirectoryFn(const char16_t* path, void*) {
    std::error_code e;
    return fs::create_directory(Local(path), e) && !e;
}
uint32_t GetFileAttributesFn(const char16_t* path) {
    fs::path p = Local(path);
    if (!fs::exists(p))
        return 0xFFFFFFFFu;
    return fs::is_directory(p) ? 0x10 : 0x80;
}
// The three figures differ so that a mix-up shows: the test expects 1000, the caller's share, and
// not the 2000 free in total.
int32_t GetDiskFreeSpaceExFn(const char16_t*, uint64_t* freeToCaller, uint64_t* total,
                             uint64_t* totalFree) {
    *freeToCaller = 1000;
    *total = 5000;
    *totalFree = 2000;
    return 1;
}
int32_t CreateProcessFn(const char16_t* program, const char16_t*, void*, void*, int32_t, uint32_t,
                        void*, const char16_t*, void*, uint32_t* information) {
    if (!fs::exists(Local(program)))
        return 0;
    information[0] = 77;
    return 1;
}
NPlatformRemoteFindData Entry(const std::string& name, uint32_t attributes) {
    NPlatformRemoteFindData data{};
    data.attributes = attributes;
    NString(NString::FromUtf8(name)).CopyTo(data.name, true);
    return data;
}
// Takes a folder path ending in "*" and fixes the whole listing at the first call, so later
// changes in the folder do not disturb a running search.
uint32_t FindFirstFileFn(const char16_t* pattern, NPlatformRemoteFindData* data) {
    std::string folder = Local(pattern);
    folder.resize(folder.size() - 1); // the "*"
    if (!fs::is_directory(folder))
        return 0xFFFFFFFFu;
    // With these two in front, entries[0] exists even for an empty folder, and each listing must
    // prove that it skips them.
    std::vector<NPlatformRemoteFindData> entries{Entry(".", 0x10), Entry("..", 0x10)};
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path());
    // The directory iterator promises no order; sorting lets the tests compare entries by index.
    std::sort(names.begin(), names.end());
    for (const auto& p : names)
        entries.push_back(Entry(p.filename().string(), fs::is_directory(p) ? 0x10 : 0x80));
    for (const auto& e : device->extraEntries)
        entries.push_back(e);
    uint32_t handle = device->nextHandle++;
    *data = entries[0];
    // Entry 0 has just been returned, so the search goes on at index 1.
    device->searches[handle] = {entries, 1};
    return handle;
}
// A closed or unknown handle makes at() throw, so a search used after its close cannot pass
// unnoticed.
int32_t FindNextFileFn(uint32_t search, NPlatformRemoteFindData* data) {
    auto& s = device->searches.at(search);
    if (s.second >= s.first.size())
        return 0;
    *data = s.first[s.second++];
    return 1;
}
int32_t FindCloseFn(uint32_t search) {
    return device->searches.erase(search) == 1;
}
// Creation 2 truncates or creates the file; any other value needs an existing one, since "r+b"
// fails without it.
uint32_t CreateFileFn(const char16_t* name, uint32_t access, uint32_t, void*, uint32_t creation,
                      uint32_t, uint32_t) {
    // 0xC0000000 is generic read (0x80000000) plus generic write (0x40000000).
    EXPECT_EQ(access, 0xC0000000u);
    std::FILE* f = std::fopen(Local(name).c_str(), creation == 2 ? "w+b" : "r+b");
    if (!f)
        return 0xFFFFFFFFu;
    uint32_t handle = device->nextHandle++;
    device->files[handle] = f;
    return handle;
}
int32_t CloseHandleFn(uint32_t handle) {
    std::fclose(device->files.at(handle));
    device->files.erase(handle);
    return 1;
}
// Reports success even when it takes fewer bytes than asked, so the stream has to go by the
// written count and send the rest itself.
int32_t WriteFileFn(uint32_t handle, const void* data, uint32_t count, uint32_t* written, void*) {
    uint32_t n = std::min(count, device->maxWrite);
    *written = static_cast<uint32_t>(std::fwrite(data, 1, n, device->files.at(handle)));
    return 1;
}
// The end of the file is no failure: the call succeeds with a read count of 0.
int32_t ReadFileFn(uint32_t handle, void* buffer, uint32_t count, uint32_t* read, void*) {
    *read = static_cast<uint32_t>(std::fread(buffer, 1, count, device->files.at(handle)));
    return 1;
}
uint32_t SetFilePointerFn(uint32_t handle, int32_t distance, int32_t*, uint32_t method) {
    std::FILE* f = device->files.at(handle);
    int whence = method == 1 ? SEEK_CUR : method == 2 ? SEEK_END : SEEK_SET;
    if (std::fseek(f, distance, whence) != 0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(std::ftell(f));
}
// The buffered bytes must reach the file before it is cut at the current position; a later flush
// would write them behind the new end.
int32_t SetEndOfFileFn(uint32_t handle) {
    std::FILE* f = device->files.at(handle);
    std::fflush(f);
    return ftruncate(fileno(f), std::ftell(f)) == 0;
}
// Finds the size by moving to the end, then goes back, so that asking for it leaves the stream's
// position unchanged.
uint32_t GetFileSizeFn(uint32_t handle, uint32_t*) {
    std::FILE* f = device->files.at(handle);
    long at = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    return static_cast<uint32_t>(size);
}

// The cast drops the signature, so the compiler cannot check it: a fake must match the type under
// which the library calls that name.
#define ENTRY(name, fn)                                                                            \
    { name, reinterpret_cast<void*>(&fn) }
const NPlatformRemoteFunction kTable[] = {
    ENTRY("CeRapiInit", RapiInit),
    ENTRY("CeRapiInitEx", RapiInitEx),
    ENTRY("CeRapiUninit", RapiUninit),
    ENTRY("CeCopyFile", CopyFileFn),
    ENTRY("CeMoveFile", MoveFileFn),
    ENTRY("CeDeleteFile", DeleteFileFn),
    ENTRY("CeRemoveDirectory", RemoveDirectoryFn),
    ENTRY("CeCreateDirectory", CreateDirectoryFn),
    ENTRY("CeGetFileAttributes", GetFileAttributesFn),
    ENTRY("CeGetDiskFreeSpaceEx", GetDiskFreeSpaceExFn),
    ENTRY("CeCreateProcess", CreateProcessFn),
    ENTRY("CeFindFirstFile", FindFirstFileFn),
    ENTRY("CeFindNextFile", FindNextFileFn),
    ENTRY("CeFindClose", FindCloseFn),
    ENTRY("CeCreateFile", CreateFileFn),
    ENTRY("CeCloseHandle", CloseHandleFn),
    ENTRY("CeWriteFile", WriteFileFn),
    ENTRY("CeReadFile", ReadFileFn),
    ENTRY("CeSetFilePointer", SetFilePointerFn),
    ENTRY("CeSetEndOfFile", SetEndOfFileFn),
    ENTRY("CeGetFileSize", GetFileSizeFn),
    {nullptr, nullptr},
};
#undef ENTRY

// Installs the fake device over a temporary folder, connects and cleans up.
class RemoteDevice : public testing::Test {
protected:
    // The connection is left to each test, since some start it with Init and others with
    // InitAsync.
    void SetUp() override {
        m_device.root = m_dir.path();
        device = &m_device;
        NPlatformInstallRemoteAPI(kTable);
    }
    // The order matters: the connection must end while the table is still installed, and the
    // fake's functions need the pointer until then.
    void TearDown() override {
        NRemoteAPI::Uninit();
        NPlatformInstallRemoteAPI(nullptr);
        device = nullptr;
    }
    // The temporary stream closes at the end of the statement, so the data is in the file before
    // the next remote call.
    void Put(const std::string& path, const std::string& data) {
        std::ofstream(m_dir.path() + path, std::ios::binary) << data;
    }
    std::string Get(const std::string& path) {
        std::ifstream in(m_dir.path() + path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempDir m_dir;
    FakeDevice m_device;
};

// Uses no fixture, so no table is installed and Init has to look for the real library.
TEST(RemoteDeviceNoLibrary, EveryOperationNeedsAConnection) {
    EXPECT_FALSE(NRemoteAPI::IsInitialized());
    // Without an installed table the library itself is loaded; it is not here.
    EXPECT_THROW(NRemoteAPI::Init(), NException);
    EXPECT_FALSE(NRemoteAPI::IsInitialized());
    const char* message = ("WinCE remote API is not initialized.");
    EXPECT_NEXCEPTION(NRemoteAPI::CheckInitialized(), message, 0u);
    EXPECT_NEXCEPTION(NRemoteFile::CopyFile(U("/a"), U("/b")), message, 0u);
    EXPECT_NEXCEPTION(NRemoteFile::DeleteFile(U("/a")), message, 0u);
    EXPECT_NEXCEPTION(NRemoteFile::Exists(U("/a")), message, 0u);
    NArray<NString> list;
    EXPECT_NEXCEPTION(NRemoteFile::GetMountedFolders(list), message, 0u);
    NRemoteFileStream stream;
    EXPECT_NEXCEPTION(stream.Open(U("/a"), false), message, 0u);
    EXPECT_NEXCEPTION(NRemoteAPI::PollInit(), ("No initialization request accomplished."), 0u);
    NRemoteAPI::Uninit(); // nothing loaded: nothing to do
}

TEST_F(RemoteDevice, InitConnectsOnceAndOnlyEFailFails) {
    NRemoteAPI::Init();
    NRemoteAPI::Init();
    EXPECT_TRUE(NRemoteAPI::IsInitialized());
    // The second Init found the connection open and did not call the device again.
    EXPECT_EQ(m_device.initCalls, 1);
    NRemoteAPI::Uninit();
    EXPECT_FALSE(NRemoteAPI::IsInitialized());

    // 0x80004005 is E_FAIL. The failed start must also leave the API closed, so that a later Init
    // can try again.
    m_device.initResult = static_cast<int32_t>(0x80004005u);
    EXPECT_NEXCEPTION(NRemoteAPI::Init(), ("Cannot initialize WinCE remote API."), 0u);
    EXPECT_FALSE(NRemoteAPI::IsInitialized());
    m_device.initResult = 1; // any other result counts as connected
    NRemoteAPI::Init();
    EXPECT_TRUE(NRemoteAPI::IsInitialized());
}

TEST_F(RemoteDevice, AsyncStartIsPolledUntilTheDeviceAnswers) {
    NRemoteAPI::InitAsync();
    ASSERT_NE(m_device.record, nullptr);
    EXPECT_EQ(m_device.record->size, 12u);
    // Asking twice shows that a poll without an answer leaves the start pending.
    EXPECT_FALSE(NRemoteAPI::PollInit());
    EXPECT_FALSE(NRemoteAPI::PollInit());
    m_device.answered = 1;
    EXPECT_TRUE(NRemoteAPI::PollInit());
    EXPECT_TRUE(NRemoteAPI::IsInitialized());
    // The successful poll used up the request, so there is nothing left to poll.
    EXPECT_NEXCEPTION(NRemoteAPI::PollInit(), ("No initialization request accomplished."), 0u);
    NRemoteAPI::Uninit();

    // Cleared first, or the next start would count as answered at once.
    m_device.answered = 0;
    NRemoteAPI::InitAsync();
    m_device.record->result = 5;
    m_device.answered = 1;
    EXPECT_NEXCEPTION(NRemoteAPI::PollInit(), ("Cannot initialize WinCE remote API."), 0u);
    EXPECT_FALSE(NRemoteAPI::IsInitialized());

    // Here the start call itself is refused, so InitAsync throws without any poll. The same result
    // of 1 from the synchronous start counts as connected.
    m_device.initExResult = 1;
    EXPECT_NEXCEPTION(NRemoteAPI::InitAsync(), ("Cannot initialize WinCE remote API."), 0u);
    EXPECT_FALSE(NRemoteAPI::IsInitialized());
}

TEST_F(RemoteDevice, FileOperations) {
    NLIB_LINUX_ONLY("states Linux paths");
    NRemoteAPI::Init();
    Put("/a.txt", "abc");
    NRemoteFile::CopyFile(U("/a.txt"), U("/b.txt"));
    // Different content, so that the following copy has something to overwrite and the check for
    // "abc" means something.
    Put("/b.txt", "old");
    NRemoteFile::CopyFile(U("/a.txt"), U("/b.txt")); // overwrites
    EXPECT_EQ(Get("/b.txt"), "abc");
    EXPECT_NEXCEPTION(NRemoteFile::CopyFile(U("/none"), U("/c")),
                      ("Cannot copy remote file \"/none\" to \"/c\"."), 0u);
    NRemoteFile::MoveFile(U("/b.txt"), U("/c.txt"));
    EXPECT_FALSE(NRemoteFile::Exists(U("/b.txt")));
    EXPECT_NEXCEPTION(NRemoteFile::MoveFile(U("/b.txt"), U("/d")),
                      ("Cannot copy remote file \"/b.txt\" to \"/d\"."), 0u);
    NRemoteFile::DeleteFile(U("/c.txt"));
    EXPECT_NEXCEPTION(NRemoteFile::DeleteFile(U("/c.txt")),
                      ("Cannot delete remote file \"/c.txt\"."), 0u);

    NRemoteFile::CreateFolder(U("/f"));
    NRemoteFile::CreateFolder(U("/f")); // exists: nothing
    EXPECT_TRUE(NRemoteFile::IsFolder(U("/f")));
    EXPECT_TRUE(NRemoteFile::Exists(U("/f")));
    EXPECT_FALSE(NRemoteFile::IsFolder(U("/a.txt")));
    // Only the last folder of a path is created; the parent "/x" does not exist.
    EXPECT_NEXCEPTION(NRemoteFile::CreateFolder(U("/x/y")),
                      ("Cannot create remote directory \"/x/y\"."), 0u);
    NRemoteFile::RemoveFolder(U("/f"));
    EXPECT_NEXCEPTION(NRemoteFile::RemoveFolder(U("/f")),
                      ("Cannot delete remote directory \"/f\"."), 0u);

    uint64_t total = 0, free = 0;
    NRemoteFile::GetDiskSpace(U("/"), &total, &free);
    EXPECT_EQ(total, 5000u);
    EXPECT_EQ(free, 1000u);
    EXPECT_EQ(NRemoteFile::Execute(U("/a.txt"), U("-x")), 77u);
    EXPECT_NEXCEPTION(NRemoteFile::Execute(U("/none.exe"), U("")),
                      ("Cannot execute remote file \"/none.exe\"."), 0u);
}

TEST_F(RemoteDevice, ListingsKeepDeviceOrderAndPlainNamesOnly) {
    NRemoteAPI::Init();
    fs::create_directories(m_dir.path() + "/d/sub");
    Put("/d/a.txt", "");
    Put("/d/b.BIN", "");
    Put("/d/sub/c.txt", "");
    NArray<NString> list;
    // With folders off, the recursive flag has no effect: "sub" is not entered and its c.txt is
    // absent.
    NRemoteFile::GetFileListRecursed(false, true, U("p"), U("/d"), true, list, nullptr);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], "p/a.txt");
    EXPECT_EQ(list[1], "p/b.BIN");

    list.Clear();
    // A folder's own entries follow directly after the folder itself.
    NRemoteFile::GetFileListRecursed(true, true, U("p"), U("/d"), true, list, nullptr);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[2], "p/sub");
    EXPECT_EQ(list[3], "p/sub/c.txt");

    NFileMaskArray masks;
    NFileMask* mask = new NFileMask;
    // The mask "bin" accepts b.BIN, so extensions compare without regard to case.
    mask->AddExtension(U("bin"));
    masks.Append(mask);
    list.Clear();
    NRemoteFile::GetFileListRecursed(false, true, U(""), U("/d"), false, list, &masks);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], "b.BIN");

    // Names that would reach outside the folder are passed over.
    m_device.extraEntries = {Entry("../../etc", 0x10), Entry("x/y", 0x80), Entry("..\\z", 0x80),
                             Entry("Card", 0x110), Entry("Plain", 0x10)};
    list.Clear();
    // Of the five extra entries the three with a slash or backslash drop out; c.txt, Card and
    // Plain remain.
    NRemoteFile::GetFileListRecursed(true, true, U(""), U("/d/sub"), false, list, nullptr);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], "c.txt");
    EXPECT_EQ(list[1], "Card");
    list.Clear();
    // Card has attributes 0x110, the folder bit 0x10 plus 0x100, while Plain has 0x10 alone. Only
    // the folder with the additional bit counts as mounted.
    NRemoteFile::GetMountedFolders(list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], "/Card");
}

// A device that answers every folder with one more folder "d", down to a
// depth of kDeepLevels.
constexpr int kDeepLevels = 3000;
int g_openSearches = 0;
int g_mostOpen = 0;
uint32_t DeepFindFirst(const char16_t* pattern, NPlatformRemoteFindData* data) {
    const std::string text = NString(pattern).ToUtf8();
    if (std::count(text.begin(), text.end(), 'd') >= kDeepLevels)
        return 0xFFFFFFFFu;
    g_mostOpen = std::max(g_mostOpen, ++g_openSearches);
    *data = Entry("d", 0x10);
    // The count doubles as the handle, which stays unique as long as the searches close in reverse
    // order of opening.
    return static_cast<uint32_t>(g_openSearches);
}
int32_t DeepFindNext(uint32_t, NPlatformRemoteFindData*) {
    return 0;
}
int32_t DeepFindClose(uint32_t) {
    --g_openSearches;
    return 1;
}

// Holds just what starting, listing and ending need. RapiInit still counts in the fixture's
// device, so the pointer must be set here too.
const NPlatformRemoteFunction kDeepTable[] = {
    {"CeRapiInit", reinterpret_cast<void*>(&RapiInit)},
    {"CeRapiUninit", reinterpret_cast<void*>(&RapiUninit)},
    {"CeFindFirstFile", reinterpret_cast<void*>(&DeepFindFirst)},
    {"CeFindNextFile", reinterpret_cast<void*>(&DeepFindNext)},
    {"CeFindClose", reinterpret_cast<void*>(&DeepFindClose)},
    {nullptr, nullptr},
};

void* ListDeep(void* list) {
    NRemoteFile::GetFileListRecursed(true, true, U(""), U("/"), true,
                                     *static_cast<NArray<NString>*>(list), nullptr);
    return nullptr;
}

TEST_F(RemoteDevice, DeepListingNeedsNoStackPerLevel) {
    // Replaces the fixture's table, and must do so before Init.
    NPlatformInstallRemoteAPI(kDeepTable);
    NRemoteAPI::Init();
    g_openSearches = g_mostOpen = 0;
    // On a stack of 256 KB, where a walk that recursed once per level would
    // run out long before the last level.
    NArray<NString> list;
    // Plain pthreads, because std::thread offers no way to choose the stack size. 256 KB over 3000
    // levels leaves about 87 bytes per level.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, ListDeep, &list), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(list.Count(), kDeepLevels);
    EXPECT_EQ(list[0], "d");
    EXPECT_EQ(list[1], "d/d");
    // 3000 letters joined by 2999 slashes make 5999 characters.
    EXPECT_EQ(list[kDeepLevels - 1].Length(), 2 * kDeepLevels - 1);
    EXPECT_EQ(g_mostOpen, kDeepLevels); // one open search per level
    EXPECT_EQ(g_openSearches, 0);       // every search closed
}

TEST_F(RemoteDevice, StreamReadsWritesSeeksAndTruncates) {
    NRemoteAPI::Init();
    NRemoteFileStream stream;
    // An empty name means the stored one, and nothing is stored yet, so the message shows an empty
    // name.
    EXPECT_NEXCEPTION(stream.Open(U(""), false),
                      ("File \"\" could not be opened. Make sure that it exists."), 0u);
    EXPECT_NEXCEPTION(stream.Open(U(""), true),
                      ("File \"\" could not be created. Make sure there is no write-protected "
                       "file already existing."),
                      0u);
    EXPECT_NEXCEPTION(stream.GetSize(), ("File stream is not initialized."), 0u);
    EXPECT_NEXCEPTION(stream.Open(U("/none"), false),
                      ("File \"/none\" could not be opened. Make sure that it exists."), 0u);

    stream.Open(U("/s.bin"), true);
    m_device.maxWrite = 3; // the device takes the bytes in parts
    // The 11 bytes take four calls, of 3, 3, 3 and 2 bytes.
    stream.Write("hello world", 11);
    EXPECT_EQ(stream.GetSize(), 11);
    EXPECT_EQ(stream.GetPosition(), 11);
    EXPECT_TRUE(stream.IsEnd());
    stream.Seek(6, 7); // an unknown origin seeks from the start
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, 16), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(stream.Read(buffer, 16), 0);
    // Five back from the end at 11 is position 6, where Truncate cuts, leaving "hello ".
    stream.Seek(-5, 2);
    stream.Truncate();
    stream.Flush();
    EXPECT_EQ(stream.GetSize(), 6);
    // The device now reports success with 0 bytes taken, which must end in an error and not in an
    // endless loop.
    m_device.maxWrite = 0;
    EXPECT_NEXCEPTION(stream.Write("x", 1),
                      ("Error writing to file \"/s.bin\". Probably the disk is full."), 0u);
    // Closing also flushes the fake's file buffer, so the content is compared only afterwards.
    stream.Close();
    EXPECT_EQ(Get("/s.bin"), "hello ");

    stream.Open(U(""), false); // reopens the stored name
    EXPECT_EQ(stream.GetSize(), 6);
    stream.Close();
}

} // namespace
