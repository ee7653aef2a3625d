/*
 * Finds a name's index through a table with one slot per name, in which names that share a bucket
 * are linked into one chain. Build tries prefix lengths and then places the names; Lookup hashes
 * the text the same way and walks the chain.
 */
#include "nlibrary/core/enumtable.h"

#include <algorithm>

NString NEnumTable::Name(uint32_t index) const noexcept {
    const char* name = m_names[index];
    return NString::Literal(name ? name : "");
}

// With a prefix of 2, "Low" gives 1 XOR 5 x 108 = 541, then 541 XOR 6 x 111 = 135, which is bucket
// 2 of 7.
uint32_t NEnumTable::Hash(const NString& text) const noexcept {
    uint32_t h = 1;
    int32_t n = std::min(m_prefix, text.Length());
    for (int32_t i = 0; i < n; ++i) {
        char16_t c = text.CharAt(i);
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + (u'a' - u'A'));
        int32_t b = static_cast<signed char>(c & 0xFF);
        h ^= static_cast<uint32_t>((i + 5) * b);
    }
    return h;
}

void NEnumTable::Build() {
    const uint32_t n = m_count;
    m_slot.assign(n, 0);
    // The value n ends a chain, as no slot has that number.
    m_next.assign(n, n);
    m_built = true;
    if (n == 0)
        return;
    int32_t longest = 0;
    for (uint32_t k = 0; k < n; ++k)
        longest = std::max(longest, Name(k).Length());

    std::vector<uint32_t> bucket(n), counts(n);
    auto computeBuckets = [&](int32_t prefix) {
        m_prefix = prefix;
        std::fill(counts.begin(), counts.end(), 0);
        for (uint32_t k = 0; k < n; ++k) {
            bucket[k] = Hash(Name(k)) % n;
            ++counts[bucket[k]];
        }
    };

    int64_t best = 2147483647;
    int32_t chosen = 1;
    bool stopped = false;
    for (int32_t prefix = 1; prefix <= longest; ++prefix) {
        computeBuckets(prefix);
        int64_t largest = 0, collisions = 0;
        for (uint32_t b = 0; b < n; ++b) {
            largest = std::max<int64_t>(largest, counts[b]);
            collisions += counts[b] > 0 ? counts[b] - 1 : 0;
        }
        int64_t cost = largest * collisions;
        // A longer prefix has to earn its length: after prefix 1 with cost 6, best is 0 + 6, so
        // prefix 2 needs a cost below 4.
        if (prefix + cost < best) {
            best = prefix / 4 + cost;
            chosen = prefix;
            if (largest < 3) {
                stopped = true;
                break;
            }
        }
    }
    // The loop's last buckets may belong to a longer prefix than the chosen one; after an early
    // stop they already fit.
    if (!stopped)
        computeBuckets(chosen);

    std::vector<bool> used(n, false), placed(n, false);
    // The first name of each bucket takes the bucket's own slot before the others fill the gaps,
    // so a lookup can start there.
    for (uint32_t k = 0; k < n; ++k) {
        if (!used[bucket[k]]) {
            m_slot[bucket[k]] = k;
            used[bucket[k]] = true;
            placed[k] = true;
        }
    }
    uint32_t free = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (placed[k])
            continue;
        while (free < n && used[free])
            ++free;
        if (free >= n)
            break; // cannot happen: every name needs one slot
        m_slot[free] = k;
        used[free] = true;
        // Linked in right behind the head: names 1, 4 and 6 of one bucket are visited as 1, 6, 4.
        m_next[free] = m_next[bucket[k]];
        m_next[bucket[k]] = free;
    }
}

int32_t NEnumTable::Lookup(const NString& text) {
    if (text.IsEmpty())
        return 0;
    if (!m_built)
        Build();
    if (m_count == 0)
        return 0;
    uint32_t s = Hash(text) % m_count;
    while (s != m_count) {
        uint32_t index = m_slot[s];
        if (NString::CompareNoCase(Name(index), text) == 0)
            return static_cast<int32_t>(index);
        s = m_next[s];
    }
    return 0;
}
