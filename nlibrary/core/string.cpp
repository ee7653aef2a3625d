/*
 * Implements a text that shares its characters between copies until one of them changes. The
 * characters are either 8-bit, in a constant that is not owned or in a counted block, or 16-bit in
 * a counted block; IsLiteral is true for both 8-bit forms, so it does not mean that no block is
 * held. Methods that change characters first go through Reserve, which leaves the text with a
 * 16-bit block of its own, and then write through m_wide, the length and the closing U+0000.
 * Copying and destroying only move the block's reference count, and whoever drops the last
 * reference frees it. A process-wide limit bounds the size of new blocks.
 */
#include "nlibrary/core/string.h"

#include "nlibrary/core/accentfold.h"
#include "nlibrary/core/asciichars.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/slab.h"
#include "nlibrary/core/utf8.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

// A slab block is a piece of a larger area and must go back to the arena; the others came from
// malloc. Mixing the two up would corrupt the heap.
void NString::Block::Free() noexcept {
    if (InSlab())
        NSlabArena::Free(this);
    else
        std::free(this);
}

// The sizes computed below count 8 bytes for the block header, of which the reference count may
// take only 4.
static_assert(sizeof(std::atomic<int32_t>) == 4);

namespace {

// The largest block a text may take, header included; a power of two.
std::atomic<int32_t> g_blockLimit{1 << 30};

// The next power of two at or above 8 + 2 x n bytes, n counting the U+0000. Computed
// in 64 bits, so that no count near the 32-bit limit can wrap into a small block.
int32_t BlockSize(int64_t n) {
    if (n < 1)
        n = 1;
    // Five characters and their U+0000 need 8 + 2 * 6 = 20 bytes and get a block of 32, which
    // leaves room for later appends.
    const int64_t need = 8 + 2 * n;
    // The limit is itself a power of two, so a need within it also rounds up to a size within it.
    if (need > g_blockLimit.load(std::memory_order_relaxed))
        NThrowOutOfMemory();
    // The smallest block, 16 bytes, holds three characters and the U+0000.
    return static_cast<int32_t>(std::bit_ceil(static_cast<uint64_t>(need < 16 ? 16 : need)));
}

// The block comes back with one reference, which belongs to the caller, and with its characters
// unset: the caller must fill them and write the closing U+0000.
template <typename Block> Block* NewBlock(int32_t size) {
    void* memory = std::malloc(static_cast<size_t>(size));
    if (!memory)
        NThrowOutOfMemory();
    auto* block = static_cast<Block*>(memory);
    // The size alone, without kInSlab, marks the block as one for std::free.
    block->bits = static_cast<uint32_t>(size);
    // malloc gives raw memory, so the atomic has to be constructed before its first use.
    new (&block->references) std::atomic<int32_t>(1);
    return block;
}

// Lengths of texts to be copied; a text too long for a block throws "Out of memory.".
int32_t Measure(const char* text) {
    const size_t n = std::strlen(text);
    // Checked before the cast, so the length and the length plus one both fit in 32 bits.
    if (n >= (1u << 30))
        NThrowOutOfMemory();
    return static_cast<int32_t>(n);
}
int32_t Measure(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    if (n >= (1u << 30))
        NThrowOutOfMemory();
    return static_cast<int32_t>(n);
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

} // namespace

void NString::AddRef() const noexcept {
    // Relaxed order is enough, because the text already holds a reference and the block cannot
    // vanish meanwhile.
    if (HasBlock())
        GetBlock()->references.fetch_add(1, std::memory_order_relaxed);
}

// Gives back n references in one step; the caller must really hold that many. The acquire side
// makes what other holders did to the block visible before it is freed.
void NString::ReleaseBlock(Block* block, int32_t n) noexcept {
    // A count of n is these references alone: no other thread can add one
    // without holding one, so the block is freed without a locked decrement.
    if (block->references.load(std::memory_order_acquire) == n ||
        block->references.fetch_sub(n, std::memory_order_acq_rel) == n)
        block->Free();
}

// The first of three methods that copy a text many times with few atomic operations. Take 10
// references at once, make 7 copies with CopyTaken, then hand the unused 3 to ReturnReferences.
void NString::TakeReferences(int32_t n) const noexcept {
    if (HasBlock())
        GetBlock()->references.fetch_add(n, std::memory_order_relaxed);
}

// Does not touch the count: each copy uses up one reference taken before. Without it, the copy's
// destructor would drop a reference that belongs to someone else.
NString NString::CopyTaken() const noexcept {
    NString copy;
    copy.m_literal = m_literal;
    copy.m_length = m_length;
    copy.m_flags = m_flags;
    return copy;
}

void NString::ReturnReferences(int32_t n) const noexcept {
    if (HasBlock() && n > 0)
        ReleaseBlock(GetBlock(), n); // frees only if the caller held none of its own
}

// References gathered in the slots are given back only when a slot is reused or here, so their
// blocks live at least until then.
NString::ReleaseBatch::~ReleaseBatch() {
    for (int slot = 0; slot < kSlots; ++slot)
        LetGo(slot);
}

// Empties the text and keeps its reference for later. Many texts that share one block then cost a
// single decrement instead of one each.
void NString::ReleaseBatch::Add(NString& text) noexcept {
    if (!text.HasBlock()) {
        text.Clear();
        return;
    }
    Block* block = text.GetBlock();
    // The reference now belongs to the batch, so the text becomes an empty constant and its
    // destructor releases nothing.
    text.m_literal = "";
    text.m_length = 0;
    text.m_flags = kLiteralFlag;
    // A count of 1 is the text's own (one held here would make it 2 or more).
    if (block->references.load(std::memory_order_acquire) == 1) {
        // Nobody else can reach the block, so it is freed at once and takes no slot.
        block->Free();
        return;
    }
    // The top 4 bits of the multiplied address select a slot from 0 to 15, so kSlots must be at
    // least 16.
    const auto slot =
        static_cast<int>(((reinterpret_cast<uintptr_t>(block) >> 3) * 0x9E3779B97F4A7C15ull) >> 60);
    // Another block may sit in this slot. Its references are settled first, because one slot
    // counts for one block only.
    if (m_blocks[slot] != block) {
        LetGo(slot);
        m_blocks[slot] = block;
    }
    ++m_counts[slot];
}

void NString::ReleaseBatch::LetGo(int slot) noexcept {
    if (!m_blocks[slot])
        return;
    ReleaseBlock(m_blocks[slot], m_counts[slot]);
    // Cleared so that a later call for this slot, such as the destructor's, does not give the same
    // references back again.
    m_blocks[slot] = nullptr;
    m_counts[slot] = 0;
}

// Leaves the members pointing at a block that may be gone. Callers must overwrite them at once,
// unless the text is being destroyed.
void NString::Release() noexcept {
    if (HasBlock())
        ReleaseBlock(GetBlock());
}

// Overwrites the members without releasing anything, so it may be used only on a text that holds
// no block, such as one just constructed.
void NString::InitFromWide(const char16_t* text, int32_t length) {
    Block* block = NewBlock<Block>(BlockSize(static_cast<int64_t>(length) + 1));
    if (length > 0)
        std::memcpy(block->Chars(), text, static_cast<size_t>(length) * 2);
    block->Chars()[length] = 0;
    m_wide = block->Chars();
    m_length = length;
    m_flags = 0;
}

// Delegating first makes the text a valid empty one, which is what a null pointer leaves.
NString::NString(const char* text) : NString() {
    if (text)
        Assign(text);
}

NString::NString(const char16_t* text) : NString() {
    if (text)
        InitFromWide(text, Measure(text));
}

// Shares the block rather than copying it; the characters are duplicated only when one of the
// texts is changed.
NString::NString(const NString& other) noexcept
    : m_literal(other.m_literal), m_length(other.m_length), m_flags(other.m_flags) {
    AddRef();
}

NString::NString(NString&& other) noexcept
    : m_literal(other.m_literal), m_length(other.m_length), m_flags(other.m_flags) {
    // The reference moves over with the pointer, so the count stays as it is and the source must
    // forget the block.
    other.m_literal = "";
    other.m_length = 0;
    other.m_flags = kLiteralFlag;
}

NString::~NString() {
    Release();
}

NString& NString::operator=(const NString& other) noexcept {
    if (this != &other) {
        // The new reference is taken before the old one is dropped, so a block that both texts
        // share cannot reach zero in between.
        other.AddRef();
        Release();
        m_literal = other.m_literal;
        m_length = other.m_length;
        m_flags = other.m_flags;
    }
    return *this;
}

NString& NString::operator=(NString&& other) noexcept {
    // Without this test, moving a text onto itself would release its block and leave it empty.
    if (this != &other) {
        Release();
        m_literal = other.m_literal;
        m_length = other.m_length;
        m_flags = other.m_flags;
        other.m_literal = "";
        other.m_length = 0;
        other.m_flags = kLiteralFlag;
    }
    return *this;
}

// Keeps only the pointer, so the characters must outlive the text and the copies that still refer
// to them.
NString NString::Literal(const char* text) noexcept {
    NString s;
    if (text) {
        s.m_literal = text;
        // A literal is not copied, so no block limit applies; only the length's own.
        s.m_length = static_cast<int32_t>(std::min<size_t>(std::strlen(text), 2147483647));
    }
    return s;
}

NString NString::FromChar(char16_t ch) {
    NString s;
    // U+0000 ends a text, so it gives an empty one rather than a text of length 1.
    if (ch)
        s.AppendChars(&ch, 1);
    return s;
}

// Builds a text that takes as little memory as it can, choosing 8-bit storage when all characters
// are ASCII. "Hello" takes 8 + 6 = 14 bytes instead of 20. No room is left over, so the first
// append has to move to a larger block.
NString NString::FromCharsExact(const char16_t* text, int32_t n, NSlabArena* arena) {
    NString s;
    if (n <= 0 || !text)
        return s;
    const bool bytes = NAsciiChars::AllAscii(text, n);
    const int64_t size =
        bytes ? 8 + (static_cast<int64_t>(n) + 1) : 8 + 2 * (static_cast<int64_t>(n) + 1);
    // Compared in 64 bits, before the size is narrowed for the allocation.
    if (size > g_blockLimit.load(std::memory_order_relaxed))
        NThrowOutOfMemory();
    Block* block = nullptr;
    if (arena) {
        // The arena may decline by returning null; the text then gets an ordinary block below.
        if (void* piece = arena->TryAllocate(static_cast<size_t>(size))) {
            block = static_cast<Block*>(piece);
            // The mark lets Block::Free send the piece back to its arena.
            block->bits = static_cast<uint32_t>(size) | Block::kInSlab;
            new (&block->references) std::atomic<int32_t>(1);
        }
    }
    if (!block)
        block = NewBlock<Block>(static_cast<int32_t>(size));
    s.m_length = n;
    if (bytes) {
        char* out = block->Bytes();
        NAsciiChars::Narrow(out, text, n);
        out[n] = 0;
        s.m_literal = out;
        // Both flags together mean 8-bit characters that are read like a constant's but live in a
        // counted block.
        s.m_flags = kLiteralFlag | kByteBlockFlag;
    } else {
        std::memcpy(block->Chars(), text, static_cast<size_t>(n) * 2);
        block->Chars()[n] = 0;
        s.m_wide = block->Chars();
        s.m_flags = 0;
    }
    return s;
}

// Swaps a block with spare room for an exact one. Texts in either 8-bit form are left alone, as is
// an empty text, even if it owns a block.
void NString::Compact(NSlabArena* arena) {
    if (IsLiteral() || m_length == 0)
        return;
    // Three characters fill the smallest block, 8 + 2 * 4 = 16, so such a text keeps its 16-bit
    // form even when it is pure ASCII.
    if (GetBlock()->Capacity() == 8 + 2 * (m_length + 1))
        return; // exact already
    *this = FromCharsExact(m_wide, m_length, arena);
}

// Output beyond 8191 bytes is cut.
NString NString::Printf(const char* format, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    buffer[8191] = 0;
    return NString(buffer);
}

void NString::Assign(const char* text) {
    // The new text is built aside, as the source may point into this text's own characters. It
    // also leaves the old text unchanged when memory runs out.
    NString copy;
    if (text) {
        int32_t length = Measure(text);
        Block* block = NewBlock<Block>(BlockSize(length + 1));
        for (int32_t i = 0; i < length; ++i)
            block->Chars()[i] = Widen(text[i]);
        block->Chars()[length] = 0;
        copy.m_wide = block->Chars();
        copy.m_length = length;
        copy.m_flags = 0;
    } else {
        // A null pointer gives an empty text that owns a 16-bit block, unlike Clear, which holds
        // none.
        copy.Reserve(1);
    }
    *this = std::move(copy);
}

void NString::Clear() noexcept {
    Release();
    // Points at a static constant, so emptying a text allocates nothing and cannot fail.
    m_literal = "";
    m_length = 0;
    m_flags = kLiteralFlag;
}

// Rounds down to a power of two between 16 and 2^30, so 1000 becomes 512, and returns the old
// limit so that a caller can restore it. Existing blocks are not touched.
int32_t NString::SetBlockLimit(int32_t bytes) noexcept {
    int32_t limit = 16;
    while (limit < (1 << 30) && limit * 2 <= bytes)
        limit *= 2;
    return g_blockLimit.exchange(limit, std::memory_order_relaxed);
}

// The length excludes the U+0000 and is 64-bit, so callers can add two lengths without overflow.
// This first test compares characters with a limit in bytes; BlockSize makes the exact one.
void NString::ReserveLength(int64_t length) {
    if (length + 1 > g_blockLimit.load(std::memory_order_relaxed))
        NThrowOutOfMemory(); // also keeps the count below from wrapping
    Reserve(static_cast<int32_t>(length + 1));
}

// Afterwards the text has a 16-bit block of its own with room for n characters, the U+0000
// included. Where the characters are copied, a text longer than n - 1 is cut, so callers that want
// to keep it all must pass at least m_length + 1. When memory runs out, the text is left as it
// was.
void NString::Reserve(int32_t n) {
    if (n < 1)
        n = 1;
    // The common case: a private block that already has room.
    if (!IsLiteral()) {
        Block* block = GetBlock();
        // A count below 2 means that this text is the sole holder. The acquire load makes sure
        // that a former sharer has finished with the characters before they are changed.
        if (block->Capacity() >= 8 + 2 * static_cast<int64_t>(n) &&
            block->references.load(std::memory_order_acquire) < 2)
            return;
    }
    int32_t size = BlockSize(n);
    // An 8-bit text always moves to a new block, as its characters have to be widened.
    if (IsLiteral()) {
        Block* block = NewBlock<Block>(size);
        int32_t keep = m_length < n - 1 ? m_length : n - 1;
        for (int32_t i = 0; i < keep; ++i)
            block->Chars()[i] = Widen(m_literal[i]);
        block->Chars()[keep] = 0;
        Block* bytes = HasBlock() ? GetBlock() : nullptr; // the 8-bit form's, now copied
        m_wide = block->Chars();
        m_length = keep;
        m_flags = 0;
        // Released only after the copy, because m_literal pointed into this very block.
        if (bytes)
            ReleaseBlock(bytes);
        return;
    }
    Block* block = GetBlock();
    if (block->references.load(std::memory_order_acquire) < 2) {
        // Can be true only when the block was still shared at the first test and the other holder
        // let go since then.
        if (block->Capacity() >= size)
            return;
        if (block->InSlab()) {
            // Its neighbours in the slab leave no room to grow: copied out instead.
            Block* fresh = NewBlock<Block>(size);
            // A private block is copied with its U+0000; the new block is larger, so nothing is
            // cut.
            std::memcpy(fresh->Chars(), m_wide, (static_cast<size_t>(m_length) + 1) * 2);
            block->Free();
            m_wide = fresh->Chars();
            return;
        }
        // On failure realloc leaves the old block valid, and the members still describe it.
        void* grown = std::realloc(block, static_cast<size_t>(size));
        if (!grown)
            NThrowOutOfMemory();
        block = static_cast<Block*>(grown);
        block->bits = static_cast<uint32_t>(size);
        m_wide = block->Chars();
        return;
    }
    Block* fresh = NewBlock<Block>(size);
    int32_t keep = m_length < n - 1 ? m_length : n - 1;
    std::memcpy(fresh->Chars(), m_wide, static_cast<size_t>(keep) * 2);
    fresh->Chars()[keep] = 0;
    // Comes after the copy, since the other holders may have let go and this could free the old
    // characters.
    Release();
    m_wide = fresh->Chars();
    m_length = keep;
}

// The pointer covers the current length and the U+0000, and holds until the text is next changed
// or destroyed. Writing through it does not affect other copies.
char16_t* NString::GetBuffer() {
    Reserve(m_length + 1);
    return m_wide;
}

// Append when the inline case does not hold.
void NString::AppendSlowly(const NString& other) {
    const int32_t n = other.m_length;
    if (other.IsLiteral()) {
        AppendChars(other.m_literal, n);
        return;
    }
    if (&other == this) {
        // Keep the block alive: appending a string to itself reallocates it.
        NString keep(other);
        AppendChars(keep.m_wide, keep.m_length);
        return;
    }
    AppendChars(other.m_wide, n);
}

void NString::Append(const char* text) {
    if (text)
        AppendChars(text, Measure(text));
}

void NString::AppendChars(const char* text, int32_t n) {
    if (n <= 0 || !text)
        return;
    // Bytes from this text's own 8-bit block outlive its change to 16 bits.
    NString keep;
    // Reserve releases the 8-bit block after widening it, and the source bytes would go with it. A
    // constant that is not owned stays where it is, so it needs no such care.
    if (HasBlock() && IsLiteral() && text >= m_literal && text <= m_literal + m_length)
        keep = *this;
    int32_t length = m_length;
    // Block sizes double, so a run of small appends reallocates only now and then.
    ReserveLength(static_cast<int64_t>(length) + n);
    for (int32_t i = 0; i < n; ++i)
        m_wide[length + i] = Widen(text[i]);
    m_length = length + n;
    m_wide[m_length] = 0;
}

void NString::AppendChars(const char16_t* text, int32_t n) {
    if (n <= 0 || !text)
        return;
    int32_t length = m_length;
    if (HasRoom(n)) { // no new block, so the source may even lie inside this one
        // memmove rather than memcpy, because the source may lie in this block.
        std::memmove(m_wide + length, text, static_cast<size_t>(n) * 2);
        m_length = length + n;
        m_wide[m_length] = 0;
        return;
    }
    // The source may lie inside this string's own block, which Reserve may move.
    if (!IsLiteral() && text >= m_wide && text <= m_wide + m_length) {
        NString copy;
        copy.InitFromWide(text, n);
        AppendChars(copy.m_wide, n);
        return;
    }
    ReserveLength(static_cast<int64_t>(length) + n);
    std::memcpy(m_wide + length, text, static_cast<size_t>(n) * 2);
    m_length = length + n;
    m_wide[m_length] = 0;
}

void NString::AppendRepeated(char16_t ch, int32_t n) {
    if (n <= 0)
        return;
    int32_t length = m_length;
    ReserveLength(static_cast<int64_t>(length) + n);
    for (int32_t i = 0; i < n; ++i)
        m_wide[length + i] = ch;
    m_length = length + n;
    m_wide[m_length] = 0;
}

void NString::InsertChars(int32_t pos, const char16_t* text, int32_t n) {
    if (n <= 0 || !text)
        return;
    // The source may lie inside this string's own block, which Reserve may move.
    if (!IsLiteral() && text >= m_wide && text <= m_wide + m_length) {
        NString copy;
        // Needed even when the block has room: shifting the tail could move or overwrite the
        // source.
        copy.InitFromWide(text, n);
        InsertChars(pos, copy.m_wide, n);
        return;
    }
    // A negative position inserts at the front, and one past the end appends.
    pos = Clamp(pos, 0, m_length);
    ReserveLength(static_cast<int64_t>(m_length) + n);
    // Moves the tail together with its U+0000. Inserting two characters at 1 in "abc" shifts three
    // units, "bc" and the end mark, from 1 to 3.
    std::memmove(m_wide + pos + n, m_wide + pos, static_cast<size_t>(m_length - pos + 1) * 2);
    std::memcpy(m_wide + pos, text, static_cast<size_t>(n) * 2);
    m_length += n;
}

void NString::Insert(int32_t pos, const NString& other) {
    if (other.m_length == 0)
        return;
    if (!other.IsLiteral()) {
        InsertChars(pos, other.m_wide, other.m_length);
        return;
    }
    // The inserted text may be this one. Reserve would turn it into 16-bit characters, while the
    // copy keeps the 8-bit ones readable.
    NString keep(other);
    pos = Clamp(pos, 0, m_length);
    int32_t n = keep.m_length;
    ReserveLength(static_cast<int64_t>(m_length) + n);
    std::memmove(m_wide + pos + n, m_wide + pos, static_cast<size_t>(m_length - pos + 1) * 2);
    for (int32_t i = 0; i < n; ++i)
        m_wide[pos + i] = keep.CharAt(i);
    m_length += n;
}

// Returns the new length, not the position used.
int32_t NString::InsertChar(int32_t pos, char16_t ch) {
    pos = Clamp(pos, 0, m_length);
    ReserveLength(static_cast<int64_t>(m_length) + 1);
    std::memmove(m_wide + pos + 1, m_wide + pos, static_cast<size_t>(m_length - pos + 1) * 2);
    m_wide[pos] = ch;
    return ++m_length;
}

void NString::Delete(int32_t pos, int32_t n) {
    if (pos < 0 || pos >= m_length)
        return;
    // Subtracting instead of adding pos and n avoids overflow, so a very large n simply deletes to
    // the end.
    int32_t k = n < m_length - pos ? n : m_length - pos;
    if (k <= 0)
        return;
    // Asks for no extra room; the call is there to detach the text from shared or constant
    // characters before they are shifted.
    Reserve(m_length + 1);
    std::memmove(m_wide + pos, m_wide + pos + k, static_cast<size_t>(m_length - pos - k + 1) * 2);
    m_length -= k;
}

void NString::Replace(int32_t pos, int32_t n, const NString& other) {
    // The replacement may be this text itself, which Delete is about to change.
    NString keep(other);
    // Room first, so that a text that cannot grow stays as it was.
    const int32_t removed = (pos >= 0 && pos < m_length) ? Clamp(n, 0, m_length - pos) : 0;
    // Replacing 2 of 5 characters by 4 needs room for 5 - 2 + 4 = 7. A replacement that is no
    // longer than the removed part cannot grow the text.
    if (keep.m_length > removed)
        ReserveLength(static_cast<int64_t>(m_length) - removed + keep.m_length);
    // With a position outside the text nothing is deleted, and Insert then places the new
    // characters at the nearer end.
    Delete(pos, n);
    Insert(pos, keep);
}

// Only shortens: a length beyond the end changes nothing, and a negative one empties the text.
void NString::Truncate(int32_t n) {
    n = Clamp(n, 0, m_length);
    if (n == m_length)
        return;
    Reserve(m_length + 1);
    m_length = n;
    m_wide[n] = 0;
}

// Swaps 16-bit units, not whole code points.
void NString::Reverse() {
    if (m_length < 2)
        return;
    Reserve(m_length + 1);
    for (int32_t i = 0, j = m_length - 1; i < j; ++i, --j) {
        char16_t t = m_wide[i];
        m_wide[i] = m_wide[j];
        m_wide[j] = t;
    }
}

NString NString::operator+(const NString& right) const {
    // Shares this text's block until the append gives the result its own.
    NString result(*this);
    result.Append(right);
    return result;
}

NString operator+(const char* left, const NString& right) {
    NString result = NString::Literal(left);
    result.Append(right);
    return result;
}

NString NString::Mid(int32_t start, int32_t count) const {
    if (start < 0 || start >= m_length)
        return NString();
    // Cut by subtraction, so a huge count cannot overflow: Mid(3, 10) of "abcde" gives "de".
    if (count > m_length - start)
        count = m_length - start;
    if (count <= 0)
        return NString();
    // The whole text is returned as a shared copy, without new characters.
    if (start == 0 && count == m_length)
        return *this;
    NString result;
    if (IsLiteral())
        result.AppendChars(m_literal + start, count);
    else
        result.AppendChars(m_wide + start, count);
    return result;
}

int32_t NString::Find(char16_t ch, int32_t start) const noexcept {
    if (start < 0)
        start = 0;
    for (int32_t i = start; i < m_length; ++i)
        if (CharAt(i) == ch)
            return i;
    return -1;
}

int32_t NString::FindReverse(char16_t ch, int32_t start) const noexcept {
    if (start < 0)
        return -1;
    // A start past the end means the last character. For an empty text this becomes -1, and the
    // loop does not run.
    if (start > m_length - 1)
        start = m_length - 1;
    for (int32_t i = start; i >= 0; --i)
        if (CharAt(i) == ch)
            return i;
    return -1;
}

int32_t NString::Find(const NString& text, int32_t start) const noexcept {
    if (start < 0)
        start = 0;
    int32_t n = text.m_length;
    // An empty pattern is never found. One longer than the text makes the loop's upper bound
    // negative, so the loop does not run.
    if (n == 0 || start > m_length)
        return -1;
    for (int32_t i = start; i <= m_length - n; ++i) {
        int32_t j = 0;
        while (j < n && CharAt(i + j) == text.CharAt(j))
            ++j;
        if (j == n)
            return i;
    }
    return -1;
}

namespace {
// Folds the 26 ASCII letters only; other characters pass through unchanged.
char16_t LowerAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? c + 32 : c;
}
char16_t UpperAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? c - 32 : c;
}
} // namespace

int32_t NString::FindNoCase(const NString& text, int32_t start) const {
    if (start < 0)
        start = 0;
    int32_t n = text.m_length;
    if (n == 0 || start > m_length)
        return -1;
    // Folded once, before the scan. ToLower leaves its result in 16-bit form, which is why m_wide
    // can be read directly below.
    NString pattern = ToLower(text);
    for (int32_t i = start; i <= m_length - n; ++i) {
        int32_t j = 0;
        while (j < n && LowerAscii(CharAt(i + j)) == pattern.m_wide[j])
            ++j;
        if (j == n)
            return i;
    }
    return -1;
}

NString NString::ToUpper(const NString& text) {
    NString result(text);
    // Gives the copy its own characters, so the caller's text stays as it is.
    char16_t* p = result.GetBuffer();
    for (int32_t i = 0; i < result.m_length; ++i)
        p[i] = UpperAscii(p[i]);
    return result;
}

NString NString::ToLower(const NString& text) {
    NString result(text);
    char16_t* p = result.GetBuffer();
    for (int32_t i = 0; i < result.m_length; ++i)
        p[i] = LowerAscii(p[i]);
    return result;
}

// Multiplies each character by its place, counted from 1, so that order matters: "ab" gives 97 xor
// 196 = 165. Reading through CharAt gives equal texts the same hash whichever form they are stored
// in.
uint32_t NString::Hash() const noexcept {
    uint32_t h = 0;
    for (int32_t i = 0; i < m_length; ++i)
        h ^= static_cast<uint32_t>(CharAt(i)) * static_cast<uint32_t>(i + 1);
    return h;
}

namespace {

// The leading characters, at most n, that two texts share exactly, up to the first
// U+0000; eight bytes are compared at a time.
template <typename C> int32_t SamePrefix(const C* a, const C* b, int32_t n) noexcept {
    // Each character's lowest bit and highest bit, to find a U+0000 in a word.
    constexpr uint64_t kLow = sizeof(C) == 1 ? 0x0101010101010101ull : 0x0001000100010001ull;
    constexpr uint64_t kHigh = kLow << (8 * sizeof(C) - 1);
    constexpr int32_t kPerWord = 8 / sizeof(C);
    int32_t i = 0;
    for (; i + kPerWord <= n; i += kPerWord) {
        // Loaded through memcpy, since the characters need not lie on an 8-byte boundary.
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        // Subtracting 1 from each character sets the high bit of a zero one, and masking with ~x
        // discards characters that had that bit already. The loop therefore stops at the first
        // word that differs or contains a U+0000.
        if (x != y || ((x - kLow) & ~x & kHigh) != 0)
            break;
    }
    // Finds the exact place inside the word that stopped the loop, and handles the rest that is
    // too short for a word.
    while (i < n && a[i] == b[i] && a[i] != 0)
        ++i;
    return i;
}

} // namespace

// Moves both offsets past the equal start and lowers maxLength by as much; true means that all
// maxLength characters matched. For "abcX" and "abcY" with 10, both offsets become 3 and maxLength
// 7. Texts in different forms, or a maxLength below 1, skip nothing and are left to the caller.
bool NString::SkipSamePrefix(const NString& a, int32_t& offsetA, const NString& b, int32_t& offsetB,
                             int32_t& maxLength) noexcept {
    // Clamped so that the pointers formed from the offsets stay within the texts.
    offsetA = Clamp(offsetA, 0, a.m_length);
    offsetB = Clamp(offsetB, 0, b.m_length);
    if (maxLength < 1 || a.IsLiteral() != b.IsLiteral())
        return false;
    int32_t n = a.m_length - offsetA;
    if (b.m_length - offsetB < n)
        n = b.m_length - offsetB;
    if (maxLength < n)
        n = maxLength;
    const int32_t k = a.IsLiteral() ? SamePrefix(a.m_literal + offsetA, b.m_literal + offsetB, n)
                                    : SamePrefix(a.m_wide + offsetA, b.m_wide + offsetB, n);
    offsetA += k;
    offsetB += k;
    maxLength -= k;
    return maxLength == 0;
}

int32_t NString::Compare(const NString& a, int32_t offsetA, const NString& b, int32_t offsetB,
                         int32_t maxLength) noexcept {
    // Equal characters compare equal under every folding: the primitive starts after them.
    if (SkipSamePrefix(a, offsetA, b, offsetB, maxLength))
        return 0;
    // One call for each pairing of 8-bit and 16-bit characters, so that neither text has to be
    // converted.
    if (a.IsLiteral()) {
        if (b.IsLiteral())
            return NCompareFolded(a.m_literal + offsetA, b.m_literal + offsetB, maxLength);
        return NCompareFolded(a.m_literal + offsetA, b.m_wide + offsetB, maxLength);
    }
    if (b.IsLiteral())
        return NCompareFolded(a.m_wide + offsetA, b.m_literal + offsetB, maxLength);
    return NCompareFolded(a.m_wide + offsetA, b.m_wide + offsetB, maxLength);
}

// Takes the same route as Compare and differs only in the primitive that decides after the common
// start.
int32_t NString::CompareNoCase(const NString& a, int32_t offsetA, const NString& b, int32_t offsetB,
                               int32_t maxLength) noexcept {
    if (SkipSamePrefix(a, offsetA, b, offsetB, maxLength))
        return 0;
    if (a.IsLiteral()) {
        if (b.IsLiteral())
            return NCompareNoCase(a.m_literal + offsetA, b.m_literal + offsetB, maxLength);
        return NCompareNoCase(a.m_literal + offsetA, b.m_wide + offsetB, maxLength);
    }
    if (b.IsLiteral())
        return NCompareNoCase(a.m_wide + offsetA, b.m_literal + offsetB, maxLength);
    return NCompareNoCase(a.m_wide + offsetA, b.m_wide + offsetB, maxLength);
}

void NString::RemoveAccents() {
    // Each character is replaced by exactly one other, so the length and the U+0000 stay in place.
    char16_t* p = GetBuffer();
    for (int32_t i = 0; i < m_length; ++i)
        p[i] = NFoldAccent(p[i]);
}

NString NString::RemoveAccents(const NString& text) {
    NString result(text);
    result.RemoveAccents();
    return result;
}

NString NString::FromUtf8(const char* text) {
    if (!text)
        return NString();
    return FromUtf8(text, std::strlen(text));
}

NString NString::FromUtf8(const char* data, size_t size) {
    NString result;
    if (size == 0)
        return result;
    // Tested before the size is narrowed to 32 bits.
    if (size >= (1u << 30))
        NThrowOutOfMemory();
    // One unit per byte is enough, since UTF-8 spends at least one byte on each 16-bit unit. The
    // spare one is for the U+0000.
    result.Reserve(static_cast<int32_t>(size) + 1);
    result.m_length = static_cast<int32_t>(
        NUtf8Decode(reinterpret_cast<const unsigned char*>(data), size, result.m_wide));
    result.m_wide[result.m_length] = 0;
    return result;
}

std::string NString::ToUtf8() const {
    if (IsLiteral())
        return std::string(m_literal, static_cast<size_t>(m_length));
    // A 16-bit unit takes at most three bytes, and a surrogate pair takes four for its two units.
    // The string is cut to the bytes really written.
    std::string out(static_cast<size_t>(m_length) * 3, '\0');
    size_t n = NUtf8Encode(m_wide, static_cast<size_t>(m_length),
                           reinterpret_cast<unsigned char*>(out.data()));
    out.resize(n);
    return out;
}

// The caller's buffer must hold the length, plus one with addNul. 16-bit characters lose their
// accents and keep only their low byte, so this may not be reversible.
int32_t NString::CopyTo(char* out, bool addNul) const {
    if (IsLiteral()) {
        std::memcpy(out, m_literal, static_cast<size_t>(m_length));
    } else {
        for (int32_t i = 0; i < m_length; ++i)
            out[i] = static_cast<char>(NFoldAccent(m_wide[i]) & 0xFF);
    }
    if (addNul)
        out[m_length] = 0;
    return m_length + (addNul ? 1 : 0);
}

int32_t NString::CopyTo(char16_t* out, bool addNul) const {
    for (int32_t i = 0; i < m_length; ++i)
        out[i] = CharAt(i);
    if (addNul)
        out[m_length] = 0;
    // Counts bytes, not characters: "abc" with its U+0000 gives 8.
    return 2 * (m_length + (addNul ? 1 : 0));
}

// The length in characters does not tell the room needed: a 16-bit text may take three bytes for
// each, plus the terminating zero.
int32_t NString::CopyUtf8To(char* out, bool addNul) const {
    std::string bytes = ToUtf8();
    std::memcpy(out, bytes.data(), bytes.size());
    int32_t n = static_cast<int32_t>(bytes.size());
    if (addNul)
        out[n++] = 0;
    return n;
}

std::u16string NString::ToU16String() const {
    std::u16string out(static_cast<size_t>(m_length), u'\0');
    for (int32_t i = 0; i < m_length; ++i)
        out[static_cast<size_t>(i)] = CharAt(i);
    return out;
}

bool NString::operator==(const NString& other) const noexcept {
    if (m_length != other.m_length)
        return false;
    // Texts in the same form are compared as raw memory; a mixed pair is compared character by
    // character, so the form never affects the result.
    if (!IsLiteral() && !other.IsLiteral())
        return std::memcmp(m_wide, other.m_wide, static_cast<size_t>(m_length) * 2) == 0;
    if (IsLiteral() && other.IsLiteral())
        return std::memcmp(m_literal, other.m_literal, static_cast<size_t>(m_length)) == 0;
    for (int32_t i = 0; i < m_length; ++i)
        if (CharAt(i) != other.CharAt(i))
            return false;
    return true;
}

bool NString::operator==(const char* literal) const noexcept {
    // Wraps the pointer without copying, so the comparison allocates nothing. A null pointer
    // compares like an empty text.
    return *this == NString::Literal(literal);
}

// GoogleTest finds this function by its name and signature and uses it to show texts in failure
// messages.
void PrintTo(const NString& text, std::ostream* os) {
    *os << '"' << text.ToUtf8() << '"';
}
