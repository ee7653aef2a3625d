// Parsing and writing a 10 MB XML document, ours against pugixml, with
// libexpat's streaming parser (no tree at all) as the floor for parsing.
// After the run the ratios of our times over theirs are printed.
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlitem.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Times each parser and writer on one generated document held in memory, so no file access is
// measured; only the attribute test builds its own text. Peak memory is measured first, in forked
// children, while the parent has neither built the document nor run a benchmark. The benchmarks
// then run through a reporter that keeps their times by name, and main divides those times into
// ratios and prints them with the stored memory report. Input is prepared before each timed loop,
// so the loops hold just the parse or write and its own objects.
constexpr size_t kDocumentBytes = 10 << 20;

// An indented settings-like document: nested records with attributes, short
// values with entities, and a long value now and then.
const std::string& Document() {
    // Built on the first call and shared afterwards. Callers fetch it before their timed loop, or
    // the first iteration would pay for building it. The size is tested once per group, so the
    // text ends a little above kDocumentBytes.
    static const std::string doc = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalogue version=\"3\">\n";
        for (int i = 0; s.size() < kDocumentBytes; ++i) {
            // Groups 0, 3, 6 and so on get the kind with an entity, so attribute values need
            // unescaping in a third of the groups.
            s += "\t<group name=\"group " + std::to_string(i) + "\" kind=\"" +
                 (i % 3 ? "plain" : "special &amp; rare") + "\">\n";
            for (int k = 0; k < 8; ++k) {
                // Ids run on across groups: group 2, item 3 gets id 19 and price 3.750000.
                s += "\t\t<item id=\"" + std::to_string(i * 8 + k) + "\" price=\"" +
                     std::to_string(k * 1.25) + "\" enabled=\"1\">\n\t\t\tItem number " +
                     std::to_string(k) + " of the group &lt;" + std::to_string(i) + "&gt;\n";
                if (k == 7)
                    s += "\t\t\tA longer description that runs on for a while, with words and "
                         "more words, so that the writer breaks it into lines.\n";
                s += "\t\t</item>\n";
            }
            s += "\t</group>\n";
        }
        s += "</catalogue>\n";
        return s;
    }();
    return doc;
}

void BM_ParseOurs(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        NMemoryStream in;
        // The stream takes a 32-bit length, so kDocumentBytes must stay below 2 GiB. The text is
        // attached anew in each iteration, which starts every parse at its first byte.
        in.Attach(doc.data(), static_cast<int32_t>(doc.size()));
        NXmlItem root;
        root.LoadFromStream(in);
        benchmark::DoNotOptimize(root.GetSubItemCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_ParsePugixml(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        pugi::xml_document tree;
        // load_buffer parses a private copy, which leaves the shared document intact for the next
        // iteration; the cost of that copy is part of the time.
        tree.load_buffer(doc.data(), doc.size());
        benchmark::DoNotOptimize(tree.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_ParseExpat(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        long elements = 0;
        XML_SetUserData(parser, &elements);
        // The start handler counts elements through the user data pointer, so the parse has a
        // result to keep. The empty handlers leave the cost of the callbacks in the floor without
        // storing anything.
        XML_SetElementHandler(
            parser,
            [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(data); },
            [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
        XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1);
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_WriteOurs(benchmark::State& state) {
    NXmlItem root;
    {
        NMemoryStream in;
        in.Attach(Document().data(), static_cast<int32_t>(Document().size()));
        root.LoadFromStream(in);
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        NMemoryStream out;
        root.SaveToStream(out, false, "utf-8"_ns);
        // Throughput counts the bytes written, not those parsed, since the output may differ in
        // length from the source document.
        bytes = out.GetSize();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Gathers the pieces that pugixml hands over into one string, so both writers are timed writing to
// growing memory.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

void BM_WritePugixml(benchmark::State& state) {
    pugi::xml_document tree;
    tree.load_buffer(Document().data(), Document().size());
    int64_t bytes = 0;
    for (auto _ : state) {
        StringWriter out;
        tree.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
        bytes = static_cast<int64_t>(out.text.size());
        benchmark::DoNotOptimize(out.text.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// One element with n attributes in ascending name order, as clipboard XML
// from other programs may hold: the parse time grows linearly with n.
void BM_ParseAttributes(benchmark::State& state) {
    std::string doc = "<a";
    for (int64_t i = 0; i < state.range(0); ++i) {
        // Zero padding makes text order equal number order: a0000009 sorts before a0000010. Seven
        // digits cover the largest count registered below, 160000; a count above ten million would
        // break the ascending order.
        char name[64];
        std::snprintf(name, sizeof name, " a%07lld=\"%lld\"", static_cast<long long>(i),
                      static_cast<long long>(i));
        doc += name;
    }
    doc += "/>";
    for (auto _ : state) {
        NMemoryStream in;
        in.Attach(doc.data(), static_cast<int32_t>(doc.size()));
        NXmlItem root;
        root.LoadFromStream(in);
        benchmark::DoNotOptimize(root.GetAttributeCount());
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePugixml)->Unit(benchmark::kMillisecond);
// Each size is four times the one before, so linear parsing should take about four times as long
// at each step. The complexity fit reports how far the times stray from a line.
BENCHMARK(BM_ParseAttributes)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The most memory the process holds at once (VmHWM) and what it holds now
// (VmRSS), in bytes.
int64_t StatusBytes(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    int64_t kib = -1;
    // The key includes its colon, and atoll skips the blanks after it and stops at the unit:
    // "VmRSS:   2048 kB" gives 2048, returned as 2097152 bytes.
    size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0)
            kib = std::atoll(line + n);
    std::fclose(f);
    return kib * 1024;
}

// The peak memory that one load adds, measured in a child process forked
// before any benchmark has run, so that the load finds no memory freed by
// earlier ones. prepare() makes the input, load() loads it.
template <typename Prepare, typename Load> double PeakOfLoad(Prepare prepare, Load load) {
    int pipes[2];
    if (::pipe(pipes) != 0)
        return -1;
    pid_t child = ::fork();
    if (child == 0) {
        prepare();
        // Read after prepare(), so that the input's own memory is not charged to the load: 14 MiB
        // resident here and a peak of 60 MiB give 46 MiB.
        int64_t before = StatusBytes("VmRSS:");
        load();
        int64_t peak = StatusBytes("VmHWM:") - before;
        // The child has its own copy of memory, so the pipe is the way its number reaches the
        // parent. It then leaves by _exit, which skips the exit handlers and buffered output
        // inherited from the parent.
        ssize_t written = ::write(pipes[1], &peak, sizeof peak);
        ::_exit(written == sizeof peak ? 0 : 1);
    }
    int64_t peak = -1;
    if (::read(pipes[0], &peak, sizeof peak) != sizeof peak)
        peak = -1;
    ::close(pipes[0]);
    ::close(pipes[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<double>(peak);
}

// Measured before the benchmarks run, printed after them.
std::string g_peakReport;

void MeasurePeakMemory() {
    NMemoryStream packed;
    auto document = [] { Document(); };
    // Runs in the child and fills the child's copy of packed; the parent's stays empty. The stream
    // is finished and closed before the rewind, so the load starts at the first byte of complete
    // data.
    auto compress = [&] {
        const std::string& doc = Document();
        NZlibStream zip(&packed, true, 100);
        zip.Write(doc.data(), static_cast<int32_t>(doc.size()));
        zip.Finish();
        zip.Close();
        packed.Seek(0, 0);
    };
    double plain = PeakOfLoad(document, [] {
        NMemoryStream in;
        in.Attach(Document().data(), static_cast<int32_t>(Document().size()));
        NXmlItem root;
        root.LoadFromStream(in);
    });
    double compressed = PeakOfLoad(compress, [&] {
        NXmlItem root;
        root.LoadCompressed(packed);
    });
    double size = static_cast<double>(kDocumentBytes);
    char line[256];
    std::snprintf(line, sizeof line,
                  "XmlPeakMemory/Parse          %7.1f MiB  %5.2fx the 10 MiB document\n"
                  "XmlPeakMemory/LoadCompressed %7.1f MiB  %5.2fx the 10 MiB document\n",
                  plain / 1048576, plain / size, compressed / 1048576, compressed / size);
    g_peakReport = line;
}

// Prints as the console does and keeps each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Aggregate and complexity rows are passed over, as they are not times of a run. With
    // repetitions the last one replaces the earlier. Times are in each benchmark's own unit, so
    // two that are compared must be registered with the same unit.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    MeasurePeakMemory();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when either side is absent, as when a filter on the command line left it out.
    // 60 ms over 40 ms prints 1.50.
    auto ratio = [&](const char* ours, const char* theirs) {
        auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%-16s over %-16s %6.2f\n", ours, theirs, a->second / b->second);
    };
    ratio("BM_ParseOurs", "BM_ParsePugixml");
    ratio("BM_ParseOurs", "BM_ParseExpat");
    ratio("BM_WriteOurs", "BM_WritePugixml");
    std::fputs(g_peakReport.c_str(), stdout);
    benchmark::Shutdown();
    return 0;
}
