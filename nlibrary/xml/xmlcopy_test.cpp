/*
 * Checks copying, grouping, prefix stripping, mixing and counting on small trees that are compared
 * as text. FillSample builds a common tree and Dump writes a tree out, checking parent, depth and
 * sibling links as it descends, so each comparison also covers the structure. The mixing cases set
 * the global random state first, because the outcome depends on each draw and its order.
 */
#include "nlibrary/core/globals.h"
#include "nlibrary/core/searchpattern.h"
#include "nlibrary/xml/xmlitem.h"
#include "test_support.h"

#include <string>

namespace {

// name(attr=value,...)[children]; checks parent, depth and sibling links on the way.
std::string Dump(const NXmlItem& item) {
    std::string out = item.GetName().ToUtf8();
    if (!item.GetValue().IsEmpty())
        out += "'" + item.GetValue().ToUtf8() + "'";
    if (item.GetAttributeCount() > 0) {
        out += "(";
        for (int32_t i = 0; i < item.GetAttributeCount(); ++i) {
            const NStringPair& pair = item.GetAttributeAt(i);
            out += (i ? "," : "") + pair.name.ToUtf8() + "=" + pair.value.ToUtf8();
        }
        out += ")";
    }
    if (item.GetSubItemCount() > 0) {
        out += "[";
        // Descends by recursion, so it is meant for shallow trees; the case with 200000 levels
        // counts them in a loop instead.
        for (int32_t i = 0; i < item.GetSubItemCount(); ++i) {
            NXmlItem* sub = item.GetSubItem(i);
            EXPECT_EQ(sub->GetParent(), &item);
            EXPECT_EQ(sub->GetDepth(), item.GetDepth() + 1);
            EXPECT_EQ(sub->GetPreviousSibling(), i > 0 ? item.GetSubItem(i - 1) : nullptr);
            EXPECT_EQ(sub->GetNextSibling(),
                      i + 1 < item.GetSubItemCount() ? item.GetSubItem(i + 1) : nullptr);
            out += (i ? " " : "") + Dump(*sub);
        }
        out += "]";
    }
    return out;
}

// root(k=v)[a'x'(n=1)[deep] b]
void FillSample(NXmlItem& root) {
    root.SetName("root"_ns);
    root.SetAttribute("k"_ns, "v"_ns);
    NXmlItem* a = root.AddSubItem("a"_ns);
    a->SetValue("x"_ns);
    a->SetAttribute("n"_ns, "1"_ns);
    a->AddSubItem("deep"_ns);
    root.AddSubItem("b"_ns);
}

// Something to hang on an item, to see whether assignment leaves the attached object in place.
struct TestObject : NObject {
    ~TestObject() override = default;
};

} // namespace

TEST(XmlCopy, AssignmentMakesADeepCopyAtItsOwnDepth) {
    NXmlItem source;
    FillSample(source);
    // The target lies at depth 2, below holder and t, while the source is a root at 0; the copied
    // levels must be counted from the target.
    NXmlItem holder("holder"_ns);
    NXmlItem* target = holder.AddSubItem("t"_ns)->AddSubItem("target"_ns);
    // The old attribute and sub-item have to disappear in the assignment, but the attached object
    // has to stay.
    target->SetAttribute("old"_ns, "1"_ns);
    target->AddSubItem("gone"_ns);
    target->m_attachedKind = NXmlItem::kOwnsAttached;
    target->m_attached = new TestObject;
    NObject* attached = target->m_attached;

    *target = source;
    EXPECT_EQ(Dump(*target), "root(k=v)[a'x'(n=1)[deep] b]");
    EXPECT_EQ(target->GetDepth(), 2);
    // Target 2, a 3, deep 4.
    EXPECT_EQ(target->GetSubItem(0)->GetSubItem(0)->GetDepth(), 4);
    EXPECT_EQ(target->GetParent()->GetName(), "t"_ns);
    EXPECT_EQ(target->m_attached, attached);

    // Nothing is shared with the source.
    source.GetSubItem(0)->SetAttribute("n"_ns, "2"_ns);
    source.GetSubItem(0)->DeleteSubItems();
    EXPECT_EQ(Dump(*target), "root(k=v)[a'x'(n=1)[deep] b]");
}

TEST(XmlCopy, AssignmentFromItsOwnTree) {
    NXmlItem self;
    FillSample(self);
    self = self;
    EXPECT_EQ(Dump(self), "root(k=v)[a'x'(n=1)[deep] b]");

    NXmlItem fromChild;
    FillSample(fromChild);
    // The source is among the sub-items that the assignment clears, so this works only because the
    // copy is finished before.
    fromChild = *fromChild.GetSubItem(0);
    EXPECT_EQ(Dump(fromChild), "a'x'(n=1)[deep]");

    NXmlItem fromParent;
    FillSample(fromParent);
    // The tree is copied as it stood before the assignment: the old b appears once inside the new
    // one, and the copy does not go on into itself.
    NXmlItem* b = fromParent.GetSubItem(1);
    *b = fromParent;
    EXPECT_EQ(Dump(fromParent), "root(k=v)[a'x'(n=1)[deep] root(k=v)[a'x'(n=1)[deep] b]]");
}

TEST(XmlCopy, CopySubItemsFollowTheExistingOnes) {
    NXmlItem source;
    FillSample(source);
    NXmlItem parent("p"_ns);
    NXmlItem* target = parent.AddSubItem("target"_ns);
    target->AddSubItem("own"_ns)->AddSubItem("inner"_ns);
    // The depth is taken as given, although parent is at 0. The sub-items already there follow:
    // own goes from 2 to 6 and inner from 3 to 7.
    target->CopySubItems(source, &parent, 5);
    EXPECT_EQ(target->GetDepth(), 5);
    EXPECT_EQ(target->GetSubItem(0)->GetSubItem(0)->GetDepth(), 7);
    // Only sub-items are copied, so the name is given by hand to make the text complete.
    NXmlItem check("target"_ns);
    check.CopySubItems(*target, nullptr, 0);
    EXPECT_EQ(Dump(check), "target[own[inner] a'x'(n=1)[deep] b]");

    // Copying into itself copies what was there before.
    check.CopySubItems(check, nullptr, 0);
    EXPECT_EQ(Dump(check), "target[own[inner] a'x'(n=1)[deep] b own[inner] a'x'(n=1)[deep] b]");
}

TEST(XmlCopy, DeepTreesCopyWithoutRecursion) {
    NXmlItem source("root"_ns);
    NXmlItem* item = &source;
    // Copying this by recursion would take a nested call for each of the 200000 levels.
    for (int i = 0; i < 200000; ++i)
        item = item->AddSubItem("level"_ns);
    NXmlItem copy;
    copy = source;
    int32_t levels = 0;
    for (const NXmlItem* p = &copy; p->GetSubItemCount() > 0; p = p->GetSubItem(0))
        ++levels;
    EXPECT_EQ(levels, 200000);
}

TEST(XmlCopy, GroupPrefixedGathersIntoANewSubItem) {
    NXmlItem item("item"_ns);
    item.SetAttribute("p_x"_ns, "1"_ns);
    item.SetAttribute("q"_ns, "2"_ns);
    NXmlItem* pa = item.AddSubItem("p_a"_ns);
    pa->SetValue("v"_ns);
    pa->AddSubItem("c"_ns);
    item.AddSubItem("b"_ns);

    // The group gets x=1 and a with its value and sub-item, while p_x and p_a remain in the item.
    item.GroupPrefixed("p_"_ns, "grp"_ns, false);
    EXPECT_EQ(Dump(item), "item(p_x=1,q=2)[p_a'v'[c] b grp(x=1)[a'v'[c]]]");

    // A sub-item of that name exists already: nothing changes.
    item.GroupPrefixed(""_ns, "GRP"_ns, true);
    EXPECT_EQ(Dump(item), "item(p_x=1,q=2)[p_a'v'[c] b grp(x=1)[a'v'[c]]]");

    NXmlItem all("all"_ns);
    all.SetAttribute("p_x"_ns, "1"_ns);
    all.AddSubItem("p_a"_ns);
    // The group first receives everything under the old names, p_x and p_a, and then x and a
    // beside them.
    all.GroupPrefixed("p_"_ns, "g"_ns, true);
    EXPECT_EQ(Dump(all), "all(p_x=1)[p_a g(p_x=1,x=1)[p_a a]]");

    // The empty prefix takes every attribute and sub-item, but not the group.
    NXmlItem every("e"_ns);
    every.SetAttribute("a"_ns, "1"_ns);
    every.AddSubItem("s"_ns);
    every.GroupPrefixed(""_ns, "g"_ns, false);
    EXPECT_EQ(Dump(every), "e(a=1)[s g(a=1)[s]]");
}

TEST(XmlCopy, StripPrefixReplacesNamesakes) {
    NXmlItem item("item"_ns);
    item.SetAttribute("p_a"_ns, "1"_ns);
    item.SetAttribute("a"_ns, "2"_ns);
    // Both attributes would be called a; the one that had the prefix keeps its value, 1.
    item.StripPrefix("p_"_ns);
    EXPECT_EQ(Dump(item), "item(a=1)");

    // Renaming leaves the names out of order until the end; namesakes are
    // still all found.
    NXmlItem order("o"_ns);
    // Renaming p_a first gives b, a, p_b, z. When p_b is then renamed, b stands before a, where a
    // search that relies on order could miss it. The prefix is given as "P_" to show that case
    // does not matter.
    for (const char* name : {"b", "p_a", "p_b", "z"})
        order.SetAttribute(NString(name), NString(name));
    order.StripPrefix("P_"_ns);
    EXPECT_EQ(Dump(order), "o(a=p_a,b=p_b,z=z)");
    // Looks up by name once more, which depends on the order being restored.
    EXPECT_EQ(order.GetAttributeOr("b"_ns, ""_ns), "p_b"_ns);

    // One namesake stands before the prefixed sub-item and one after it; both must go, and the new
    // a stays in its own place.
    NXmlItem subs("s"_ns);
    subs.AddSubItem("a"_ns)->SetValue("old"_ns);
    subs.AddSubItem("p_a"_ns)->SetValue("new"_ns);
    subs.AddSubItem("c"_ns);
    subs.AddSubItem("a"_ns)->SetValue("old2"_ns);
    subs.StripPrefix("p_"_ns);
    EXPECT_EQ(Dump(subs), "s[a'new' c]");
}

TEST(XmlCopy, MixWithoutRecursionNeverDescends) {
    // Several starting states, so that different branches of the draw are taken.
    for (uint32_t seed : {1u, 2u, 3u, 77u, 12345u, 0xDEADBEEFu}) {
        NGlobals().randomState.x = seed;
        NXmlItem mine("m"_ns);
        // Two neighbours called a make the branch for a following namesake reachable, and c has no
        // partner in other at all.
        for (const char* name : {"a", "a", "b", "c"})
            mine.AddSubItem(NString(name))->AddSubItem("mine"_ns)->AddSubItem("inner"_ns);
        NXmlItem other("o"_ns);
        other.SetAttribute("attr"_ns, "1"_ns);
        for (const char* name : {"a", "b", "d"})
            other.AddSubItem(NString(name))->AddSubItem("theirs"_ns);

        mine.Mix(other, false);
        // The matched sub-items are consumed; the unmatched one stays.
        EXPECT_EQ(Dump(other), "o(attr=1)[d[theirs]]") << seed;
        // Only d can appear without sub-items: it has no namesake here, and such items are copied
        // with name, value and attributes alone.
        for (int32_t i = 0; i < mine.GetSubItemCount(); ++i) {
            std::string sub = Dump(*mine.GetSubItem(i));
            std::string name = mine.GetSubItem(i)->GetName().ToUtf8();
            // Either untouched or a whole copy; never a mixture.
            EXPECT_TRUE(sub == name + "[mine[inner]]" || sub == name + "[theirs]" || sub == "d")
                << seed << " " << sub;
        }
        // Called for the link checks inside it; the text is not needed.
        Dump(mine);
    }
}

TEST(XmlCopy, MixDrawsInOrder) {
    // x -> x * 214013 + 2531011; draws r = x >> 16 (Python computes them).
    // Seed 0: draws 38, 7719, 54006, 2437, 41623, 11797.
    NGlobals().randomState.x = 0;
    NXmlItem mine("m"_ns);
    mine.SetValue("mine"_ns);
    mine.AddSubItem("s"_ns)->SetValue("keep"_ns);
    NXmlItem other("o"_ns);
    other.SetValue("theirs"_ns);
    other.AddSubItem("s"_ns)->SetValue("other"_ns);
    other.AddSubItem("t"_ns)->SetValue("t"_ns);
    other.SetAttribute("x"_ns, "1"_ns);
    mine.Mix(other, true);
    // 38: even, value stays; 7719 & 7 = 7: recursive mix of s, whose own
    // value draw 54006 is even; t: 2437 odd, copied; x: 41623 % 3 = 1, skipped.
    EXPECT_EQ(Dump(mine), "m'mine'[s'keep' t't']");
    // The sixth number comes next, so the mix made exactly five draws. An extra or missing draw
    // would show here even if the tree came out the same.
    EXPECT_EQ(NRandomDraw(), 11797u);
}

TEST(XmlCopy, MixRefusesItsOwnTree) {
    NXmlItem root;
    FillSample(root);
    // The item itself, a descendant and an ancestor are refused in turn, before anything is drawn
    // or changed, as the last line confirms.
    EXPECT_NEXCEPTION(root.Mix(root, true), "An XML item cannot be mixed with its own tree.", 0);
    EXPECT_NEXCEPTION(root.Mix(*root.GetSubItem(0), true),
                      "An XML item cannot be mixed with its own tree.", 0);
    EXPECT_NEXCEPTION(root.GetSubItem(0)->Mix(root, false),
                      "An XML item cannot be mixed with its own tree.", 0);
    EXPECT_EQ(Dump(root), "root(k=v)[a'x'(n=1)[deep] b]");
}

TEST(XmlCopy, CountsMatchesBelowTheItem) {
    NXmlItem root("preset"_ns);
    // The root would match by name and tag, so the count of 2 below shows that it is left out.
    root.SetAttribute("tag"_ns, "drum"_ns);
    NXmlItem* group = root.AddSubItem("group"_ns);
    struct {
        const char* tag;
        const char* kind;
    } presets[] = {{"drum", "loop"}, {"bass", "drum"}, {"Drum", "one"}};
    for (auto& p : presets) {
        // Upper case here and "Drum" above show that neither names nor search words depend on
        // case.
        NXmlItem* item = group->AddSubItem("PRESET"_ns);
        item->SetAttribute("tag"_ns, NString(p.tag));
        item->SetAttribute("kind"_ns, NString(p.kind));
    }
    // Has the right tag but another name, so it must not count.
    group->AddSubItem("other"_ns)->SetAttribute("tag"_ns, "drum"_ns);
    NSearchExpression drum;
    drum.Set("drum"_ns);
    NSearchExpression loop;
    loop.Set("loop"_ns);
    NSearchExpression drumLoop;
    drumLoop.Set("drum&loop|bass&drum"_ns);
    EXPECT_EQ(root.CountMatching("preset"_ns, "tag"_ns, drum), 2);
    EXPECT_EQ(root.CountMatching("preset"_ns, "missing"_ns, drum), 0);
    // The joined texts are "drum loop", "bass drum" and "Drum one"; the first two each contain
    // both words of one alternative.
    EXPECT_EQ(root.CountMatchingJoined("preset"_ns, "tag"_ns, "kind"_ns, drumLoop), 2);
    // The first preset satisfies both expressions but counts once, and the third matches by its
    // tag: 2.
    EXPECT_EQ(root.CountMatchingEither("preset"_ns, "kind"_ns, loop, "tag"_ns, drum), 2);
    // Now the second matches by its kind and the other two by their tags, which makes 3.
    EXPECT_EQ(root.CountMatchingEither("preset"_ns, "kind"_ns, drum, "tag"_ns, drum), 3);
}
