// Digests against OpenSSL's on the same data, 1 MiB per pass: NMd5Stream,
// NRipemd160Stream and NSha1Hash against MD5, RIPEMD-160 and SHA-1 through
// OpenSSL's EVP digest calls. BM_Sha1WithoutSha is our SHA-1 on a processor
// without SHA instructions (the SSE2 schedule) and BM_Sha1Portable the plain
// code; compare them with BM_OpenSslSha1 in a run with OPENSSL_ia32cap
// masking OpenSSL's SHA and SIMD paths (tools/run_benchmarks.py does both runs).
#include "nlibrary/streams/hashcores.h"
#include "nlibrary/streams/hashstream.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <random>
#include <string>

namespace {

const std::string& Data() {
    static const std::string data = [] {
        std::mt19937 rng(1);
        std::string d(1 << 20, '\0');
        for (char& c : d)
            c = static_cast<char>(rng());
        return d;
    }();
    return data;
}

template <typename H> void BM_Ours(benchmark::State& state) {
    const std::string& data = Data();
    for (auto _ : state) {
        H hash;
        hash.Write(data.data(), static_cast<int32_t>(data.size()));
        hash.Finalize();
        benchmark::DoNotOptimize(hash.GetDigestHex());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

void OpenSsl(benchmark::State& state, const EVP_MD* md) {
    const std::string& data = Data();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(context, md, nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &size);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

// One SHA-1 block function over the same bytes (whole blocks, as the stream hands them on).
void Sha1Blocks(benchmark::State& state, void (*blocks)(uint32_t*, const uint8_t*, size_t)) {
    const std::string& data = Data();
    for (auto _ : state) {
        uint32_t words[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        blocks(words, reinterpret_cast<const uint8_t*>(data.data()), data.size() / 64);
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}
void BM_Sha1WithoutSha(benchmark::State& state) {
    Sha1Blocks(state, NSha1BlocksSse2);
}
void BM_Sha1Portable(benchmark::State& state) {
    Sha1Blocks(state, NSha1BlocksPortable);
}

void BM_OpenSslMd5(benchmark::State& state) {
    OpenSsl(state, EVP_md5());
}
void BM_OpenSslSha1(benchmark::State& state) {
    OpenSsl(state, EVP_sha1());
}
void BM_OpenSslRipemd160(benchmark::State& state) {
    const EVP_MD* md = EVP_ripemd160();
    if (!md) {
        state.SkipWithError("this OpenSSL offers no RIPEMD-160");
        return;
    }
    OpenSsl(state, md);
}

BENCHMARK_TEMPLATE(BM_Ours, NMd5Stream);
BENCHMARK(BM_OpenSslMd5);
BENCHMARK_TEMPLATE(BM_Ours, NRipemd160Stream);
BENCHMARK(BM_OpenSslRipemd160);
BENCHMARK_TEMPLATE(BM_Ours, NSha1Hash);
BENCHMARK(BM_Sha1WithoutSha);
BENCHMARK(BM_Sha1Portable);
BENCHMARK(BM_OpenSslSha1);

} // namespace

BENCHMARK_MAIN();
