/*
 * Implements one element of an XML tree: its name and value, its attribute pairs, and the
 * sub-items it owns with their parent, sibling and depth links. Attribute lookups bisect, so the
 * pairs have to stay sorted by name ignoring case. HasAttribute and the HasSubItem calls remember
 * what they found for the GetCached calls, and edits that move or delete entries reset that
 * memory. Whole-tree walks and the destructor keep their path on the heap instead of recursing. A
 * header before each item made with new tells delete where its memory came from.
 */
#include "nlibrary/xml/xmlitem.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/slab.h"
#include "nlibrary/core/sort.h"
#include "nlibrary/core/translation.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

bool SameName(const NString& a, const NString& b) {
    return NString::CompareNoCase(a, b) == 0;
}

// What a visit asks for next: pass over the items below this one, enter them, or end the whole
// walk.
enum class Walk { SkipBelow, Descend, Stop };

// Visits the items below root in document order with a stack on the heap, so
// that a tree of any depth is walked without recursion.
template <typename Visit> void WalkBelow(const NXmlItem* root, Visit visit) {
    struct Frame {
        const NXmlItem* item;
        int32_t next;
    };
    NArray<Frame> stack;
    stack.Append(Frame{root, 0});
    while (!stack.IsEmpty()) {
        // Fetched afresh each round and not used after the Append below, which may move the
        // frames.
        Frame& top = stack[stack.Count() - 1];
        if (top.next >= top.item->GetSubItemCount()) {
            stack.RemoveAt(stack.Count() - 1);
            continue;
        }
        // The index is advanced before the visit, so the walk resumes at the next sibling once
        // everything below this item is done.
        NXmlItem* item = top.item->GetSubItem(top.next++);
        Walk step = visit(item);
        if (step == Walk::Stop)
            return;
        // Items without sub-items get no frame, so the stack holds no more than the path to the
        // current item.
        if (step == Walk::Descend && item->GetSubItemCount() > 0)
            stack.Append(Frame{item, 0});
    }
}

// Must order names exactly as InsertIndex does; otherwise lookups would miss pairs that were
// inserted.
int32_t ComparePairToName(const NStringPair& pair, const NString& name) {
    return NString::CompareNoCase(pair.name, name);
}

// Where a new attribute of the name goes: before the first pair whose name
// compares greater than or equal to it, found by bisection (the place a
// scan from the start would find, in logarithmic time).
int32_t InsertIndex(const NArray<NStringPair>& pairs, const NString& name) {
    // With a, c, e and the name d: middle 1 is c, so low becomes 2; middle 2 is e, so high becomes
    // 2, and d goes in at 2. An empty list gives 0.
    int32_t low = 0, high = pairs.Count();
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (NString::CompareNoCase(pairs[middle].name, name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace

NXmlItem::NXmlItem(const NString& name) : m_name(name) {}

namespace {

// Before each item made with `new`: whether it lives in a slab. As many bytes
// as the item's alignment needs.
constexpr size_t kItemHeader = alignof(NXmlItem);
// The header must have room for the byte that AfterHeader writes.
static_assert(kItemHeader >= 1);
constexpr unsigned char kOnHeap = 0, kInSlab = 1;

// Marks the start of the block and returns the place of the item. The header is as long as the
// item's alignment, so an aligned block gives an aligned item.
void* AfterHeader(void* memory, unsigned char where) {
    *static_cast<unsigned char*>(memory) = where;
    return static_cast<char*>(memory) + kItemHeader;
}

} // namespace

void* NXmlItem::operator new(size_t size) {
    return AfterHeader(::operator new(size + kItemHeader), kOnHeap);
}

void* NXmlItem::operator new(size_t size, NSlabArena& arena) {
    void* memory = arena.TryAllocate(size + kItemHeader);
    // An arena that cannot serve the request is no error: the item goes on the heap and is marked
    // so, and delete treats it accordingly.
    if (!memory)
        return operator new(size);
    return AfterHeader(memory, kInSlab);
}

void NXmlItem::operator delete(void* item) noexcept {
    if (!item)
        return;
    // Steps back to the start of the block; the mark there decides who gets the memory back. This
    // works because both forms of new put the same header before the item.
    void* memory = static_cast<char*>(item) - kItemHeader;
    if (*static_cast<unsigned char*>(memory) == kInSlab)
        NSlabArena::Free(memory);
    else
        ::operator delete(memory);
}

// C++ calls this form when a constructor throws after new with an arena. The mark is already set
// by then, so the ordinary delete can do the work.
void NXmlItem::operator delete(void* item, NSlabArena&) noexcept {
    operator delete(item);
}

NXmlItem::~NXmlItem() {
    // The attached object is deleted only when the kind says that the item owns it.
    if (m_attachedKind == kOwnsAttached && m_attached)
        delete m_attached;
    m_attachedKind = 0;
    m_attached = nullptr;
    m_attributes.Clear();
    // Items that the loop below deletes have been emptied already, so their own destructors end
    // here.
    if (m_subItems.IsEmpty())
        return;
    // Each item is emptied of its sub-items before it is deleted, so no
    // destructor ever recurses; the walk keeps only the path down to the
    // item being emptied, never a list of the whole tree. The items' texts
    // share blocks (names) and items, texts and attributes lie in runs in
    // the slabs of their load, so both are let go in batches.
    NSlabArena::FreeBatch pieces;
    NString::ReleaseBatch texts;
    NArray<NXmlItem*, NKeep> path;
    NXmlItem* item = this;
    // For a root with A[B] and C: C is taken off the root and deleted, then A is taken off, B is
    // taken off A and deleted, then A itself, and the root ends the loop. An item leaves its
    // parent's list before the walk enters it, so no list still holds a deleted item.
    for (;;) {
        int32_t n = item->m_subItems.Count();
        if (n > 0) {
            NXmlItem* last = item->m_subItems[n - 1];
            item->m_subItems.RemoveAt(n - 1, true);
            path.Append(item);
            item = last;
            continue;
        }
        item->m_subItems.Clear(true, true);
        // The starting item is not deleted here: its destructor is what is running, and its
        // members are destroyed after this return.
        if (item == this)
            return;
        // The texts have to reach the batch before the item that holds them is deleted.
        texts.Add(item->m_name);
        texts.Add(item->m_value);
        for (NStringPair& pair : item->m_attributes) {
            texts.Add(pair.name);
            texts.Add(pair.value);
        }
        delete item;
        item = path[path.Count() - 1];
        path.RemoveAt(path.Count() - 1);
    }
}

// --- Attributes -----------------------------------------------------------------------------

int32_t NXmlItem::FindAttributeIndex(const NString& name) const {
    // Gives a negative result when the name is absent, which the callers test for. An empty list
    // is searched with an upper bound of -1.
    return BinarySearch(0, m_attributes.Count() - 1, m_attributes, name, ComparePairToName);
}

void NXmlItem::SetAttribute(const NString& name, const NString& value) {
    int32_t index = FindAttributeIndex(name);
    if (index >= 0) {
        // Replacing the value moves nothing, so a cached pair stays valid. The name keeps its
        // first spelling: setting "color" on a pair "Color" leaves "Color".
        m_attributes[index].value = value;
        return;
    }
    m_attributeCache = nullptr; // the pairs move
    m_attributes.InsertAt(InsertIndex(m_attributes, name), NStringPair{name, value});
}

void NXmlItem::SetAttributeInt(const NString& name, int32_t value) {
    SetAttribute(name, NString::FromInt(value));
}

void NXmlItem::SetAttributeInt64(const NString& name, int64_t value) {
    SetAttribute(name, NString::FromInt(value));
}

void NXmlItem::SetAttributeDouble(const NString& name, double value) {
    // The C library's own spellings ("inf", "-nan") vary between libraries;
    // these are the ones XML Schema gives its double type.
    if (std::isnan(value))
        SetAttribute(name, "NaN"_ns);
    else if (std::isinf(value))
        SetAttribute(name, value < 0 ? "-INF"_ns : "INF"_ns);
    else
        SetAttribute(name, NString::FromDouble(value, 12));
}

double NXmlTextToDouble(const NString& text) {
    NString t = text;
    t.Trim();
    int32_t at = 0;
    bool negative = false;
    if (t.CharAt(0) == u'-' || t.CharAt(0) == u'+') {
        negative = t.CharAt(0) == u'-';
        at = 1;
    }
    NString word = NString::ToLower(t.Mid(at, t.Length() - at));
    if (word == "inf" || word == "infinity")
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (word == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    return NString::ToDouble(text);
}

void NXmlItem::RemoveAttribute(const NString& name) {
    int32_t index = FindAttributeIndex(name);
    if (index < 0)
        return;
    // The cache points into the array, whose pairs shift when one is removed.
    m_attributeCache = nullptr;
    m_attributes.RemoveAt(index);
}

void NXmlItem::RemoveAttributesNamed(const NString& name) {
    m_attributeCache = nullptr;
    // Looks at every pair, so repeated names all go. Going backwards keeps the indexes still to be
    // visited valid after a removal.
    for (int32_t i = m_attributes.Count() - 1; i >= 0; --i)
        if (SameName(m_attributes[i].name, name))
            m_attributes.RemoveAt(i);
}

void NXmlItem::ClearAttributeName(const NString& name) {
    int32_t index = FindAttributeIndex(name);
    if (index >= 0)
        m_attributes[index].name = NString();
}

bool NXmlItem::HasAttribute(const NString& name) {
    int32_t index = FindAttributeIndex(name);
    // Points into m_attributes, so the result holds until the pairs next move. A failed lookup
    // clears it, and GetCachedAttribute then throws instead of returning an older find.
    m_attributeCache = index >= 0 ? &m_attributes[index] : nullptr;
    return m_attributeCache != nullptr;
}

NString NXmlItem::GetCachedAttribute() const {
    if (!m_attributeCache)
        throw NException("There is no attribute in the cache. Previous call to HasAttribute "
                         "probably did not succeed."_ns,
                         0);
    return m_attributeCache->value;
}

NString NXmlItem::GetAttributeOr(const NString& name, const NString& defaultValue) const {
    int32_t index = FindAttributeIndex(name);
    // The default stands in for a missing attribute only; one that is present with an empty value
    // gives the empty text.
    return index >= 0 ? m_attributes[index].value : defaultValue;
}

NString NXmlItem::GetRequiredAttribute(const NString& name) const {
    int32_t index = FindAttributeIndex(name);
    if (index < 0)
        throw NException(
            NFormat(tr("Could not find required attribute ({0})."_ns)).Arg(name).GetText(), 0);
    return m_attributes[index].value;
}

// Fills in the attribute where it is missing, from this item downwards. If this item already has
// it nothing below is touched, even items that lack it.
void NXmlItem::SetAttributeRecursive(const NString& name, const NString& value) {
    if (HasAttribute(name))
        return;
    SetAttribute(name, value);
    WalkBelow(this, [&](NXmlItem* item) {
        // A nearer value governs everything below it, so the walk does not enter this item.
        if (item->HasAttribute(name))
            return Walk::SkipBelow;
        item->SetAttribute(name, value);
        return Walk::Descend;
    });
}

void NXmlItem::InheritAttributes(bool includeOwn) {
    // Bottom-up: an item hands its attributes down only after everything
    // below it has taken those of nearer ancestors.
    struct Frame {
        NXmlItem* item;
        int32_t next;
    };
    NArray<Frame> stack;
    stack.Append(Frame{this, 0});
    while (!stack.IsEmpty()) {
        Frame& top = stack[stack.Count() - 1];
        if (top.next < top.item->GetSubItemCount()) {
            NXmlItem* sub = top.item->GetSubItem(top.next++);
            stack.Append(Frame{sub, 0});
            continue;
        }
        // Copied out first, because removing the frame ends the life of top.
        NXmlItem* item = top.item;
        stack.RemoveAt(stack.Count() - 1);
        // Without includeOwn the starting item hands nothing down, while the items below it still
        // pass on theirs.
        if (item == this && !includeOwn)
            continue;
        NArray<NStringPair> own;
        for (const NStringPair& pair : item->m_attributes)
            own.Append(pair);
        // In a(x=1)[b(x=2)[c]] b is handled first and gives c x=2. Then a offers x=1, which stops
        // at b, so c keeps 2.
        for (const NStringPair& pair : own)
            for (NXmlItem* sub : item->m_subItems)
                sub->SetAttributeRecursive(pair.name, pair.value);
    }
}

// Lowers the names of items and attributes in the whole tree and leaves values alone. The pairs
// are ordered without regard to case, so they need no new sort.
void NXmlItem::NormalizeNameCase() {
    auto lower = [](NXmlItem* item) {
        item->m_name = NString::ToLower(item->m_name);
        for (NStringPair& pair : item->m_attributes)
            pair.name = NString::ToLower(pair.name);
    };
    lower(this);
    WalkBelow(this, [&](NXmlItem* item) {
        lower(item);
        return Walk::Descend;
    });
}

// Moves the texts out of the pairs and appends them in the order given. Lookups bisect, so the
// caller has to see that the list is sorted by name before the next one.
void NXmlItem::TakeAttributes(NArray<NStringPair*, NOwn>& pairs) {
    m_attributeCache = nullptr;
    for (NStringPair* pair : pairs)
        m_attributes.Append(NStringPair{std::move(pair->name), std::move(pair->value)});
    pairs.Clear(false, false); // the emptied pairs go; the block stays for the next tag
}

// Empties the item but keeps its name and its links to parent and siblings, so it can be filled
// again in place.
void NXmlItem::ClearContent() {
    m_attributeCache = nullptr;
    m_subItemCache = nullptr;
    m_attributes.Clear();
    m_value.Clear();
    DeleteSubItems();
}

// --- Sub-items ------------------------------------------------------------------------------

void NXmlItem::LinkNewSubItem(NXmlItem* item) {
    // Sets the depth of this one item; anything already below it keeps the depth it had. The new
    // item goes last, so just its previous sibling needs a changed link.
    item->m_parent = this;
    item->m_depth = m_depth + 1;
    item->m_next = nullptr;
    item->m_previous = m_subItems.IsEmpty() ? nullptr : m_subItems[m_subItems.Count() - 1];
    if (item->m_previous)
        item->m_previous->m_next = item;
    m_subItems.Append(item);
}

// Rebuilds the sibling links from the order of the list. Needed after anything that removes,
// reorders or appends without LinkNewSubItem; parents and depths are not touched.
void NXmlItem::RelinkSubItems() {
    int32_t n = m_subItems.Count();
    for (int32_t i = 0; i < n; ++i) {
        m_subItems[i]->m_previous = i > 0 ? m_subItems[i - 1] : nullptr;
        m_subItems[i]->m_next = i + 1 < n ? m_subItems[i + 1] : nullptr;
    }
}

// The returned item belongs to this one and must not be deleted directly, as Delete also takes it
// out of the list. Names may repeat.
NXmlItem* NXmlItem::AddSubItem(const NString& name) {
    NXmlItem* item = new NXmlItem(name);
    LinkNewSubItem(item);
    return item;
}

int32_t NXmlItem::IndexOfSubItem(const NXmlItem* item) const {
    for (int32_t i = 0; i < m_subItems.Count(); ++i)
        if (m_subItems[i] == item)
            return i;
    return -1;
}

bool NXmlItem::HasSubItem(const NString& name) {
    // Shares its cache with HasSubItemRecursive, so the later call of the two decides what
    // GetCachedSubItem returns.
    m_subItemCache = FindSubItem(name);
    return m_subItemCache != nullptr;
}

bool NXmlItem::HasSubItemRecursive(const NString& name) {
    m_subItemCache = nullptr;
    WalkBelow(this, [&](NXmlItem* item) {
        if (!SameName(item->m_name, name))
            return Walk::Descend;
        // The first match in document order, at any depth. Read it with GetCachedSubItem before
        // the tree below changes.
        m_subItemCache = item;
        return Walk::Stop;
    });
    return m_subItemCache != nullptr;
}

NXmlItem* NXmlItem::GetCachedSubItem() const {
    if (!m_subItemCache)
        throw NException("There is no subitem in the cache. Previous call to HasSubItem probably "
                         "did not succeed."_ns,
                         0);
    return m_subItemCache;
}

NXmlItem* NXmlItem::FindSubItem(const NString& name) const {
    for (NXmlItem* item : m_subItems)
        if (SameName(item->m_name, name))
            return item;
    return nullptr;
}

NXmlItem* NXmlItem::GetRequiredSubItem(const NString& name) const {
    NXmlItem* item = FindSubItem(name);
    if (!item)
        throw NException(
            NFormat(tr("Could not find required subitem ({0})."_ns)).Arg(name).GetText(), 0);
    return item;
}

NXmlItem* NXmlItem::GetOrAddSubItem(const NString& name) {
    NXmlItem* item = FindSubItem(name);
    return item ? item : AddSubItem(name);
}

NXmlItem* NXmlItem::FindSubItemWithAttribute(const NString& name, const NString& attributeName,
                                             const NString& attributeValue) const {
    // HasAttribute runs before GetCachedAttribute, which would throw without a find. It also
    // changes the attribute cache of the sub-items it tests, although this method is const.
    for (NXmlItem* item : m_subItems)
        if (SameName(item->m_name, name) && item->HasAttribute(attributeName) &&
            SameName(item->GetCachedAttribute(), attributeValue))
            return item;
    return nullptr;
}

NXmlItem* NXmlItem::GetOrAddSubItemWithAttribute(const NString& name, const NString& attributeName,
                                                 const NString& attributeValue) {
    if (NXmlItem* item = FindSubItemWithAttribute(name, attributeName, attributeValue))
        return item;
    NXmlItem* item = AddSubItem(name);
    // With the attribute set, the same call made again finds this item instead of adding another.
    item->SetAttribute(attributeName, attributeValue);
    return item;
}

// Values are compared ignoring case as well, so GetOrAddSubItemWithValue with "red" returns an
// item holding "Red" and leaves that spelling.
NXmlItem* NXmlItem::FindSubItemWithValue(const NString& name, const NString& value) const {
    for (NXmlItem* item : m_subItems)
        if (SameName(item->m_name, name) && SameName(item->m_value, value))
            return item;
    return nullptr;
}

NXmlItem* NXmlItem::GetOrAddSubItemWithValue(const NString& name, const NString& value) {
    if (NXmlItem* item = FindSubItemWithValue(name, value))
        return item;
    NXmlItem* item = AddSubItem(name);
    item->m_value = value;
    return item;
}

int32_t NXmlItem::CountSubItems(const NString& name) const {
    int32_t n = 0;
    for (const NXmlItem* item : m_subItems)
        if (SameName(item->m_name, name))
            ++n;
    return n;
}

// Counts at every depth, including matches inside matches, but not the item itself: called on the
// outer a of a[a[a]] it gives 2 for "a".
int32_t NXmlItem::CountSubItemsRecursive(const NString& name) const {
    int32_t n = 0;
    WalkBelow(this, [&](NXmlItem* item) {
        if (SameName(item->m_name, name))
            ++n;
        return Walk::Descend;
    });
    return n;
}

void NXmlItem::CollectSubItems(const NString& name, NArray<NXmlItem*, NKeep>& items) const {
    // Appends without clearing, so several calls can gather into one list. The NKeep list does not
    // own the items, which stay with their parents.
    for (NXmlItem* item : m_subItems)
        if (SameName(item->m_name, name))
            items.Append(item);
}

void NXmlItem::CollectSubItemsRecursive(const NString& name,
                                        NArray<NXmlItem*, NKeep>& items) const {
    WalkBelow(this, [&](NXmlItem* item) {
        if (SameName(item->m_name, name))
            items.Append(item);
        return Walk::Descend;
    });
}

void NXmlItem::DeleteSubItems() {
    m_subItemCache = nullptr;
    // With false as the first argument the list deletes its items; the include code passes true
    // where the items must live on.
    m_subItems.Clear(false, true);
}

void NXmlItem::DeleteSubItemsNamed(const NString& name) {
    m_subItemCache = nullptr;
    // Backwards, so that a removal does not shift the items still to be checked. The links are
    // rebuilt once at the end.
    for (int32_t i = m_subItems.Count() - 1; i >= 0; --i)
        if (SameName(m_subItems[i]->m_name, name))
            m_subItems.RemoveAt(i);
    RelinkSubItems();
}

void NXmlItem::RemoveDuplicateSubItems() {
    m_subItemCache = nullptr;
    // Keeps the first item of each name and deletes later ones, whatever their values or
    // attributes. From a, b, A, c, B the first round removes A and the second B, leaving a, b, c.
    for (int32_t i = 0; i < m_subItems.Count(); ++i)
        for (int32_t j = m_subItems.Count() - 1; j > i; --j)
            if (SameName(m_subItems[j]->m_name, m_subItems[i]->m_name))
                m_subItems.RemoveAt(j);
    RelinkSubItems();
}

void NXmlItem::ClearSubItemNames(const NString& name) {
    for (NXmlItem* item : m_subItems)
        if (SameName(item->m_name, name))
            item->m_name = NString();
}

void NXmlItem::SortSubItemsByAttribute(const NString& attributeName) {
    // An item without the attribute sorts as if its value were empty.
    NQuickSort(m_subItems, 0, m_subItems.Count() - 1, [&](NXmlItem* const& a, NXmlItem* const& b) {
        return NString::CompareNoCase(a->GetAttributeOr(attributeName, NString()),
                                      b->GetAttributeOr(attributeName, NString()));
    });
    // Walks by sibling links must see the sorted order too.
    RelinkSubItems();
}

// Takes the item out of its tree and deletes it with everything below. A root has no list to leave
// and is deleted directly. The caller's pointer is dead after either path.
void NXmlItem::Delete() {
    NXmlItem* parent = m_parent;
    if (!parent) {
        delete this;
        return;
    }
    // The neighbours are joined while this item's links can still be read.
    if (m_previous)
        m_previous->m_next = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    // The parent's cache might hold this very item.
    parent->m_subItemCache = nullptr;
    // Removing the entry deletes this item, so no member may be used afterwards; that is why this
    // step comes last and goes through the saved parent.
    parent->m_subItems.RemoveAt(parent->IndexOfSubItem(this), false, true);
}
