// Digests against OpenSSL's on the same data: NMd5Stream against MD5 and
// NSha1Hash against SHA-1 through OpenSSL's EVP digest calls, 1 MiB per pass.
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

void BM_OpenSslMd5(benchmark::State& state) {
    OpenSsl(state, EVP_md5());
}
void BM_OpenSslSha1(benchmark::State& state) {
    OpenSsl(state, EVP_sha1());
}

BENCHMARK_TEMPLATE(BM_Ours, NMd5Stream);
BENCHMARK(BM_OpenSslMd5);
BENCHMARK_TEMPLATE(BM_Ours, NSha1Hash);
BENCHMARK(BM_OpenSslSha1);

} // namespace

BENCHMARK_MAIN();
