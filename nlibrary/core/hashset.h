// NSortedHashSet: 32 buckets of entries keyed by a text, each bucket kept
// sorted by NString::CompareNoCase and searched by bisection.
//
// The bucket is NString::Hash of the key AND 31; the hash XORs each character
// times its position, so ASCII keys that differ only in case share a bucket
// and lookups of ASCII keys ignore case. Insert does not check for an equal
// key: a second one goes before the first. Not synchronised: its owner locks.
//
// Entry kinds: NString alone, NStringPair (key = name), NHashEntry (owns its
// object, deleted through NObject's virtual destructor), NCodecEntry (does not).
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/object.h"
#include "nlibrary/core/sort.h"

// {key, owned object}: removing the entry deletes the object.
struct NHashEntry {
    NString key;
    NObject* object;
};
// Releases an NHashEntry: the key, then the object through its virtual destructor.
struct NHashEntryRelease {
    static void Release(NHashEntry& entry) noexcept {
        entry.key.~NString();
        delete entry.object;
        entry.object = nullptr;
    }
};

// {key, pointer not owned}.
template <typename V> struct NCodecEntry {
    NString key;
    V* value;
};

inline const NString& NKeyOf(const NString& entry) {
    return entry;
}
inline const NString& NKeyOf(const NStringPair& entry) {
    return entry.name;
}
inline const NString& NKeyOf(const NHashEntry& entry) {
    return entry.key;
}
template <typename V> const NString& NKeyOf(const NCodecEntry<V>& entry) {
    return entry.key;
}

template <typename E, typename Policy = NDefaultRelease<E>> class NSortedHashSet {
public:
    using Bucket = NArray<E, Policy>;
    static constexpr int kBuckets = 32;

    NSortedHashSet() = default;
    NSortedHashSet(const NSortedHashSet&) = delete;
    NSortedHashSet& operator=(const NSortedHashSet&) = delete;
    ~NSortedHashSet() { Clear(); }

    static int32_t BucketOf(const NString& key) noexcept {
        return static_cast<int32_t>(key.Hash() & 31);
    }

    // Index within the key's bucket of an entry with an equal key, or -1.
    int32_t Find(const NString& key) const {
        const Bucket& bucket = buckets[BucketOf(key)];
        return BinarySearch(0, bucket.Count() - 1, bucket, key, [](const E& e, const NString& k) {
            return NString::CompareNoCase(NKeyOf(e), k);
        });
    }
    // The entry with an equal key, or null.
    E* Lookup(const NString& key) {
        int32_t i = Find(key);
        return i < 0 ? nullptr : &buckets[BucketOf(key)][i];
    }

    // Sorted insertion into the key's bucket, before the first key not less than it.
    void Insert(const E& entry) {
        Bucket& bucket = buckets[BucketOf(NKeyOf(entry))];
        int32_t i = 0;
        while (i < bucket.Count() && NString::CompareNoCase(NKeyOf(bucket[i]), NKeyOf(entry)) < 0)
            ++i;
        bucket.InsertAt(i, entry);
        ++count;
    }

    // Removes (and releases) the entry with an equal key; false when there is none.
    bool Remove(const NString& key) {
        int32_t i = Find(key);
        if (i < 0)
            return false;
        buckets[BucketOf(key)].RemoveAt(i);
        --count;
        return true;
    }

    void Clear() noexcept {
        count = 0;
        for (Bucket& bucket : buckets)
            bucket.Clear(false, true);
        if (mode == 2 && object)
            delete object;
        object = nullptr;
        mode = 0;
    }

    Bucket buckets[kBuckets];
    int32_t count = 0;
    int32_t mode = 0;          // 2: the set owns `object`
    NObject* object = nullptr; // an associated object
};
