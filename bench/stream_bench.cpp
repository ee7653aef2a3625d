// Codecs, compression and file writes against their peers on the same data:
// UTF-8 <-> 16-bit text against iconv, NZlibStream against zlib's own
// compress2/uncompress, NFileStream against fwrite.
#include "nlibrary/core/codec.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/memorystream.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <random>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

// 8 << 20 is 8,388,608 bytes, small enough for the int32_t sizes that the stream and codec calls
// take.
constexpr size_t kTextBytes = 8 << 20;
constexpr size_t kFileBytes = 64 << 20;

// 8 MB of UTF-8: mostly ASCII words, with Latin, Cyrillic, CJK and
// characters outside the BMP mixed in.
const std::string& MixedUtf8() {
    // Built once, on the first call, and from a fixed seed, so all codec and zlib benchmarks work
    // on the same bytes. The callers fetch it before their timed loops.
    static const std::string text = [] {
        std::mt19937 rng(42);
        // The pieces cover each UTF-8 length: one byte (ASCII), two (Latin, Cyrillic), three (CJK)
        // and four, the last becoming a surrogate pair in UTF-16.
        const char* pieces[] = {"the ",
                                "quick ",
                                "brown ",
                                "fox\n",
                                "h\xC3\xA9t ",
                                "\xD0\xBC\xD0\xB8\xD1\x80 ",
                                "\xE6\xBC\xA2\xE5\xAD\x97 ",
                                "\xF0\x9D\x84\x9E "};
        std::string s;
        while (s.size() < kTextBytes)
            s += pieces[rng() % 8];
        // Goes back to the last ASCII character, dropping continuation bytes (10xxxxxx) and lead
        // bytes (0xC0 and up), so the text cannot end inside a character. A tail of E6 BC A2 would
        // go entirely; a text ending in a blank or newline stays as it is.
        while ((static_cast<unsigned char>(s.back()) & 0xC0) == 0x80 ||
               static_cast<unsigned char>(s.back()) >= 0xC0)
            s.pop_back();
        return s;
    }();
    return text;
}

void Utf8ToUtf16Ours(benchmark::State& state) {
    const std::string& utf8 = MixedUtf8();
    // The codec is looked up once, outside the loop, so that only the conversion is timed.
    NCodec* codec = FindCodec("utf-8"_ns);
    for (auto _ : state) {
        NString text = codec->Decode(utf8.data(), static_cast<int32_t>(utf8.size()));
        benchmark::DoNotOptimize(text.Length());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}

void Utf8ToUtf16Iconv(benchmark::State& state) {
    const std::string& utf8 = MixedUtf8();
    // Twice the input is enough for any text: one byte becomes two, two or three bytes become two,
    // and four bytes become four. The buffer therefore never fills up in the middle of a pass.
    std::string out(utf8.size() * 2, '\0');
    // iconv_open takes the target first and the source second. Naming the byte order (UTF-16LE)
    // keeps iconv from writing a byte order mark.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        // iconv moves both pointers and counts both sizes down, so all four are set afresh in each
        // pass; otherwise the second pass would find no input left.
        char* in = const_cast<char*>(utf8.data());
        size_t inLeft = utf8.size();
        char* o = out.data();
        size_t outLeft = out.size();
        iconv(cd, &in, &inLeft, &o, &outLeft);
        benchmark::DoNotOptimize(outLeft);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}

void Utf16ToUtf8Ours(benchmark::State& state) {
    const std::string& utf8 = MixedUtf8();
    NCodec* codec = FindCodec("utf-8"_ns);
    NString text = codec->Decode(utf8.data(), static_cast<int32_t>(utf8.size()));
    for (auto _ : state) {
        NSharedBuffer bytes = codec->EncodeBlock(text, false);
        benchmark::DoNotOptimize(bytes.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}

void Utf16ToUtf8Iconv(benchmark::State& state) {
    const std::string& utf8 = MixedUtf8();
    NString text = FindCodec("utf-8"_ns)->Decode(utf8.data(), static_cast<int32_t>(utf8.size()));
    // iconv reads bytes, so the 16-bit characters are copied as raw memory, two bytes each. That
    // matches UTF-16LE only on a little-endian processor.
    std::string utf16(reinterpret_cast<const char*>(text.WideData()),
                      static_cast<size_t>(text.Length()) * 2);
    // The output is the original UTF-8 again, so its size bounds what iconv writes.
    std::string out(utf8.size() + 16, '\0');
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : state) {
        char* in = utf16.data();
        size_t inLeft = utf16.size();
        char* o = out.data();
        size_t outLeft = out.size();
        iconv(cd, &in, &inLeft, &o, &outLeft);
        benchmark::DoNotOptimize(outLeft);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}

void ZlibCompressStream(benchmark::State& state) {
    const std::string& plain = MixedUtf8();
    for (auto _ : state) {
        // z is given the address of out, so out is declared first and thereby destroyed last. The
        // size is read only after Finish and Close.
        NMemoryStream out;
        NZlibStream z(&out, true, 70); // level 6, zlib's default
        z.Write(plain.data(), static_cast<int32_t>(plain.size()));
        z.Finish();
        z.Close();
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

void ZlibCompressRaw(benchmark::State& state) {
    const std::string& plain = MixedUtf8();
    std::string out(compressBound(plain.size()), '\0');
    for (auto _ : state) {
        // n goes in as the capacity and comes out as the compressed size. Without the reset, the
        // next pass would offer compress2 only as much room as the last result took.
        uLongf n = out.size();
        compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                  reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 6);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

// Both decompression benchmarks read this output of compress2, so they unpack identical data.
// compressBound gives the worst-case size and the resize cuts it to the bytes written.
std::string Packed() {
    const std::string& plain = MixedUtf8();
    std::string out(compressBound(plain.size()), '\0');
    uLongf n = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &n,
              reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 6);
    out.resize(n);
    return out;
}

void ZlibDecompressStream(benchmark::State& state) {
    std::string packed = Packed();
    std::string plain(MixedUtf8().size(), '\0');
    for (auto _ : state) {
        // Both streams are made anew in each pass, so that reading begins at the start of packed;
        // their set-up is part of the time.
        NMemoryStream in;
        in.Attach(packed.data(), static_cast<int32_t>(packed.size()));
        NZlibStream z(&in, false, 0);
        int32_t n = z.Read(plain.data(), static_cast<int32_t>(plain.size()));
        benchmark::DoNotOptimize(n);
    }
    // The rate counts uncompressed bytes, as in the compression benchmarks, so it does not depend
    // on how well the text packs.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

void ZlibDecompressRaw(benchmark::State& state) {
    std::string packed = Packed();
    std::string plain(MixedUtf8().size(), '\0');
    for (auto _ : state) {
        // uncompress also takes the capacity in n and overwrites it with the size it produced.
        uLongf n = plain.size();
        uncompress(reinterpret_cast<Bytef*>(plain.data()), &n,
                   reinterpret_cast<const Bytef*>(packed.data()), packed.size());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

// The process id keeps runs at the same time from writing to one file. An unset or empty TMPDIR
// falls back to /tmp.
std::string TempPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/stream_bench." + std::to_string(::getpid());
}

void FileWriteStream(benchmark::State& state) {
    std::string path = TempPath();
    std::string piece(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        NFileStream f(NString::FromUtf8(path), 6);
        // Both piece sizes divide 64 MiB exactly, so a pass writes just kFileBytes: 1,048,576
        // writes of 64 bytes or 1,024 of 65,536. Another size that does not divide it would write
        // past the figure reported below.
        for (size_t done = 0; done < kFileBytes; done += piece.size())
            f.Write(piece.data(), static_cast<int32_t>(piece.size()));
        f.Close();
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void FileWriteFwrite(benchmark::State& state) {
    std::string path = TempPath();
    std::string piece(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "w+b");
        for (size_t done = 0; done < kFileBytes; done += piece.size())
            std::fwrite(piece.data(), 1, piece.size(), f);
        // fclose writes out what stdio still buffers, so it belongs in the timed part, like Close
        // in FileWriteStream.
        std::fclose(f);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

} // namespace

BENCHMARK(Utf8ToUtf16Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf8ToUtf16Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf16ToUtf8Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf16ToUtf8Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCompressStream)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCompressRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibDecompressStream)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibDecompressRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(FileWriteStream)->Arg(64)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(FileWriteFwrite)->Arg(64)->Arg(65536)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
