// Every reader of the library over a source that gives back a random 1 to N
// bytes a read, as pipes, sockets and decompressors do; the data and what it
// must read as come from Python's standard library.
#include "nlibrary/core/bigint.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/cryptostream.h"
#include "nlibrary/streams/hashstream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/streams/textcodingstream.h"
#include "nlibrary/streams/textstream.h"
#include "python_reference.h"
#include "short_read_stream.h"
#include "test_support.h"

#include <string>
#include <vector>

namespace {

// The largest piece a read gives back, from one byte a read up.
const int32_t kPieces[] = {1, 2, 3, 7, 64, 300};

// Takes two digits at a time, so "0a" gives the byte 10. A single digit left at the end is
// ignored, and an empty string gives an empty result.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up give a table index of 8 to 15 and
    // not a negative one.
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string Content(const NMemoryStream& stream) {
    NSharedBuffer b = stream.TakeBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}

// Python's lines, each a hexadecimal byte string.
std::vector<std::string> PythonHexLines(const std::string& script) {
    // Each line is decoded in its own place, so the callers can rely on the order in which their
    // script prints. An empty line becomes an empty byte string.
    std::vector<std::string> lines = RunPythonLines(script);
    for (std::string& line : lines)
        line = Unhex(line);
    return lines;
}

// Random bytes that compress: words of a small vocabulary, then some noise.
const char* kRandomData = "import random, sys\n"
                          "r = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 5)\n"
                          "words = [bytes(r.randrange(97, 123) for _ in range(r.randrange(1, 9)))"
                          " for _ in range(50)]\n"
                          "data = b' '.join(r.choice(words) for _ in range(3000))"
                          " + r.randbytes(2000)\n";

} // namespace

// Lines in every kind of codec, with LF and CR LF line ends, with and without
// an end after the last line, read through text readers of several buffer sizes.
TEST(ShortReads, TextReaderInEveryCodec) {
    if (!HavePython())
        GTEST_SKIP();
    // Each pair names one encoding twice, once for the reader under test and once for Python. The
    // empty library name is tested with plain ASCII text.
    struct Codec {
        const char* library;
        const char* python;
    } codecs[] = {{"", "ascii"},
                  {"utf-8", "utf-8"},
                  {"utf-16", "utf-16"},
                  {"KOI8-R", "koi8_r"},
                  {"ISO-8859-2", "iso8859_2"},
                  {"windows-1251", "cp1251"},
                  {"windows-1252", "cp1252"}};
    for (const Codec& codec : codecs) {
        SCOPED_TRACE(codec.python);
        // The script prints the encoded data first and then each expected line as UTF-8, all in
        // hexadecimal. Its fixed seed gives the same text on every run. Surrogates are left out
        // because they cannot be encoded alone, and U+FEFF because it doubles as the byte order
        // mark. For the single-byte codecs a random byte is decoded, and drawn again when the
        // codec does not define it. UTF-16 is written as little-endian with its mark FF FE put in
        // front by hand, so the result does not depend on the machine's byte order.
        std::string script = std::string("import random, sys\n"
                                         "name = '") +
                             codec.python + "'\n" +
                             "r = random.Random(3)\n"
                             "def char():\n"
                             "    k = r.randrange(10)\n"
                             "    if name == 'ascii' or k < 4:\n"
                             "        return chr(r.randrange(0x20, 0x7f))\n"
                             "    if name in ('utf-8', 'utf-16'):\n"
                             "        if k < 6: return chr(r.randrange(0xa0, 0x800))\n"
                             "        if k < 9:\n"
                             "            while True:\n"
                             "                c = r.randrange(0x800, 0xfffe)\n"
                             "                if not 0xd800 <= c < 0xe000 and c != 0xfeff:\n"
                             "                    return chr(c)\n"
                             "        return chr(r.randrange(0x10000, 0x110000))\n"
                             "    while True:\n"
                             "        try: return bytes([r.randrange(0x20, 0x100)]).decode(name)\n"
                             "        except UnicodeDecodeError: pass\n"
                             "lines = [''.join(char() for _ in range(r.randrange(0, 90)))"
                             " for _ in range(60)]\n"
                             "text = ''.join(l + r.choice(['\\n', '\\r\\n']) for l in lines)\n"
                             "text = text.rstrip('\\r\\n')\n"
                             "if lines[-1] == '': lines.pop()\n"
                             "data = text.encode('utf-16-le') if name == 'utf-16'"
                             " else text.encode(name)\n"
                             "if name == 'utf-16': data = b'\\xff\\xfe' + data\n"
                             "print(data.hex())\n"
                             "for l in lines: print(l.encode('utf-8').hex())\n";
        std::vector<std::string> lines = PythonHexLines(script);
        // At least the data and one expected line must be there, or the accesses below would have
        // nothing to work on.
        ASSERT_GE(lines.size(), 2u);
        const std::string data = lines[0];
        // With the data line gone, what remains is exactly the list of lines the reader has to
        // return.
        lines.erase(lines.begin());
        for (int32_t piece : kPieces)
            for (int32_t buffer : {2, 3, 5, 64, 1024}) {
                // The seed follows from the piece and buffer sizes, so a failing pair can be run
                // again with the same short reads: piece 3 and buffer 64 give 3 * 31 + 64 = 157.
                // With pieces of 1, every multi-byte character and every CR LF is split between
                // reads.
                ShortReadStream source(data, piece, static_cast<uint32_t>(piece * 31 + buffer));
                NTextReader reader(&source, NString(codec.library), buffer);
                std::vector<std::string> read;
                NString line;
                while (reader.ReadLine(line))
                    read.push_back(line.ToUtf8());
                // Comparing whole vectors also checks the number of lines, so a lost line or an
                // extra empty one at the end fails as well.
                EXPECT_EQ(read, lines) << "pieces of " << piece << ", buffer " << buffer;
            }
    }
}

// Base64 text as MIME wraps it (LF and CR LF), with "=" in mid-text and
// without its last padding; what it must read as is Python's decoding of the
// text up to where decoding stops (the first character that is neither a
// base64 letter nor a line feed).
TEST(ShortReads, Base64TextStream) {
    if (!HavePython())
        GTEST_SKIP();
    // The slice b has 1501 bytes, one more than a multiple of three, so its base64 ends in "=="
    // and decoding of the third text stops there, before a is reached. In the fourth, 999 bytes
    // make 1332 characters without padding, and the added "=" stops decoding after them. The CR LF
    // text stops at its first CR, after 76 characters or 57 bytes. The script appends "===" when
    // the stop is the end or a "=", because Python needs padding to decode a last group of two or
    // three characters.
    std::string script = std::string(kRandomData) +
                         "import base64, re\n"
                         "a, b = data[:1000], data[1000:2501]\n"
                         "texts = [base64.encodebytes(data),\n"
                         "         base64.encodebytes(data).replace(b'\\n', b'\\r\\n'),\n"
                         "         base64.b64encode(b) + base64.b64encode(a),\n"
                         "         base64.b64encode(a[:999]) + b'=' + base64.b64encode(b),\n"
                         "         base64.b64encode(b).rstrip(b'='),\n"
                         "         base64.b64encode(data[:2]).rstrip(b'=')]\n"
                         "for t in texts:\n"
                         "    stop = re.search(rb'[^A-Za-z0-9+/\\n]|$', t).start()\n"
                         "    tail = b'===' if t[stop:stop + 1] in (b'', b'=') else b''\n"
                         "    print(t.hex())\n"
                         "    print(base64.b64decode(t[:stop] + tail, validate=False).hex())\n";
    std::vector<std::string> lines = PythonHexLines(script);
    // Six texts, each printed as a pair: the text itself, then the bytes it must decode to. That
    // is why the loop steps by two.
    ASSERT_EQ(lines.size(), 12u);
    for (size_t i = 0; i < lines.size(); i += 2) {
        const std::string& text = lines[i];
        const std::string& expected = lines[i + 1];
        for (int32_t piece : kPieces)
            for (int32_t want : {1, 2, 3, 100, 4096}) {
                ShortReadStream source(text, piece, static_cast<uint32_t>(i + piece));
                NBase64TextStream b64(&source);
                // Both sides are turned into hexadecimal so that a failure prints readable text
                // and not raw bytes.
                EXPECT_EQ(Hex(ReadToEnd(b64, want)), Hex(expected))
                    << "text " << i / 2 << ", pieces of " << piece << ", reads of " << want;
            }
    }
}

TEST(ShortReads, HexTextStream) {
    if (!HavePython())
        GTEST_SKIP();
    std::vector<std::string> lines =
        RunPythonLines(std::string(kRandomData) + "print(data.hex())\nprint(data.hex().upper())\n");
    // The same data in lower-case and upper-case digits; both lines must decode to the bytes taken
    // from the first.
    ASSERT_EQ(lines.size(), 2u);
    const std::string data = Unhex(lines[0]);
    for (const std::string& text : lines)
        for (int32_t piece : kPieces)
            for (int32_t want : {1, 3, 128, 4096}) {
                // A piece can end between the two digits of a byte, and with pieces of 1 it does
                // so for every byte, so the stream has to bring the halves together across reads.
                ShortReadStream source(text, piece, static_cast<uint32_t>(piece));
                NHexTextStream hex(&source);
                EXPECT_EQ(ReadToEnd(hex, want), data) << piece << " " << want;
            }
}

TEST(ShortReads, CompressedStreams) {
    if (!HavePython())
        GTEST_SKIP();
    std::vector<std::string> lines =
        PythonHexLines(std::string(kRandomData) + "import zlib, bz2\n"
                                                  "print(data.hex())\n"
                                                  "print(zlib.compress(data, 9).hex())\n"
                                                  "print(zlib.compress(data, 1).hex())\n"
                                                  "print(bz2.compress(data, 9).hex())\n"
                                                  "print(bz2.compress(data, 1).hex())\n");
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 1; i < lines.size(); ++i)
        for (int32_t piece : kPieces)
            for (int32_t want : {1, 100, 4096}) {
                // Source pieces and requested sizes vary independently, so compressed input can
                // run short in the middle of a request, and a single input byte can yield more
                // output than was asked for.
                ShortReadStream source(lines[i], piece, static_cast<uint32_t>(piece + want));
                std::string plain;
                if (i <= 2) {
                    NZlibStream zlib(&source, false, 0);
                    plain = ReadToEnd(zlib, want);
                } else {
                    NBzip2Stream bzip2(&source, false, 0);
                    plain = ReadToEnd(bzip2, want);
                }
                EXPECT_EQ(plain, lines[0]) << i << " " << piece << " " << want;
            }
}

// Blowfish and the scrambler round trip over short reads; RSA's blocks are
// also checked against Python's pow, and its key is read back piecewise.
TEST(ShortReads, CipherStreams) {
    if (!HavePython())
        GTEST_SKIP();
    // 3001 bytes are 375 Blowfish blocks of 8 and one byte over, so the round trip also covers an
    // incomplete last block. If Python printed nothing, at(0) throws and the test fails here.
    const std::string data =
        Unhex(RunPythonLines(std::string(kRandomData) + "print(data[:3001].hex())\n").at(0));
    NMemoryStream blowfishOut, scrambled;
    {
        NBlowfishStream blowfish(&blowfishOut, true);
        blowfish.SetKeyText("a key of the catalogue"_ns);
        blowfish.Write(data.data(), static_cast<int32_t>(data.size()));
        // Finish comes after the last write and before the output is read, so that the incomplete
        // last block is part of it.
        blowfish.Finish();
        NScrambleStream scramble(&scrambled, 12345);
        scramble.Write(data.data(), static_cast<int32_t>(data.size()));
    }
    for (int32_t piece : kPieces)
        for (int32_t want : {1, 5, 8, 4096}) {
            ShortReadStream source(Content(blowfishOut), piece, static_cast<uint32_t>(piece));
            // Each pass builds new streams over new sources and repeats the key and the
            // scrambler's start value used for writing, so nothing carries over from the pass
            // before.
            NBlowfishStream blowfish(&source, true);
            blowfish.SetKeyText("a key of the catalogue"_ns);
            EXPECT_EQ(ReadToEnd(blowfish, want), data) << piece << " " << want;
            ShortReadStream scrambledSource(Content(scrambled), piece,
                                            static_cast<uint32_t>(piece));
            NScrambleStream unscramble(&scrambledSource, 12345);
            EXPECT_EQ(ReadToEnd(unscramble, want), data) << piece << " " << want;
        }

    NMemoryStream rsaOut, publicKey, privateKey;
    NRsaStream rsa(&rsaOut, true, 256);
    rsa.GenerateKey(false);
    rsa.WriteKey(publicKey, false);
    rsa.WriteKey(privateKey, true);
    // 100 bytes are six blocks of 16 and 4 bytes over. The last block is filled with 12 zero
    // bytes, so seven blocks are encrypted and the output is 7 * 32 = 224 bytes.
    const std::string plain = data.substr(0, 100);
    rsa.Write(plain.data(), static_cast<int32_t>(plain.size()));
    rsa.Finish();
    // Each 16-byte block, zero-filled at the end, is m^e mod n as a 32-byte
    // little-endian number. The key is new each run, so the Windows run has
    // no answer of the Linux one: it checks the way back alone.
#ifndef _WIN32
    std::string expected = RunPython("import sys\n"
                                     "key = bytes.fromhex(sys.argv[1])\n"
                                     "n = int.from_bytes(key[:32], 'little')\n"
                                     "e = int.from_bytes(key[32:], 'little')\n"
                                     "m = bytes.fromhex(sys.argv[2])\n"
                                     "m += bytes(-len(m) % 16)\n"
                                     "print(b''.join(pow(int.from_bytes(m[i:i + 16], 'little'),"
                                     " e, n).to_bytes(32, 'little')"
                                     " for i in range(0, len(m), 16)).hex(), end='')\n",
                                     {Hex(Content(publicKey)), Hex(plain)});
    // Python computes the answer from the exported public key, whose first 32 bytes are n and
    // whose remaining bytes are e. This checks the key's layout together with the encryption.
    EXPECT_EQ(Hex(Content(rsaOut)), expected);
#endif
    for (int32_t piece : kPieces) {
        // The key arrives through a short-reading source of its own, so ReadKey too has to gather
        // each number from several pieces.
        ShortReadStream key(Content(privateKey), piece, 1);
        ShortReadStream source(Content(rsaOut), piece, 2);
        NRsaStream reader(&source, true, 256);
        reader.ReadKey(key, true);
        // 7 does not divide 16, so requests begin and end in the middle of decrypted blocks.
        std::string back = ReadToEnd(reader, 7);
        // Only the first 100 bytes are compared as text, since the stream returns whole blocks: 7
        // * 16 = 112.
        EXPECT_EQ(back.substr(0, plain.size()), plain) << piece;
        EXPECT_EQ(back.size(), 112u) << piece; // the last block comes back zero-filled
    }
}

TEST(ShortReads, HashStreams) {
    if (!HavePython())
        GTEST_SKIP();
    // A hash that this Python does not know still prints an empty line, which keeps the other
    // digests at their places. The digests are put in upper case to match GetDigestHex.
    std::vector<std::string> lines = RunPythonLines(
        std::string(kRandomData) + "import hashlib\n"
                                   "print(data.hex())\n"
                                   "for name in ('md5', 'sha1', 'ripemd160'):\n"
                                   "    try: print(hashlib.new(name, data).hexdigest().upper())\n"
                                   "    except ValueError: print('')\n");
    ASSERT_EQ(lines.size(), 4u);
    const std::string data = Unhex(lines[0]);
    for (int32_t piece : kPieces) {
        NMd5Stream md5;
        NSha1Hash sha1;
        NRipemd160Stream ripemd;
        // The order must be that of the names in the script, because hash i is checked against
        // line i + 1.
        NHashStream* hashes[] = {&md5, &sha1, &ripemd};
        for (int i = 0; i < 3; ++i) {
            if (lines[static_cast<size_t>(i) + 1].empty())
                continue; // this Python has no RIPEMD-160
            ShortReadStream source(data, piece, static_cast<uint32_t>(piece + i));
            // CopyTo feeds the hash as if it were any other output stream. Finalize has to follow
            // before the digest is read, as the end of the data is known only then.
            source.CopyTo(*hashes[i]);
            hashes[i]->Finalize();
            EXPECT_EQ(hashes[i]->GetDigestHex().ToUtf8(), lines[static_cast<size_t>(i) + 1])
                << i << " " << piece;
        }
    }
}

// The stream interface's own readers: text dumps, copies, comparison and the
// stream forms of texts.
TEST(ShortReads, StreamDefaults) {
    if (!HavePython())
        GTEST_SKIP();
    // The prefix of 3000 characters is pure ASCII: 3000 words of at least one letter with a space
    // between them fill at least 5999 bytes before the noise starts. Each form is a 16-bit
    // little-endian length in bytes followed by the text, and the longest, UTF-16 with 6000 bytes,
    // fits that length.
    std::vector<std::string> lines =
        RunPythonLines(std::string(kRandomData) +
                       "import base64, struct\n"
                       "print(data.hex())\n"
                       "print(base64.b64encode(data).decode())\n"
                       "print(data.hex().upper())\n"
                       "text = data[:3000].decode('ascii')\n"
                       "form = lambda b: struct.pack('<H', len(b)) + b\n"
                       "print((form(text.encode('utf-8')) + form(text.encode('utf-16-le'))"
                       " + form(text.encode('ascii'))).hex())\n");
    ASSERT_EQ(lines.size(), 4u);
    const std::string data = Unhex(lines[0]);
    const std::string forms = Unhex(lines[3]);
    const std::string text = data.substr(0, 3000);
    for (int32_t piece : kPieces) {
        const uint32_t seed = static_cast<uint32_t>(piece);
        ShortReadStream base64Source(data, piece, seed);
        // The dump is expected to be Python's base64 with a "$" in front.
        EXPECT_EQ(base64Source.ReadAllBase64(false, true).ToUtf8(), "$" + lines[1]) << piece;
        ShortReadStream hexSource(data, piece, seed);
        EXPECT_EQ(hexSource.ReadAllHex(false).ToUtf8(), lines[2]) << piece;

        // Each operation has its own source made with the same seed, because reading uses a source
        // up and all three should meet the same pieces.
        NMemoryStream copy, all, part;
        ShortReadStream copySource(data, piece, seed), allSource(data, piece, seed);
        ShortReadStream partSource(data, piece, seed);
        copySource.CopyTo(copy);
        allSource.CopyAll(all);
        // Random pieces need not end at 5000, so the copy has to limit its last read to stop at
        // exactly that count.
        partSource.CopyN(part, 5000);
        EXPECT_EQ(Content(copy), data) << piece;
        EXPECT_EQ(Content(all), data) << piece;
        EXPECT_EQ(Content(part), data.substr(0, 5000)) << piece;

        std::string changed = data;
        // Position 4500 lies among the words, so the byte is a letter or a space and adding 1
        // cannot overflow. It makes the other side greater there, hence the expected -1. The last
        // case is 3 bytes shorter than the data, and 3 is expected.
        changed[4500] = static_cast<char>(changed[4500] + 1);
        struct Case {
            std::string other;
            int32_t expected;
        } cases[] = {{data, 0}, {changed, -1}, {data.substr(0, data.size() - 3), 3}};
        for (const Case& c : cases) {
            // The second source uses pieces of up to 5 and another seed, so the two sides deliver
            // their bytes out of step and Compare cannot count on equal reads.
            ShortReadStream a(data, piece, seed), b(c.other, 5, seed + 1);
            EXPECT_EQ(a.Compare(b), c.expected) << piece;
        }

        ShortReadStream formSource(forms, piece, seed), skipSource(forms, piece, seed);
        NString utf8, utf16, chars;
        // The three calls have to follow the order in which the script wrote the forms, because
        // each starts where the one before stopped. One byte too many or too few would spoil the
        // next length.
        utf8.ReadFrom(formSource);
        utf16.ReadUtf16From(formSource);
        chars.ReadCharsFrom(formSource);
        EXPECT_EQ(utf8.ToUtf8(), text) << piece;
        EXPECT_EQ(utf16.ToUtf8(), text) << piece;
        EXPECT_EQ(chars.ToUtf8(), text) << piece;
        // Skipping reads forward through a source that has no position.
        NString::Skip(skipSource);
        // The first skip passes 2 + 3000 bytes and this one 2 + 6000, so the last form starts at
        // offset 9004.
        NString::Skip(skipSource);
        // Emptied first, so that the text read earlier cannot make the check below succeed.
        chars.Clear();
        chars.ReadCharsFrom(skipSource);
        EXPECT_EQ(chars.ToUtf8(), text) << piece;
    }
}
