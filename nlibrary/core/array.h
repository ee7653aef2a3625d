// NArray: the library's growable array, and the release policies of its elements.
//
// Elements lie contiguously in a block from realloc and are moved bytewise,
// so every element type must tolerate a bytewise move (texts and pointers do).
// A count above 2 is rounded up to the next power of two before the block
// grows (Reserve alone sizes it exactly); only Shrink, Truncate,
// RemoveAt(shrink), RemoveByKey and Clear(free block) return memory. A block
// may also come from a slab arena (ReserveIn); it is moved to the heap the
// first time it has to change size. The
// policy says what removing or clearing does to an element: NKeep (nothing),
// NDestroy (runs the destructor: texts, inline pairs), NOwn (deletes an owned
// object pointer), NOwnBlock (frees an owned heap block). An array is used by
// one thread at a time.
//
//   NArray<NString> names;               // texts: released on removal
//   NArray<NXmlItem*, NOwn> children;    // owns and deletes its items
#pragma once

#include "nlibrary/core/exception.h"
#include "nlibrary/core/slab.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Releases nothing.
struct NKeep {
    template <typename T> static void Release(T&) noexcept {}
};
// Destroys the element in place (texts, inline records of texts).
struct NDestroy {
    template <typename T> static void Release(T& element) noexcept { element.~T(); }
};
// Deletes an owned object pointer and sets the slot to null.
struct NOwn {
    template <typename T> static void Release(T*& element) noexcept {
        delete element;
        element = nullptr;
    }
};
// Frees an owned plain heap block and sets the slot to null.
struct NOwnBlock {
    template <typename T> static void Release(T*& element) noexcept {
        std::free(element);
        element = nullptr;
    }
};

template <typename T>
using NDefaultRelease = std::conditional_t<std::is_trivially_destructible_v<T>, NKeep, NDestroy>;

// The count rounded as the array sizes its block: 2 or less unchanged, else
// the next power of two at or above it.
inline int32_t NArrayRound(int32_t count) {
    if (count <= 2)
        return count;
    int64_t n = 4;
    while (n < count)
        n <<= 1;
    if (n > 0x40000000)
        NThrowOutOfMemory();
    return static_cast<int32_t>(n);
}

template <typename T, typename Policy = NDefaultRelease<T>> class NArray {
    static constexpr bool kOwnsPointers =
        std::is_same_v<Policy, NOwn> || std::is_same_v<Policy, NOwnBlock>;

public:
    NArray() noexcept = default;
    ~NArray() { Clear(false, true); }

    // Deep copy: every element is copied; owned pointers are cloned with `new T(*p)`.
    NArray(const NArray& other) { CopyFrom(other); }
    NArray& operator=(const NArray& other) {
        if (this != &other) {
            Clear(false, true);
            CopyFrom(other);
        }
        return *this;
    }
    NArray(NArray&& other) noexcept
        : m_data(other.m_data), m_capacity(other.m_capacity), m_count(other.m_count) {
        other.m_capacity = other.m_count = 0;
        other.m_data = nullptr;
    }
    NArray& operator=(NArray&& other) noexcept {
        if (this != &other) {
            Clear(false, true);
            std::swap(m_capacity, other.m_capacity);
            std::swap(m_data, other.m_data);
            std::swap(m_count, other.m_count);
        }
        return *this;
    }

    int32_t Count() const noexcept { return m_count; }
    int32_t Capacity() const noexcept { return CapacityOf(m_capacity); }
    bool IsEmpty() const noexcept { return m_count == 0; }
    T* Data() noexcept { return m_data; }
    const T* Data() const noexcept { return m_data; }
    T& operator[](int32_t i) noexcept { return m_data[i]; }
    const T& operator[](int32_t i) const noexcept { return m_data[i]; }
    T* begin() noexcept { return m_data; }
    T* end() noexcept { return m_data + m_count; }
    const T* begin() const noexcept { return m_data; }
    const T* end() const noexcept { return m_data + m_count; }

    // Checked access: "Index out of range." (code 0) outside 0..Count()-1.
    T& At(int32_t i) {
        CheckIndex(i);
        return m_data[i];
    }

    void Append(const T& element) { new (AppendNew()) T(element); }
    void Append(T&& element) { new (AppendNew()) T(std::move(element)); }
    // Adds an uninitialised slot at the end and returns it.
    T* AppendNew() {
        Grow(1);
        return &m_data[m_count++];
    }
    void AppendCopies(const NArray& other) {
        if (other.m_count == 0)
            return;
        NArray copy(other); // other may be this array
        Grow(copy.m_count);
        std::memcpy(static_cast<void*>(m_data + m_count), copy.m_data,
                    sizeof(T) * static_cast<size_t>(copy.m_count));
        m_count += copy.m_count;
        copy.m_count = 0; // the elements moved bytewise into this array
    }
    // Inserts at the index clamped into 0..Count() and returns the index used.
    int32_t InsertAt(int32_t index, const T& element) {
        T copy(element); // element may live in this array
        T* slot = InsertNewAt(index);
        new (slot) T(std::move(copy));
        return static_cast<int32_t>(slot - m_data);
    }
    T* InsertNewAt(int32_t index) {
        if (index > m_count)
            index = m_count;
        if (index < 0)
            index = 0;
        Grow(1);
        std::memmove(static_cast<void*>(m_data + index + 1), m_data + index,
                     sizeof(T) * static_cast<size_t>(m_count - index));
        ++m_count;
        return &m_data[index];
    }

    // Removes one element; keepElement leaves an owned element alive (the caller took it).
    void RemoveAt(int32_t index, bool keepElement = false, bool shrink = false) {
        CheckIndex(index);
        if (!keepElement)
            Policy::Release(m_data[index]);
        --m_count;
        std::memmove(static_cast<void*>(m_data + index), m_data + index + 1,
                     sizeof(T) * static_cast<size_t>(m_count - index));
        if (shrink)
            Shrink();
    }

    // Owned heap blocks that start with a 32-bit key: frees and removes the first
    // whose key matches; 0 when one was removed, 1 when none matched.
    int RemoveByKey(int32_t key) {
        for (int32_t i = 0; i < m_count; ++i) {
            int32_t first;
            std::memcpy(&first, m_data[i], sizeof first);
            if (first == key) {
                RemoveAt(i, false, false);
                Shrink();
                return 0;
            }
        }
        return 1;
    }

    void Clear(bool keepElements = false, bool freeBlock = true) noexcept {
        if (!m_data) {
            m_count = 0;
            return;
        }
        for (int32_t i = 0; i < m_count; ++i) {
            if (!keepElements)
                Policy::Release(m_data[i]);
            if constexpr (kOwnsPointers)
                m_data[i] = nullptr;
        }
        if (freeBlock) {
            FreeBlock(m_data, m_capacity);
            m_data = nullptr;
            m_capacity = 0;
        }
        m_count = 0;
    }
    void DeleteAll() noexcept { Clear(false, true); }

    void Shrink() { Resize(NArrayRound(m_count)); }

    // Room for n elements in all, in a block of exactly that size when it has
    // to grow (for a count known in advance); a larger block stays.
    void Reserve(int32_t n) {
        if (n > 0x40000000)
            NThrowOutOfMemory();
        if (n > Capacity())
            Resize(n);
    }
    // Reserve for an array without a block, the block placed in the arena's
    // slabs when it is small enough (see slab.h for what that costs).
    void ReserveIn(int32_t n, NSlabArena& arena) {
        static_assert(alignof(T) <= 8, "slab pieces are aligned to 8 bytes");
        if (m_data || n <= 0 || n > 0x40000000) {
            Reserve(n);
            return;
        }
        void* piece = arena.TryAllocate(sizeof(T) * static_cast<size_t>(n));
        if (!piece) {
            Reserve(n);
            return;
        }
        m_data = static_cast<T*>(piece);
        m_capacity = static_cast<int32_t>(static_cast<uint32_t>(n) | kInSlab);
    }

    // Cuts to n elements without releasing them; n above Count() changes nothing.
    void Truncate(int32_t n) {
        if (n > m_count)
            return;
        m_count = n < 0 ? 0 : n;
        Shrink();
    }

    // Moves every element to the end of dest; ownership moves with them.
    void MoveTo(NArray& dest) {
        if (&dest == this)
            return;
        if (dest.m_count > 0) {
            int32_t total = dest.m_count + m_count;
            if (total != dest.Capacity())
                dest.Resize(total);
            for (int32_t i = 0; i < m_count; ++i) {
                dest.Grow(1);
                std::memcpy(static_cast<void*>(dest.m_data + dest.m_count), m_data + i, sizeof(T));
                ++dest.m_count;
            }
            FreeBlock(m_data, m_capacity);
        } else {
            FreeBlock(dest.m_data, dest.m_capacity);
            dest.m_capacity = m_capacity;
            dest.m_data = m_data;
            dest.m_count = m_count;
        }
        m_capacity = m_count = 0;
        m_data = nullptr;
    }

    // Swaps two elements bytewise.
    void Swap(int32_t i, int32_t j) noexcept {
        if (i == j)
            return;
        alignas(T) unsigned char t[sizeof(T)];
        std::memcpy(t, static_cast<void*>(m_data + i), sizeof(T));
        std::memcpy(static_cast<void*>(m_data + i), m_data + j, sizeof(T));
        std::memcpy(static_cast<void*>(m_data + j), t, sizeof(T));
    }

private:
    // In m_capacity: the block lies in a slab (capacities stay below 2^31).
    static constexpr uint32_t kInSlab = 0x80000000u;
    static int32_t CapacityOf(int32_t bits) noexcept {
        return static_cast<int32_t>(static_cast<uint32_t>(bits) & ~kInSlab);
    }
    static void FreeBlock(T* block, int32_t capacityBits) noexcept {
        if (static_cast<uint32_t>(capacityBits) & kInSlab)
            NSlabArena::Free(block);
        else
            std::free(block);
    }
    void CheckIndex(int32_t index) const {
        if (index < 0 || index >= m_count)
            throw NException(NString(), "Index out of range."_ns, 0);
    }
    void Grow(int32_t added) {
        int64_t wanted = static_cast<int64_t>(m_count) + added;
        if (wanted > 0x40000000)
            NThrowOutOfMemory();
        if (wanted > Capacity())
            Resize(NArrayRound(static_cast<int32_t>(wanted)));
    }
    void Resize(int32_t capacity) {
        if (capacity == Capacity())
            return;
        if (capacity == 0) {
            FreeBlock(m_data, m_capacity);
            m_data = nullptr;
            m_capacity = 0;
            return;
        }
        if (static_cast<uint32_t>(m_capacity) & kInSlab) {
            // Its neighbours in the slab leave no room: copied out to the heap.
            void* block = std::malloc(sizeof(T) * static_cast<size_t>(capacity));
            if (!block)
                NThrowOutOfMemory();
            const int32_t kept = m_count < capacity ? m_count : capacity;
            std::memcpy(block, static_cast<void*>(m_data), sizeof(T) * static_cast<size_t>(kept));
            NSlabArena::Free(m_data);
            m_data = static_cast<T*>(block);
            m_capacity = capacity;
            return;
        }
        void* block =
            std::realloc(static_cast<void*>(m_data), sizeof(T) * static_cast<size_t>(capacity));
        if (!block)
            NThrowOutOfMemory();
        m_data = static_cast<T*>(block);
        m_capacity = capacity;
    }
    void CopyFrom(const NArray& other) {
        if (other.m_count == 0)
            return;
        Resize(NArrayRound(other.m_count));
        for (int32_t i = 0; i < other.m_count; ++i) {
            if constexpr (std::is_same_v<Policy, NOwn>) {
                using E = std::remove_pointer_t<T>;
                m_data[i] = other.m_data[i] ? new E(*other.m_data[i]) : nullptr;
            } else {
                static_assert(!std::is_same_v<Policy, NOwnBlock>, "owned blocks cannot be copied");
                new (&m_data[i]) T(other.m_data[i]);
            }
            m_count = i + 1;
        }
    }

    T* m_data = nullptr; // first, so that the two counts share one word
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};

// A record of two texts: attributes, headers, include parameters, maps.
struct NStringPair {
    NString name;
    NString value;
};

using NStringArray = NArray<NString>;
