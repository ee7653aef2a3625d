/*
 * Walks by array index rather than by sibling links. After a deletion the following item moves
 * into the freed place, so a flag makes the next step look at the same index again. Each Next
 * clears the current item before it searches, so GetCurrent throws once a walk has ended. The tree
 * cursor keeps a stack of items with an index for each instead of recursing, and its Init must
 * precede the first Next.
 */
#include "nlibrary/xml/xmliterator.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/xml/xmlitem.h"

namespace {

[[noreturn]] void ThrowNotInitialized() {
    throw NException("XML item iterator has not been initialized."_ns, 0);
}

} // namespace

void NXmlItemIterator::Init(NXmlItem* parent, const NString& name) {
    m_parent = parent;
    m_name = name;
    // One before the first, since Next advances before it looks.
    m_index = -1;
    m_current = nullptr;
    m_removed = false;
}

NXmlItem* NXmlItemIterator::Next() {
    if (!m_removed)
        ++m_index;
    m_removed = false;
    m_current = nullptr;
    if (!m_parent)
        return nullptr;
    // The count is read anew each round because DeleteCurrent shrinks the array between calls.
    for (; m_index < m_parent->GetSubItemCount(); ++m_index) {
        NXmlItem* item = m_parent->GetSubItem(m_index);
        if (NString::CompareNoCase(item->GetName(), m_name) == 0)
            return m_current = item;
    }
    return nullptr;
}

NXmlItem* NXmlItemIterator::GetCurrent() const {
    if (!m_current)
        ThrowNotInitialized();
    return m_current;
}

void NXmlItemIterator::DeleteCurrent() {
    if (!m_current)
        ThrowNotInitialized();
    m_removed = true;
    NXmlItem* item = m_current;
    // Cleared before the item is freed, so a second DeleteCurrent throws instead of using a dead
    // pointer.
    m_current = nullptr;
    item->Delete();
}

void NXmlItemPrefixIterator::Init(NXmlItem* parent, const NString& prefix) {
    m_parent = parent;
    m_prefix = prefix;
    m_index = -1;
    m_current = nullptr;
}

NXmlItem* NXmlItemPrefixIterator::Next() {
    ++m_index;
    m_current = nullptr;
    if (!m_parent)
        return nullptr;
    int32_t n = m_prefix.Length();
    for (; m_index < m_parent->GetSubItemCount(); ++m_index) {
        NXmlItem* item = m_parent->GetSubItem(m_index);
        NString name = item->GetName();
        // The length is tested first: a name shorter than the prefix cannot match. With a prefix
        // of length 0 every sub-item does.
        if (name.Length() >= n && NString::CompareNoCase(name, 0, m_prefix, 0, n) == 0)
            return m_current = item;
    }
    return nullptr;
}

NXmlItem* NXmlItemPrefixIterator::GetCurrent() const {
    if (!m_current)
        throw NException("XML item prefix iterator has not been initialized."_ns, 0);
    return m_current;
}

void NXmlItemTreeIterator::Init(NXmlItem* root) {
    m_stack.Clear(false, true);
    m_stack.Append(NXmlTreeIteratorFrame{root, -1});
    m_current = root;
    m_removed = false;
}

void NXmlItemTreeIterator::Pop() {
    m_stack.RemoveAt(m_stack.Count() - 1, false, true);
}

NXmlItem* NXmlItemTreeIterator::Next() {
    m_current = nullptr;
    if (m_stack.IsEmpty())
        return nullptr;
    if (m_removed) {
        m_removed = false;
        // The deleted item had been pushed when its frame is on top: its
        // frame points at freed memory and goes; the place it held in the
        // parent's array now holds the item that followed it.
        if (m_stack[m_stack.Count() - 1].item == m_deleted)
            Pop();
        if (m_stack.IsEmpty())
            return nullptr;
    } else {
        ++m_stack[m_stack.Count() - 1].index;
    }
    // Drops finished frames and advances the parent's index: in root{x{y}, z}, after y the frame
    // of x ends and the root goes from 0 to 1.
    for (;;) {
        NXmlTreeIteratorFrame& top = m_stack[m_stack.Count() - 1];
        if (top.index >= 0 && top.index < top.item->GetSubItemCount())
            break;
        Pop();
        if (m_stack.IsEmpty())
            return nullptr;
        ++m_stack[m_stack.Count() - 1].index;
    }
    NXmlTreeIteratorFrame& top = m_stack[m_stack.Count() - 1];
    NXmlItem* item = top.item->GetSubItem(top.index);
    // Append may move the frames, so top must not be used after it.
    if (item->GetAttributeCount() > 0 || item->GetSubItemCount() > 0)
        m_stack.Append(NXmlTreeIteratorFrame{item, -1});
    return m_current = item;
}

NXmlItem* NXmlItemTreeIterator::GetCurrent() const {
    if (!m_current)
        ThrowNotInitialized();
    return m_current;
}

void NXmlItemTreeIterator::DeleteCurrent() {
    if (!m_current)
        ThrowNotInitialized();
    NXmlItem* item = m_current;
    m_removed = true;
    // Kept to recognize the item's own frame later; no frame lies deeper, because the current item
    // has not been entered yet.
    m_deleted = item;
    m_current = nullptr;
    item->Delete();
}
