// Parsing and writing a 10 MB XML document, ours against pugixml, with
// libexpat's streaming parser (no tree at all) as the floor for parsing.
// After the run the ratios of our times over theirs are printed.
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlitem.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <expat.h>
#include <map>
#include <pugixml.hpp>
#include <string>

namespace {

constexpr size_t kDocumentBytes = 10 << 20;

// An indented settings-like document: nested records with attributes, short
// values with entities, and a long value now and then.
const std::string& Document() {
    static const std::string doc = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalogue version=\"3\">\n";
        for (int i = 0; s.size() < kDocumentBytes; ++i) {
            s += "\t<group name=\"group " + std::to_string(i) + "\" kind=\"" +
                 (i % 3 ? "plain" : "special &amp; rare") + "\">\n";
            for (int k = 0; k < 8; ++k) {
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
        bytes = out.GetSize();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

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

BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePugixml)->Unit(benchmark::kMillisecond);

// Prints as the console does and keeps each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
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
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* theirs) {
        auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%-16s over %-16s %6.2f\n", ours, theirs, a->second / b->second);
    };
    ratio("BM_ParseOurs", "BM_ParsePugixml");
    ratio("BM_ParseOurs", "BM_ParseExpat");
    ratio("BM_WriteOurs", "BM_WritePugixml");
    benchmark::Shutdown();
    return 0;
}
