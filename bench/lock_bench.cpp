// Locks: uncontended acquire and release of each lock kind beside its std
// peer, 8 threads each on a lock of its own beside std::mutex, and the
// read-write lock uncontended and under 8 threads beside std::shared_mutex.
#include "nlibrary/core/lock.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

void BM_StdMutex(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdMutex);

void BM_StdRecursiveMutex(benchmark::State& state) {
    std::recursive_mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdRecursiveMutex);

void BM_NCriticalSection(benchmark::State& state) {
    NCriticalSection section;
    for (auto _ : state) {
        section.Acquire(-1);
        section.Release();
    }
}
BENCHMARK(BM_NCriticalSection);

void BM_NMutex(benchmark::State& state) {
    NMutex mutex;
    for (auto _ : state) {
        mutex.Acquire(-1);
        mutex.Release();
    }
}
BENCHMARK(BM_NMutex);

void BM_NSemaphore(benchmark::State& state) {
    NSemaphore semaphore(1, 1);
    for (auto _ : state) {
        semaphore.Acquire(-1);
        semaphore.Release();
    }
}
BENCHMARK(BM_NSemaphore);

void BM_NEvent(benchmark::State& state) {
    NEvent event(true);
    for (auto _ : state) {
        event.Set();
        event.Wait(-1);
    }
}
BENCHMARK(BM_NEvent);

void BM_NReadWriteLock_Read(benchmark::State& state) {
    NReadWriteLock lock;
    for (auto _ : state) {
        lock.ReadLock(-1);
        lock.ReleaseRead();
    }
}
BENCHMARK(BM_NReadWriteLock_Read);

void BM_StdSharedMutex_Read(benchmark::State& state) {
    std::shared_mutex mutex;
    for (auto _ : state) {
        mutex.lock_shared();
        mutex.unlock_shared();
    }
}
BENCHMARK(BM_StdSharedMutex_Read);

void BM_StdSharedMutex_Write(benchmark::State& state) {
    std::shared_mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdSharedMutex_Write);

void BM_NReadWriteLock_Write(benchmark::State& state) {
    NReadWriteLock lock;
    for (auto _ : state) {
        lock.WriteLock(-1);
        lock.ReleaseWrite();
    }
}
BENCHMARK(BM_NReadWriteLock_Write);

// Eight threads, each on a lock of its own: unrelated locks must not slow
// each other. Each lock sits on a cache line of its own.
template <typename Lock> struct alignas(64) Padded { Lock lock; };
Padded<NMutex> g_nMutexes[8];
Padded<NCriticalSection> g_nSections[8];
Padded<std::mutex> g_stdMutexes[8];

void BM_NMutex_SeparateLocks(benchmark::State& state) {
    NMutex& mutex = g_nMutexes[state.thread_index()].lock;
    for (auto _ : state) {
        mutex.Acquire(-1);
        mutex.Release();
    }
}
BENCHMARK(BM_NMutex_SeparateLocks)->Threads(8)->UseRealTime();

void BM_NCriticalSection_SeparateLocks(benchmark::State& state) {
    NCriticalSection& section = g_nSections[state.thread_index()].lock;
    for (auto _ : state) {
        section.Acquire(-1);
        section.Release();
    }
}
BENCHMARK(BM_NCriticalSection_SeparateLocks)->Threads(8)->UseRealTime();

void BM_StdMutex_SeparateLocks(benchmark::State& state) {
    std::mutex& mutex = g_stdMutexes[state.thread_index()].lock;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdMutex_SeparateLocks)->Threads(8)->UseRealTime();

// Eight threads, one write in every sixteen operations; a little work inside.
NReadWriteLock g_rwLock;
std::shared_mutex g_sharedMutex;
int64_t g_shared = 0;

void BM_NReadWriteLock_Contended(benchmark::State& state) {
    int64_t seen = 0;
    int i = 0;
    for (auto _ : state) {
        if ((++i & 15) == 0) {
            g_rwLock.WriteLock(-1);
            ++g_shared;
            g_rwLock.ReleaseWrite();
        } else {
            g_rwLock.ReadLock(-1);
            seen += g_shared;
            g_rwLock.ReleaseRead();
        }
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_NReadWriteLock_Contended)->Threads(8)->UseRealTime();

void BM_StdSharedMutex_Contended(benchmark::State& state) {
    int64_t seen = 0;
    int i = 0;
    for (auto _ : state) {
        if ((++i & 15) == 0) {
            std::unique_lock<std::shared_mutex> lock(g_sharedMutex);
            ++g_shared;
        } else {
            std::shared_lock<std::shared_mutex> lock(g_sharedMutex);
            seen += g_shared;
        }
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_StdSharedMutex_Contended)->Threads(8)->UseRealTime();

} // namespace

// glibc takes its locks without the bus lock while a process has a single
// thread, a shortcut that no lock of a program with threads gets; one thread
// started and ended first makes every peer take its ordinary path.
int main(int argc, char** argv) {
    std::thread([] {}).join();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
