// NXmlItem: one XML element (name, text value, attributes, sub-items) and the
// document operations on a tree of them: loading and saving.
//
// Ownership: an item owns its sub-items and deletes them with itself; a root
// is owned by whoever holds it (a local, a member, or `new` and Delete). Every
// pointer handed out (sub-items, caches) stays valid only until the item that
// owns it changes or goes. Element and attribute names, and values where an
// operation matches values, compare ignoring the case of A-Z and accents.
// Attributes are kept sorted by name; sub-items stay in document order and
// their sibling links always follow that order. A tree belongs to one thread.
//
//   NXmlItem settings("GPU"_ns);
//   settings.SetAttribute("Enable"_ns, "0"_ns);
//   settings.SaveToFile(path, false, "utf-8"_ns);
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/object.h"
#include "nlibrary/core/string.h"

#include <cstdint>
#include <functional>

class NSearchExpression;
class NSlabArena;
class NStream;
class NTextWriter;
class NXmlEntityCodec;
class NXmlOutput;

class NXmlItem {
public:
    explicit NXmlItem(const NString& name = NString());
    // Deletes the attached object (kind 2) and the whole subtree; deep trees
    // are taken apart without recursion.
    ~NXmlItem();
    NXmlItem(const NXmlItem&) = delete;

    // Items made with `new` carry a small header saying where their memory
    // lives, so that `delete` frees every item the same way however it was made.
    static void* operator new(size_t size);
    // In the arena's slabs (a document load's); deleted as any other item.
    static void* operator new(size_t size, NSlabArena& arena);
    static void operator delete(void* item) noexcept;
    // Only for a constructor that throws.
    static void operator delete(void* item, NSlabArena& arena) noexcept;

    // --- Attributes ------------------------------------------------------------------------
    // Replaces the value of an attribute of that name (its stored spelling stays),
    // or inserts a new one in name order.
    void SetAttribute(const NString& name, const NString& value);
    void SetAttributeInt(const NString& name, int32_t value);
    void SetAttributeInt64(const NString& name, int64_t value);
    // Twelve significant digits with "." as decimal point in any locale;
    // infinities are written "INF" and "-INF", not-a-number "NaN".
    void SetAttributeDouble(const NString& name, double value);
    void RemoveAttribute(const NString& name);
    // Removes every attribute whose name equals the given one (linear scan).
    void RemoveAttributesNamed(const NString& name);
    // Empties the attribute's name, marking it for RemoveAttributesNamed("").
    void ClearAttributeName(const NString& name);
    // Looks the name up and keeps the result for GetCachedAttribute.
    bool HasAttribute(const NString& name);
    // The value found by the last successful HasAttribute; throws "There is no
    // attribute in the cache. ..." (code 0) when it found nothing.
    NString GetCachedAttribute() const;
    NString GetAttributeOr(const NString& name, const NString& defaultValue) const;
    // Throws "Could not find required attribute ({0})." (code 0) when absent.
    NString GetRequiredAttribute(const NString& name) const;
    // Adds the attribute here and below wherever it is missing; does not go
    // below an item that has it already.
    void SetAttributeRecursive(const NString& name, const NString& value);
    // Gives every descendant the attributes of its nearest ancestor that has
    // them, unless it has its own; this item's own attributes go down only
    // when includeOwn is set.
    void InheritAttributes(bool includeOwn);
    // Lowers A-Z in the names of this item, its attributes and the whole subtree.
    void NormalizeNameCase();
    int32_t GetAttributeCount() const { return m_attributes.Count(); }
    // The attribute pairs in stored order.
    const NStringPair& GetAttributeAt(int32_t index) const { return m_attributes[index]; }

    // --- Sub-items -------------------------------------------------------------------------
    // The first direct sub-item with the name, kept for GetCachedSubItem.
    bool HasSubItem(const NString& name);
    // The same over the whole subtree, in document order.
    bool HasSubItemRecursive(const NString& name);
    // Throws "There is no subitem in the cache. ..." (code 0) when the last
    // search found nothing.
    NXmlItem* GetCachedSubItem() const;
    NXmlItem* FindSubItem(const NString& name) const;
    // Throws "Could not find required subitem ({0})." (code 0) when absent.
    NXmlItem* GetRequiredSubItem(const NString& name) const;
    NXmlItem* GetOrAddSubItem(const NString& name);
    NXmlItem* FindSubItemWithAttribute(const NString& name, const NString& attributeName,
                                       const NString& attributeValue) const;
    NXmlItem* GetOrAddSubItemWithAttribute(const NString& name, const NString& attributeName,
                                           const NString& attributeValue);
    NXmlItem* FindSubItemWithValue(const NString& name, const NString& value) const;
    NXmlItem* GetOrAddSubItemWithValue(const NString& name, const NString& value);
    // Appends a new sub-item with the name and returns it.
    NXmlItem* AddSubItem(const NString& name);
    int32_t CountSubItems(const NString& name) const;
    // Items with the name below this one (this one not counted).
    int32_t CountSubItemsRecursive(const NString& name) const;
    // Appends matching direct sub-items (or the subtree's, in document order)
    // to the array, which does not own them.
    void CollectSubItems(const NString& name, NArray<NXmlItem*, NKeep>& items) const;
    void CollectSubItemsRecursive(const NString& name, NArray<NXmlItem*, NKeep>& items) const;
    void DeleteSubItems();
    void DeleteSubItemsNamed(const NString& name);
    // Keeps the first sub-item of each name and deletes the later ones.
    void RemoveDuplicateSubItems();
    // Empties the names of the matching sub-items, marking them for
    // DeleteSubItemsNamed("").
    void ClearSubItemNames(const NString& name);
    // Sorts the sub-items by the attribute's value (missing as ""), not
    // stably; the sibling links follow the new order.
    void SortSubItemsByAttribute(const NString& attributeName);
    // With a parent: unlinks and deletes this item ("Index out of range." when
    // the parent does not hold it). Without one: deletes it; only for an item
    // made with `new`.
    void Delete();

    int32_t GetSubItemCount() const { return m_subItems.Count(); }
    NXmlItem* GetSubItem(int32_t index) const { return m_subItems[index]; }
    int32_t IndexOfSubItem(const NXmlItem* item) const;
    NXmlItem* GetParent() const { return m_parent; }
    NXmlItem* GetNextSibling() const { return m_next; }
    NXmlItem* GetPreviousSibling() const { return m_previous; }
    int32_t GetDepth() const { return m_depth; }

    NString GetName() const { return m_name; }
    NString GetValue() const { return m_value; }
    void SetName(const NString& name) { m_name = name; }
    void SetValue(const NString& value) { m_value = value; }

    // An object that the item owns and deletes when the kind is kOwnsAttached
    // (the fields m_attachedKind and m_attached, below).
    static constexpr int32_t kOwnsAttached = 2;

    // --- Binary values ---------------------------------------------------------------------
    // Bytes kept in the value as two upper-case hexadecimal digits each, or
    // the digits of their zlib compression (quality 100) when compress is set.
    // The value does not record which: readers pass the same flag.
    void SetBinaryValue(const void* data, int32_t size, bool compress);
    // The same for every byte of the stream, which is moved to its start first.
    void ReadBinaryValueFrom(NStream& stream, bool compress);
    // Writes the decoded bytes at the stream's position, then seeks back to
    // where they begin. A character that is no hexadecimal digit throws
    // "Invalid character to be converted to a number." (code 0), damaged
    // compressed data "Source compressed stream has invalid content."; in
    // both cases nothing is written.
    void WriteBinaryValueTo(NStream& stream, bool compressed) const;
    // Decodes at most capacity bytes into the buffer and returns their count;
    // an odd last digit is dropped. When the count is not capacity, policy 0
    // throws "Value doesn't have correct format." (code 0), policy 2 zeroes the
    // rest of the buffer, any other policy just returns the count. A value
    // that cannot be decoded throws with policy 0; with any other policy the
    // whole buffer is zeroed and 0 returned. A negative capacity throws "Trying
    // to read a block of negative size." (code 0).
    int32_t GetBinaryValue(void* buffer, int32_t capacity, bool compressed,
                           int32_t shortPolicy) const;

    // --- Writing ---------------------------------------------------------------------------
    // One item and its subtree as indented lines (a tab per level up to 32,
    // values broken at blanks after 60 characters) or compact text. An empty
    // name anywhere throws "XML entity cannot have empty name." (code 0); what
    // was written before it stays written. Deep trees do not recurse.
    void WriteIndented(NTextWriter& writer, const NXmlEntityCodec& codec, int32_t level) const;
    void WriteCompact(NTextWriter& writer, const NXmlEntityCodec& codec, int32_t level) const;
    // The declaration line naming the codec, then the document.
    void SaveToStream(NStream& stream, bool compact, const NString& codecName) const;
    // Writes a new file beside the path and renames it over the path once it is
    // complete and on disk, so that a failed save leaves the old file as it was.
    void SaveToFile(const NString& path, bool compact, const NString& codecName) const;
    // The compact document through zlib at quality 100.
    void SaveCompressed(NStream& stream, const NString& codecName) const;
    void SaveCompressedToFile(const NString& path, const NString& codecName) const;

    // --- Loading ---------------------------------------------------------------------------
    // Replaces attributes, value and sub-items (the name stays unless an element
    // is read) by the document in the stream, read as UTF-8 until its
    // declaration names another encoding. An attribute named twice is held
    // once, with the last value read. Returns false when the input holds no
    // markup at all. Bad markup throws "Invalid file contents. " and the reason
    // (code 256); the items read before it stay. Markup without any element
    // throws "The XML does not contain any elements." (code 0) when the item
    // has no name. The items, texts and attribute blocks read are carved from
    // 64 KiB slabs (slab.h): a text kept after its tree has gone keeps its slab.
    bool LoadFromStream(NStream& stream);
    void LoadFromFile(const NString& path);
    // A zlib stream of a document, or else (any failure of that attempt) the
    // same bytes read again from the start position as plain text. A zlib
    // stream that expands to more than 64 MiB throws "Invalid file contents.
    // The compressed XML expands to more than 67108864 bytes." (code 256).
    void LoadCompressed(NStream& stream);
    void LoadCompressedFromFile(const NString& path);

    // --- Copying and rearranging ------------------------------------------------------------
    // Makes this item a deep copy of the source (name, value, attributes and
    // the whole subtree); parent, siblings, depth, caches and attached object
    // stay. The source may lie anywhere, even inside this item's own tree: the
    // copy is taken in full before this item changes.
    NXmlItem& operator=(const NXmlItem& source);
    // Sets this item's parent and depth to the given ones, then appends deep
    // copies of the source's sub-items (no attached objects) behind the
    // sub-items this item has already. Deep trees are copied without recursion.
    void CopySubItems(const NXmlItem& source, NXmlItem* parent, int32_t depth);
    // Unless a direct sub-item with the name exists, appends one holding the
    // prefixed attributes and direct sub-items with the prefix taken off their
    // names (and, with copyAll, a copy of this whole item besides). The
    // prefixed originals stay. An empty prefix matches every name.
    void GroupPrefixed(const NString& prefix, const NString& name, bool copyAll);
    // Takes the prefix off the names of the prefixed attributes and direct
    // sub-items; attributes and sub-items that already had the shorter name
    // are dropped in their favour.
    void StripPrefix(const NString& prefix);
    // Mixes the other tree into this one at random, drawing from the shared
    // pseudo-random state; the sub-items of other that matched one here are
    // deleted from it. Mixing an item with its own tree (itself, an ancestor
    // or a descendant) throws "An XML item cannot be mixed with its own tree."
    // (code 0) and changes nothing.
    void Mix(NXmlItem& other, bool recursive);
    // The number of items below this one with the name whose attribute (""
    // when missing) the expression matches.
    int32_t CountMatching(const NString& name, const NString& attributeName,
                          const NSearchExpression& expression) const;
    // The same, matched against the values of A and B joined by one blank.
    int32_t CountMatchingJoined(const NString& name, const NString& attributeA,
                                const NString& attributeB,
                                const NSearchExpression& expression) const;
    // The same, an item counting when A matches expressionA or B expressionB.
    int32_t CountMatchingEither(const NString& name, const NString& attributeA,
                                const NSearchExpression& expressionA, const NString& attributeB,
                                const NSearchExpression& expressionB) const;

    // Loads the document from the stream, then replaces every element named
    // "INCLUDEXML" by the root of the file its attribute "src" names, relative
    // to the base folder, after substituting the values of its "INCLUDEXMLPARAM"
    // sub-items ("name", "value") for "{{name}}" and, lowered, "{{_name_}}".
    // The directive keeps its attributes beside the included root's and its
    // other sub-items after the included ones. Includes nest, each relative to
    // its own file's folder. A "src" that leaves the including file's folder,
    // by ".." or through a link, throws "Included file \"{0}\" lies outside
    // the folder of the including document." (code 256); includes nested
    // deeper than 32 levels (a file that includes itself) throw "Included
    // files are nested more than {0} levels deep ({1})." (code 256); included
    // files that add up to more than 16 MiB throw "Included files add more
    // than {0} bytes to the document ({1})." (code 256); an included file
    // without an element throws "The XML does not contain any elements."
    // (code 0). Each value is inserted once, never searched for placeholders
    // again. A missing attribute, a file that cannot be opened and bad markup
    // throw as GetRequiredAttribute, the file stream and LoadFromStream do;
    // what was expanded before stays.
    void LoadWithIncludes(NStream& stream, const NString& baseFolder);
    // The file at the path, its includes relative to the file's folder.
    void LoadWithIncludesFromFile(const NString& path);

    // Moves the pairs' texts into the attributes, appended behind the existing
    // ones without sorting; the array is left empty.
    void TakeAttributes(NArray<NStringPair*, NOwn>& pairs);
    // Removes attributes, value and sub-items; the name stays.
    void ClearContent();

private:
    friend class NXmlTreeBuilder;

    void LinkNewSubItem(NXmlItem* item);
    void WriteIndentedTo(NXmlOutput& out, int32_t level) const;
    void WriteCompactTo(NXmlOutput& out, int32_t level) const;
    void RelinkSubItems();
    int32_t FindAttributeIndex(const NString& name) const;

    NXmlItem* m_parent = nullptr;
    NXmlItem* m_next = nullptr;
    NXmlItem* m_previous = nullptr;
    NArray<NXmlItem*, NOwn> m_subItems;
    NString m_name;
    NString m_value;
    // The pairs themselves, not pointers to them: one block per item.
    NArray<NStringPair> m_attributes;
    mutable NStringPair* m_attributeCache = nullptr;
    mutable NXmlItem* m_subItemCache = nullptr;
    int32_t m_depth = 0; // beside m_attachedKind: no padding between them

public:
    int32_t m_attachedKind = 0;
    NObject* m_attached = nullptr;
};

// Writes a new file beside the path through the callback, puts it on disk
// and renames it over the path; on any failure (the callback's too) the new
// file is removed and the file at the path stays as it was. A file that
// cannot be created throws code 257.
void NWriteFileReplacing(const NString& path, const std::function<void(NStream&)>& write);

// Reads a double as SetAttributeDouble writes it: "INF", "-INF" and "NaN",
// and the C spellings "inf", "infinity" and "nan" in any case with an
// optional sign; any other text as NString::ToDouble reads it (never fails).
double NXmlTextToDouble(const NString& text);
