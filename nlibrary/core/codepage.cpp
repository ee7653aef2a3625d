/*
 * Translates between single-byte codes and UTF-16 characters. Decoding indexes a constant table,
 * while encoding searches 32 sorted buckets that BuildReverseMap must have filled first. Clearing
 * the buckets lets the next build fill them again. The records object owns its pages and keeps the
 * alive flag in step with its own lifetime.
 */
#include "nlibrary/core/codepage.h"

#include "nlibrary/core/sort.h"

const NCodePageDefinition NCodePageDefinitions[kCodePageCount] = {
// clang-format off
#include "nlibrary/core/codepage_tables.inc"
    // clang-format on
};

namespace {
int CompareCode(const NCodePageEntry& a, const NCodePageEntry& b) {
    return static_cast<int>(a.character) - static_cast<int>(b.character);
}
} // namespace

void NCodePage::BuildReverseMap() {
    if (m_built.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(m_buildLock);
    // A thread that waited for the lock finds the count at 128 and leaves the buckets alone, so no
    // byte is inserted twice.
    if (m_reverseCount < 1) {
        for (int b = 0x80; b <= 0xFF; ++b) {
            NCodePageEntry entry{m_definition.high[b - 0x80], static_cast<uint8_t>(b)};
            InsertSorted(m_reverse[entry.character & 31], entry, CompareCode);
            ++m_reverseCount;
        }
    }
    m_built.store(true, std::memory_order_release);
}

int NCodePage::Encode(char16_t c) const {
    if (c < 0x80)
        return c;
    // The same mask as in the build: U+20AC is looked up in bucket 12.
    const NArray<NCodePageEntry>& bucket = m_reverse[c & 31];
    int32_t i =
        BinarySearch(0, bucket.Count() - 1, bucket, c, [](const NCodePageEntry& e, char16_t key) {
            return static_cast<int>(e.character) - static_cast<int>(key);
        });
    return i < 0 ? -1 : bucket[i].byte;
}

void NCodePage::ClearReverseMap() {
    std::lock_guard<std::mutex> guard(m_buildLock);
    m_built.store(false, std::memory_order_release);
    m_reverseCount = 0;
    for (auto& bucket : m_reverse)
        bucket.Clear(false, true);
}

bool NCodePagesAlive = false;

NCodePageRecords::NCodePageRecords() {
    NCodePagesAlive = true;
    for (int i = 0; i < kCodePageCount; ++i)
        pages[i] = new NCodePage(NCodePageDefinitions[i]);
}

NCodePageRecords::~NCodePageRecords() {
    NCodePagesAlive = false;
    for (NCodePage*& page : pages) {
        delete page;
        page = nullptr;
    }
}
