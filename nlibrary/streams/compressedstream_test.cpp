/*
 * Checks both compressing streams against themselves and against Python's zlib and bz2 modules.
 * Compress and Decompress take the stream class as a template argument and run it over memory
 * streams, and several tests build on them. The Python test trades files through a temporary
 * directory in both directions. The others cover copying, quality, position and closing order,
 * destruction without Finish, damaged input and calls in the wrong direction.
 */
#include "nlibrary/streams/compressedstream.h"

#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/memorystream.h"
#include "python_reference.h"
#include "test_support.h"

#include <fstream>
#include <random>
#include <sstream>

namespace {

// 4095 to 4097 straddle the streams' 4096-byte input buffers and the zlib output buffer; 1 << 20
// is more than one bzip2 block of 900 kB holds. The Python test expects exactly this many sizes.
const size_t kSizes[] = {0, 1, 4095, 4096, 4097, 1 << 20};

// Compressible but not trivial: words from a small vocabulary and some noise.
std::string SampleData(size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. About one draw
    // in eight adds a random byte, the others a word.
    std::mt19937 rng(seed);
    const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
    std::string data;
    while (data.size() < size) {
        if (rng() % 8 == 0)
            data.push_back(static_cast<char>(rng()));
        else
            data += words[rng() % 6];
    }
    // The last word may overshoot; size 1, for instance, can start from a whole word and is cut to
    // one character.
    data.resize(size);
    return data;
}

std::string Content(const NMemoryStream& stream) {
    NSharedBuffer b = stream.TakeBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}

template <typename S> std::string Compress(const std::string& plain, int quality) {
    NMemoryStream out;
    S stream(&out, true, quality);
    // Uneven pieces, so that the compressor's window boundaries vary.
    for (size_t at = 0; at < plain.size();) {
        // Pieces start at 0, 1, 3, 7, 15 and so on, and none is longer than 7000 bytes.
        size_t n = std::min<size_t>(plain.size() - at, 1 + at % 7000);
        stream.Write(plain.data() + at, static_cast<int32_t>(n));
        at += n;
    }
    stream.Finish();
    stream.Close();
    return Content(out);
}

template <typename S> std::string Decompress(const std::string& packed, int32_t piece = 5000) {
    NMemoryStream in;
    in.Write(packed.data(), static_cast<int32_t>(packed.size()));
    in.Seek(0, 0);
    // Quality has no effect when decompressing, so 0 is as good as any value.
    S stream(&in, false, 0);
    std::string plain;
    std::string buffer(static_cast<size_t>(piece), '\0');
    for (;;) {
        int32_t n = stream.Read(buffer.data(), piece);
        plain.append(buffer.data(), static_cast<size_t>(n));
        // Only the end of the data gives a short read. When the plain size is a multiple of piece,
        // as with piece 1, a last read of 0 bytes ends the loop.
        if (n < piece)
            break;
    }
    EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(plain.size()));
    EXPECT_EQ(stream.Read(buffer.data(), piece), 0); // after the end: nothing more
    EXPECT_TRUE(stream.IsEnd());
    return plain;
}

void WriteFile(const std::string& path, const std::string& content) {
    // Binary mode keeps the newlines and noise bytes in the samples from being translated on
    // platforms that do so.
    std::ofstream(path, std::ios::binary) << content;
}
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // For an empty file this sets the fail bit on s, but str() still returns the empty string that
    // size 0 needs.
    s << in.rdbuf();
    return s.str();
}

// Python decompresses what we wrote (printing sizes and hashes) and
// compresses the same plain files for us.
const char* kPythonScript = "import sys, zlib, bz2, hashlib, os\n"
                            "d = sys.argv[1]\n"
                            "for name in sorted(os.listdir(d)):\n"
                            "    if not name.endswith('.plain'): continue\n"
                            "    base = os.path.join(d, name[:-6])\n"
                            "    plain = open(base + '.plain', 'rb').read()\n"
                            "    z = zlib.decompress(open(base + '.ours.z', 'rb').read())\n"
                            "    b = bz2.decompress(open(base + '.ours.bz2', 'rb').read())\n"
                            "    print(name, z == plain, b == plain)\n"
                            "    open(base + '.py.z', 'wb').write(zlib.compress(plain, 6))\n"
                            "    open(base + '.py.bz2', 'wb').write(bz2.compress(plain, 9))\n";

} // namespace

TEST(CompressedStream, MatchesPythonBothWays) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    TempDir dir;
    for (size_t size : kSizes) {
        std::string base = dir.path() + "/" + std::to_string(size);
        std::string plain = SampleData(size, static_cast<unsigned>(size));
        WriteFile(base + ".plain", plain);
        WriteFile(base + ".ours.z", Compress<NZlibStream>(plain, 100));
        WriteFile(base + ".ours.bz2", Compress<NBzip2Stream>(plain, 100));
    }
    std::string out = RunPython(kPythonScript, {dir.path()});
    std::istringstream lines(out);
    std::string name, z, b;
    int checked = 0;
    // Each line of the script's output is three words, such as "4096.plain True True".
    while (lines >> name >> z >> b) {
        EXPECT_EQ(z, "True") << "zlib " << name;
        EXPECT_EQ(b, "True") << "bzip2 " << name;
        ++checked;
    }
    // Without this count the test would pass if the script printed nothing. It must follow the
    // length of kSizes.
    EXPECT_EQ(checked, 6);
    for (size_t size : kSizes) {
        std::string base = dir.path() + "/" + std::to_string(size);
        std::string plain = ReadFile(base + ".plain");
        // Now the other direction: Python packed these at zlib level 6 and bzip2 level 9, so other
        // settings than ours are read too.
        EXPECT_EQ(Decompress<NZlibStream>(ReadFile(base + ".py.z")), plain) << size;
        EXPECT_EQ(Decompress<NBzip2Stream>(ReadFile(base + ".py.bz2")), plain) << size;
    }
}

TEST(CompressedStream, ReadsInPiecesAndThroughCopies) {
    std::string plain = SampleData(3 * 4096, 3); // a multiple of the copy piece
    std::string packed = Compress<NZlibStream>(plain, 50);
    // One byte a call makes the decompressor stop and resume at each output byte.
    EXPECT_EQ(Decompress<NZlibStream>(packed, 1), plain);
    for (std::string bytes : {packed, Compress<NBzip2Stream>(plain, 50)}) {
        NMemoryStream in, out;
        in.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        in.Seek(0, 0);
        // The packed bytes themselves tell which of the two formats this round holds.
        if (bytes == packed) {
            NZlibStream z(&in, false, 0);
            z.CopyTo(out);
        } else {
            NBzip2Stream b(&in, false, 0);
            b.CopyTo(out);
        }
        EXPECT_EQ(Content(out), plain);
    }
}

TEST(CompressedStream, QualityChoosesLevelAndBlockSize) {
    std::string plain = SampleData(20000, 5);
    std::string stored = Compress<NZlibStream>(plain, 1);
    std::string best = Compress<NZlibStream>(plain, 100);
    // The top two bits of the second byte give zlib's level class, 0 here and 3 for 0xDA; the low
    // bits make the pair a multiple of 31.
    EXPECT_EQ(stored.substr(0, 2), "\x78\x01"); // level 0: stored blocks
    // Stored blocks add headers and a checksum to the plain bytes, so the result has to be larger.
    EXPECT_GT(stored.size(), plain.size());
    EXPECT_EQ(best.substr(0, 2), "\x78\xDA"); // level 9
    EXPECT_EQ(Decompress<NZlibStream>(stored), plain);
    EXPECT_EQ(Compress<NBzip2Stream>(plain, 1).substr(0, 4), "BZh1");
    EXPECT_EQ(Compress<NBzip2Stream>(plain, 100).substr(0, 4), "BZh9");
    // The fourth byte is the block size digit: (25 - 1) / 10 = 2. For quality 1 the quotient 0 is
    // raised to 1.
    EXPECT_EQ(Compress<NBzip2Stream>(plain, 25).substr(0, 4), "BZh2");
    EXPECT_EQ(Decompress<NBzip2Stream>(Compress<NBzip2Stream>(plain, 1)), plain);
    // Nothing is written here, so Finish alone has to produce a complete, empty zlib stream;
    // otherwise reading it would throw code 0.
    EXPECT_EQ(Decompress<NZlibStream>(Compress<NZlibStream>("", 100)), "");
}

TEST(CompressedStream, PositionAndFinishing) {
    NMemoryStream out;
    NZlibStream z(&out, true, 100);
    std::string plain(10000, 'a');
    z.Write(plain.data(), 10000);
    // The position counts plain bytes taken in, not the far fewer compressed ones.
    EXPECT_EQ(z.GetPosition(), 10000);
    EXPECT_NEXCEPTION(z.Close(), "ZLIB stream has not been terminated.", 256);
    // The second refusal shows that the first one changed nothing; Finish and Close then still
    // work.
    EXPECT_NEXCEPTION(z.Close(), "ZLIB stream has not been terminated.", 256);
    z.Finish();
    z.Close();
    EXPECT_EQ(z.GetSubstream(), nullptr);

    NMemoryStream out2;
    NBzip2Stream b(&out2, true, 100);
    b.Write(plain.data(), 10000);
    EXPECT_EQ(b.GetPosition(), 10000);
    EXPECT_NEXCEPTION(b.Close(), "BZIP2 stream has not been terminated.", 256);
    b.Finish();
    b.Close();
}

TEST(CompressedStream, UnfinishedStreamIsDestroyedQuietly) {
    NMemoryStream out;
    {
        // Both streams are destroyed at the end of this block, while out still exists.
        NZlibStream z(&out, true, 100);
        z.Write("abc", 3);
        NBzip2Stream b(&out, true, 100);
        b.Write("abc", 3);
    }
    SUCCEED(); // no throw from the destructors, no leak under the sanitizer
}

TEST(CompressedStream, TruncatedAndCorruptInput) {
    std::string plain = SampleData(50000, 9);
    std::string zpacked = Compress<NZlibStream>(plain, 100);
    std::string bpacked = Compress<NBzip2Stream>(plain, 100);
    const char* message = "Source compressed stream has invalid content.";
    // Half of the data is sound as far as it goes, so the input runs out before the end marker:
    // code 0, not 256.
    EXPECT_NEXCEPTION(Decompress<NZlibStream>(zpacked.substr(0, zpacked.size() / 2)), message, 0);
    EXPECT_NEXCEPTION(Decompress<NBzip2Stream>(bpacked.substr(0, bpacked.size() / 2)), message, 0);
    // 0x55 bytes match neither a zlib header nor bzip2's "BZh", so the library itself refuses
    // them.
    EXPECT_NEXCEPTION(Decompress<NZlibStream>(std::string(100, '\x55')), message, 256);
    EXPECT_NEXCEPTION(Decompress<NBzip2Stream>(std::string(100, '\x55')), message, 256);
    // Damage anywhere gives an exception or (for the odd harmless flip) data,
    // never a crash or a hang.
    std::mt19937 rng(1);
    for (int round = 0; round < 200; ++round) {
        for (const std::string* packed : {&zpacked, &bpacked}) {
            std::string bad = *packed;
            // The mask is 1 to 255, never 0, so the chosen byte really changes.
            bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
            // Every third round also cuts the data, possibly down to 0 bytes.
            if (round % 3 == 0)
                bad.resize(rng() % bad.size());
            try {
                if (packed == &zpacked)
                    Decompress<NZlibStream>(bad);
                else
                    Decompress<NBzip2Stream>(bad);
            } catch (const NException& e) {
                // Code 0 comes from input that ran out, 256 from data the library refused; another
                // code would mean an error from elsewhere.
                EXPECT_TRUE(e.code == 0 || e.code == 256);
            }
        }
    }
}

TEST(CompressedStream, WrongDirectionIsRefused) {
    NMemoryStream inner;
    // Opening reads nothing from the inner stream, so an empty one will do.
    NZlibStream z(&inner, false, 0);
    EXPECT_NEXCEPTION(z.Write("x", 1), "Service \"write to stream\" is not implemented.", 1);
    NBzip2Stream b(&inner, true, 10);
    char c;
    EXPECT_NEXCEPTION(b.Read(&c, 1), "Service \"read from stream\" is not implemented.", 1);
    // Keeps the destructor from reporting an unterminated stream; z decompresses and needs no
    // Finish.
    b.Finish();
}
