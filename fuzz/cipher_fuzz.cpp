// Arbitrary bytes as deciphering input: a Blowfish key and cipher text, an
// RSA key of a size chosen by the first byte and cipher text, and scrambled
// bytes, each read back in pieces of varying size.
#include "nlibrary/core/exception.h"
#include "nlibrary/streams/cryptostream.h"
#include "nlibrary/streams/memorystream.h"

#include <cstddef>
#include <cstdint>

namespace {

void ReadAll(NStream& stream, int32_t piece) {
    char buffer[257];
    while (stream.Read(buffer, piece) == piece) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 16384)
        return 0;
    const int32_t piece = 1 + data[0] % 256;
    const int32_t keyBits = 64 * (1 + data[1] % 8);
    data += 2;
    const int32_t n = static_cast<int32_t>(size - 2);
    try {
        NMemoryStream in;
        in.Attach(data, n);
        NBlowfishStream blowfish(&in, true);
        blowfish.ReadKey(in, false);
        ReadAll(blowfish, piece);
    } catch (const NException&) {
    }
    try {
        NMemoryStream in;
        in.Attach(data, n);
        NRsaStream rsa(&in, true, keyBits);
        rsa.ReadKey(in, true);
        ReadAll(rsa, piece);
    } catch (const NException&) {
    }
    NMemoryStream in;
    in.Attach(data, n);
    NScrambleStream scramble(&in, piece * 65599);
    ReadAll(scramble, piece);
    return 0;
}
