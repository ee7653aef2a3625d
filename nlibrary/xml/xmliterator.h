// Cursors over the items of an NXmlItem tree: the direct sub-items with a
// name, the direct sub-items whose names begin with a prefix, and a whole
// subtree in document order.
//
// The cursors own nothing. The name and tree cursors may delete their current
// item (DeleteCurrent) and go on; any other change to the walked items during
// a walk is not supported. Names compare ignoring the case of A-Z and accents.
//
//   NXmlItemIterator it;
//   it.Init(&root, "item"_ns);
//   while (NXmlItem* item = it.Next())
//       Use(item);
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/string.h"

#include <cstdint>

class NXmlItem;

class NXmlItemIterator {
public:
    void Init(NXmlItem* parent, const NString& name);
    // The next sub-item with the name, or null when none is left.
    NXmlItem* Next();
    // Throws "XML item iterator has not been initialized." (code 0) without one.
    NXmlItem* GetCurrent() const;
    // Deletes the current item; the next Next looks at the item that followed
    // it. Throws as GetCurrent without a current item.
    void DeleteCurrent();

private:
    NXmlItem* m_parent = nullptr;
    NXmlItem* m_current = nullptr;
    NString m_name;
    int32_t m_index = -1;
    bool m_removed = false;
};

class NXmlItemPrefixIterator {
public:
    void Init(NXmlItem* parent, const NString& prefix);
    // The next sub-item whose name begins with the prefix, or null.
    NXmlItem* Next();
    // Throws "XML item prefix iterator has not been initialized." (code 0) without one.
    NXmlItem* GetCurrent() const;

private:
    NXmlItem* m_parent = nullptr;
    NXmlItem* m_current = nullptr;
    NString m_prefix;
    int32_t m_index = -1;
};

struct NXmlTreeIteratorFrame {
    NXmlItem* item;
    int32_t index; // the last visited sub-item of item; -1 before the first
};

class NXmlItemTreeIterator {
public:
    // The root becomes current; the first Next gives its first sub-item, so the
    // walk visits the items below the root.
    void Init(NXmlItem* root);
    // The next item in document order, or null at the end.
    NXmlItem* Next();
    // Throws "XML item iterator has not been initialized." (code 0) without one.
    NXmlItem* GetCurrent() const;
    // Deletes the current item (NXmlItem::Delete) with everything below it;
    // throws as GetCurrent without a current item.
    void DeleteCurrent();

private:
    void Pop();

    NArray<NXmlTreeIteratorFrame> m_stack;
    NXmlItem* m_current = nullptr;
    bool m_removed = false;
    const void* m_deleted = nullptr; // compared with frames, never read
};
