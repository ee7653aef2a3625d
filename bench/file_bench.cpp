// Listing a tree of 100,000 files recursively: NFile::GetFileList (names,
// and records with sizes and times) against a plain nftw walk of the same
// tree. The tree is built once per run in a temporary folder and removed at
// the end.
#include "nlibrary/system/file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The same three counts build the tree and give the number of items per pass, so the rate stays
// right when they are changed.
constexpr int kFolders = 100;
constexpr int kSubFolders = 10;
constexpr int kFilesPerFolder = 100; // 100 * 10 * 100 = 100,000 files

std::string g_root;

void BuildTree() {
    std::string pattern = NFile::GetFolder(19).ToUtf8() + "/nlibrary-file-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated buffer, which
    // pattern.data() gives; name then points at the finished path.
    char* name = pattern.data();
    if (!mkdtemp(name)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    g_root = name;
    for (int a = 0; a < kFolders; ++a) {
        const std::string top = g_root + "/folder" + std::to_string(a);
        mkdir(top.c_str(), 0777);
        for (int b = 0; b < kSubFolders; ++b) {
            const std::string sub = top + "/sub" + std::to_string(b);
            mkdir(sub.c_str(), 0777);
            for (int c = 0; c < kFilesPerFolder; ++c) {
                const std::string file = sub + "/file" + std::to_string(c) + ".dat";
                if (FILE* f = std::fopen(file.c_str(), "w")) {
                    std::fputs("x", f);
                    std::fclose(f);
                }
            }
        }
    }
}

// A result other than 0 stops the nftw walk, so the first entry that cannot be removed ends the
// cleanup. std::remove handles files and empty folders alike.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

void RemoveTree() {
    // FTW_DEPTH visits a folder after its contents, so that it is empty when its turn comes;
    // FTW_PHYS keeps the walk from following symbolic links out of the tree.
    if (!g_root.empty())
        nftw(g_root.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
}

void ListNames(benchmark::State& state) {
    const NString root = NString::FromUtf8(g_root);
    for (auto _ : state) {
        NArray<NString> names;
        // The element type of the array picks the overload: names here, full records in
        // ListRecords.
        NFile::GetFileList(true, true, root, root, true, names);
        benchmark::DoNotOptimize(names.Count());
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kSubFolders * kFilesPerFolder);
}

void ListRecords(benchmark::State& state) {
    const NString root = NString::FromUtf8(g_root);
    for (auto _ : state) {
        NArray<NFileInfo> records;
        NFile::GetFileList(true, true, root, root, true, records);
        benchmark::DoNotOptimize(records.Count());
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kSubFolders * kFilesPerFolder);
}

// nftw passes no user pointer to its callback, so the count lives outside it. It includes folders:
// 100,000 files, 1,000 subfolders, 100 folders and the root make 101,101.
size_t g_seen = 0;
int CountEntry(const char*, const struct stat*, int, struct FTW*) {
    ++g_seen;
    return 0;
}

void Nftw(benchmark::State& state) {
    for (auto _ : state) {
        g_seen = 0;
        nftw(g_root.c_str(), CountEntry, 64, FTW_PHYS);
        benchmark::DoNotOptimize(g_seen);
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kSubFolders * kFilesPerFolder);
}

} // namespace

BENCHMARK(ListNames)->Unit(benchmark::kMillisecond);
BENCHMARK(ListRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(Nftw)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The arguments are checked first, so an unknown option returns before anything is written to
    // disk; the removal waits until the benchmarks have run.
    BuildTree();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveTree();
    return 0;
}
