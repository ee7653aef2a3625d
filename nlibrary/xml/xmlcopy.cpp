// Copying whole trees, grouping and stripping name prefixes, mixing trees and
// counting matches in a subtree.
#include "nlibrary/core/exception.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/searchpattern.h"
#include "nlibrary/core/sort.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/xml/xmlitem.h"
#include "nlibrary/xml/xmliterator.h"

namespace {

bool SameName(const NString& a, const NString& b) {
    return NString::CompareNoCase(a, b) == 0;
}

// Whether the first prefix-length characters of the name equal the prefix.
bool HasPrefix(const NString& name, const NString& prefix) {
    // The length is tested first, so a name shorter than the prefix does not match. An empty
    // prefix matches every name.
    int32_t n = prefix.Length();
    return name.Length() >= n && NString::CompareNoCase(name, 0, prefix, 0, n) == 0;
}

// Cuts by length alone and does not check that the prefix is there: "p_x" without "p_" is "x", and
// a name no longer than the prefix becomes empty.
NString WithoutPrefix(const NString& name, const NString& prefix) {
    int32_t n = prefix.Length() < name.Length() ? prefix.Length() : name.Length();
    return name.Mid(n, name.Length() - n);
}

// Follows the parent links upwards. An item counts as within itself, which Mix relies on to refuse
// an item mixed with itself.
bool IsWithin(const NXmlItem* item, const NXmlItem* ancestor) {
    for (const NXmlItem* p = item; p; p = p->GetParent())
        if (p == ancestor)
            return true;
    return false;
}

// Visits the descendants at every depth but not the root itself. The cast only serves the
// iterator's signature; the predicates take the items as const.
template <typename Matches> int32_t CountBelow(const NXmlItem* root, Matches matches) {
    NXmlItemTreeIterator it;
    it.Init(const_cast<NXmlItem*>(root));
    int32_t n = 0;
    while (NXmlItem* item = it.Next())
        if (matches(*item))
            ++n;
    return n;
}

} // namespace

NXmlItem& NXmlItem::operator=(const NXmlItem& source) {
    // The copy is complete before this item changes, so the source may be this
    // item, one of its descendants or one of its ancestors.
    NXmlItem copy(source.m_name);
    copy.m_value = source.m_value;
    copy.m_attributes = source.m_attributes;
    // Copied at this item's depth, so the sub-items can move over below without being renumbered.
    copy.CopySubItems(source, nullptr, m_depth);

    // The source is not read from here on, since it may be one of the sub-items being cleared.
    // Parent, depth and attached object are not taken from it.
    ClearContent();
    m_name = copy.m_name;
    m_value = copy.m_value;
    m_attributes = std::move(copy.m_attributes);
    for (NXmlItem* item : copy.m_subItems) {
        item->m_parent = this;
        m_subItems.Append(item);
    }
    // The items belong to this item now, so the temporary must let go of them before it is
    // destroyed.
    copy.m_subItems.Clear(true, true);
    RelinkSubItems();
    return *this;
}

// Appends copies of the source's sub-items after those already here, and sets this item's parent
// and depth as told. The parent's own list is not changed, and neither are this item's name, value
// and attributes.
void NXmlItem::CopySubItems(const NXmlItem& source, NXmlItem* parent, int32_t depth) {
    // The copies grow under a detached holder, so that walking the source
    // never meets them even when the source contains this item.
    NXmlItem holder;
    // The holder stands in for this item at its new depth, so copies linked below it get their
    // final depths: with depth 5 the first level is at 6.
    holder.m_depth = depth;
    struct Pending {
        const NXmlItem* from;
        NXmlItem* to;
    };
    // A list of work instead of recursion, so a very deep tree cannot exhaust the call stack. For
    // root[a[deep] b] the first round copies a and b and notes a; the second copies deep. Siblings
    // keep their order, as each round copies one whole list.
    NArray<Pending> pending;
    pending.Append(Pending{&source, &holder});
    while (!pending.IsEmpty()) {
        Pending next = pending[pending.Count() - 1];
        pending.RemoveAt(pending.Count() - 1);
        for (const NXmlItem* sub : next.from->m_subItems) {
            NXmlItem* copy = new NXmlItem(sub->m_name);
            copy->m_value = sub->m_value;
            copy->m_attributes = sub->m_attributes;
            next.to->LinkNewSubItem(copy);
            if (!sub->m_subItems.IsEmpty())
                pending.Append(Pending{sub, copy});
        }
    }

    m_parent = parent;
    if (depth != m_depth) {
        // Sub-items already here keep depth = parent's depth + 1.
        m_depth = depth;
        NArray<NXmlItem*, NKeep> moved;
        moved.Append(this);
        while (!moved.IsEmpty()) {
            NXmlItem* item = moved[moved.Count() - 1];
            moved.RemoveAt(moved.Count() - 1);
            for (NXmlItem* sub : item->m_subItems) {
                sub->m_depth = item->m_depth + 1;
                moved.Append(sub);
            }
        }
    }
    for (NXmlItem* item : holder.m_subItems) {
        item->m_parent = this;
        m_subItems.Append(item);
    }
    holder.m_subItems.Clear(true, true);
    RelinkSubItems();
}

// The originals stay where they are; the group receives copies with the prefix cut off. With
// copyAll it starts as a copy of this whole item, so it holds the prefixed names as well as the
// shortened ones. If a sub-item has the name already, nothing changes.
void NXmlItem::GroupPrefixed(const NString& prefix, const NString& name, bool copyAll) {
    if (FindSubItem(name))
        return;
    NXmlItem* group = new NXmlItem();
    // Needed before the assignment, which numbers the copied sub-items from the group's own depth.
    group->m_depth = m_depth + 1;
    // Done while the group is not linked yet, so that it does not receive a copy of itself; for
    // the same reason a failure has to delete it here.
    if (copyAll) {
        try {
            *group = *this;
        } catch (...) {
            delete group;
            throw;
        }
    }
    LinkNewSubItem(group);

    for (int32_t i = 0; i < m_attributes.Count(); ++i) {
        const NStringPair& pair = m_attributes[i];
        if (HasPrefix(pair.name, prefix))
            group->SetAttribute(WithoutPrefix(pair.name, prefix), pair.value);
    }
    NXmlItemPrefixIterator it;
    it.Init(this, prefix);
    while (NXmlItem* sub = it.Next()) {
        // The group is the last sub-item and can match too, with an empty prefix or, after
        // copyAll, under this item's name. Going on would copy it into itself.
        if (sub == group)
            break;
        NXmlItem* copy = group->AddSubItem(WithoutPrefix(sub->m_name, prefix));
        // The assignment below also takes over the name, so the shortened one is kept and put
        // back.
        NString copiedName = copy->m_name;
        *copy = *sub;
        copy->m_name = copiedName;
    }
    // Set last, because the copy made for copyAll brought this item's name with it.
    group->m_name = name;
}

// A prefixed entry wins over one that already has the shortened name: p_a=1 and a=2 become a=1.
// Losers only get an empty name at first and are removed together afterwards, so positions hold
// during the loops. An entry named exactly like the prefix ends up empty and goes as well.
void NXmlItem::StripPrefix(const NString& prefix) {
    for (int32_t i = 0; i < m_attributes.Count(); ++i) {
        NStringPair& pair = m_attributes[i];
        if (!HasPrefix(pair.name, prefix))
            continue;
        NString stripped = WithoutPrefix(pair.name, prefix);
        // Renaming breaks the name order until the sort below, so namesakes
        // are looked for one by one rather than by bisection.
        for (int32_t j = 0; j < m_attributes.Count(); ++j)
            if (j != i && SameName(m_attributes[j].name, stripped))
                m_attributes[j].name = NString();
        pair.name = stripped;
    }
    RemoveAttributesNamed(NString());
    NQuickSort(m_attributes, 0, m_attributes.Count() - 1,
               [](const NStringPair& a, const NStringPair& b) {
                   return NString::CompareNoCase(a.name, b.name);
               });

    NXmlItemPrefixIterator it;
    it.Init(this, prefix);
    while (NXmlItem* sub = it.Next()) {
        NString stripped = WithoutPrefix(sub->m_name, prefix);
        // Namesakes are blanked before the current item is renamed; the other way round it would
        // be blanked with them.
        ClearSubItemNames(stripped);
        it.GetCurrent()->m_name = stripped;
    }
    DeleteSubItemsNamed(NString());
}

// Merges the other tree into this one at random and uses it up on the way: each sub-item of other
// that finds a namesake here is deleted from it. The draws come in a fixed order, for the value,
// the sub-items here, those left in other, and the attributes, so one random state gives one
// result.
void NXmlItem::Mix(NXmlItem& other, bool recursive) {
    if (IsWithin(this, &other) || IsWithin(&other, this))
        throw NException(tr("An XML item cannot be mixed with its own tree."_ns), 0);
    m_subItemCache = nullptr;
    other.m_subItemCache = nullptr;
    if (NRandomDraw() & 1)
        m_value = other.m_value;
    // The count is read anew in each round, so sub-items added in the loop are visited too.
    for (int32_t i = 0; i < m_subItems.Count(); ++i) {
        NXmlItem* sub = m_subItems[i];
        NString name = sub->m_name;
        bool namesakeFollows =
            i + 1 < m_subItems.Count() && SameName(m_subItems[i + 1]->m_name, name);
        NXmlItem* match = other.FindSubItem(name);
        if (!match)
            continue;
        // Of eight equal chances, 0 keeps the sub-item and 1 replaces it. 2 adds a copy or deletes
        // the sub-item, but only if a namesake comes next; otherwise it mixes like 3 to 7, which
        // do nothing unless recursive is set.
        uint32_t k = NRandomDraw() & 7;
        if (k == 1) {
            *sub = *match;
        } else if (k == 2 && namesakeFollows) {
            if ((NRandomDraw() & 1) == 0) {
                *AddSubItem(name) = *match;
            } else {
                sub->Delete();
                // The next sub-item has moved into this position and would otherwise be skipped.
                --i;
            }
        } else if (k != 0 && recursive) {
            sub->Mix(*match, true);
        }
        // Also after a draw of 0. With two sub-items a here and one in other, only the first gets
        // a partner.
        match->Delete();
    }
    // What is left found no partner. Half of it, on average, is copied, without its own sub-items.
    for (const NXmlItem* sub : other.m_subItems) {
        if (!(NRandomDraw() & 1))
            continue;
        NXmlItem* copy = AddSubItem(sub->m_name);
        copy->m_value = sub->m_value;
        copy->m_attributes = sub->m_attributes;
    }
    for (const NStringPair& pair : other.m_attributes)
        if (NRandomDraw() % 3 == 0)
            SetAttribute(pair.name, pair.value);
}

// An item without the attribute is matched as if it held empty text.
int32_t NXmlItem::CountMatching(const NString& name, const NString& attributeName,
                                const NSearchExpression& expression) const {
    return CountBelow(this, [&](const NXmlItem& item) {
        return SameName(item.m_name, name) &&
               expression.Matches(item.GetAttributeOr(attributeName, NString()));
    });
}

// The expression sees both values as one text with a space between, so "drum&loop" can find one
// word in each.
int32_t NXmlItem::CountMatchingJoined(const NString& name, const NString& attributeA,
                                      const NString& attributeB,
                                      const NSearchExpression& expression) const {
    return CountBelow(this, [&](const NXmlItem& item) {
        return SameName(item.m_name, name) &&
               expression.Matches(item.GetAttributeOr(attributeA, NString()) + " "_ns +
                                  item.GetAttributeOr(attributeB, NString()));
    });
}

// Each value has its own expression, and an item that satisfies both still counts once.
int32_t NXmlItem::CountMatchingEither(const NString& name, const NString& attributeA,
                                      const NSearchExpression& expressionA,
                                      const NString& attributeB,
                                      const NSearchExpression& expressionB) const {
    return CountBelow(this, [&](const NXmlItem& item) {
        return SameName(item.m_name, name) &&
               (expressionA.Matches(item.GetAttributeOr(attributeA, NString())) ||
                expressionB.Matches(item.GetAttributeOr(attributeB, NString())));
    });
}
