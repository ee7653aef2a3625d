/*
 * Exercises control points and the curve that owns them, from defaults and name tables through
 * editing, sorting and validation to the XML round trip. Most curve tests build their points with
 * a small helper that appends them exactly as listed, then run one operation and compare the x
 * values that remain. Serialisation is tested by filling XML items by hand or by saving, then
 * loading into objects whose old values would show if they were not overwritten. The sorting tests
 * check the production sort against a separately written bubble sort, and the lock tests count
 * acquisitions and releases.
 */
#include "nlibrary/dsp/curve.h"
#include "nlibrary/dsp/curveevaluator.h"

#include "nlibrary/core/lock.h"
#include "nlibrary/xml/xmlarchive.h"
#include "nlibrary/xml/xmlitem.h"

#include "test_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// extraFlags is or-ed onto the 0x8C that the constructor sets, so 0 means a free point with the
// default flags and not one without flags.
struct PointSpec {
    double x;
    double y;
    uint8_t extraFlags;
};

// Appends the points in the order given, without sorting, validating or bumping the change
// counter, so a test can set up lists that break the x order. The curve takes ownership of the
// allocated points.
void AddPoints(NCurve& curve, const std::vector<PointSpec>& specs) {
    for (const PointSpec& s : specs) {
        NCurvePoint* p = new NCurvePoint(s.x, s.y, 0);
        p->flags |= s.extraFlags;
        curve.points.Append(p);
    }
}

std::vector<double> Xs(const NCurve& curve) {
    std::vector<double> xs;
    for (const NCurvePoint* p : curve.points)
        xs.push_back(p->x);
    return xs;
}

// The fallback text tells a missing attribute apart from one that is present but empty.
std::string Attr(NXmlItem& item, const char* name) {
    return item.GetAttributeOr(NString(name), "<none>"_ns).ToUtf8();
}

// Loads a point from just the given attributes. The point starts at 7, 7, 0.5, values that differ
// from the defaults, so a field that loading left alone would show up in the checks.
NCurvePoint LoadPoint(const std::vector<std::pair<const char*, const char*>>& attributes) {
    NXmlItem item("Point"_ns);
    for (const auto& [name, value] : attributes)
        item.SetAttribute(NString(name), NString(value));
    NCurvePoint point(7, 7, 0.5);
    NXmlArchive archive{false, &item};
    point.Serialize(archive);
    return point;
}

TEST(CurvePoint, DefaultsResetAndCopyType) {
    NCurvePoint p(0.25, 0.5, 0.3);
    EXPECT_EQ(p.flags, 0x8C);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.c, 0.3);
    EXPECT_FALSE(p.IsDefault());
    p.type = 7;
    p.cx = 0.4;
    p.SmoothX1 = 0.2;
    p.smoothingType = 1;
    p.flags = NCurvePoint::FixedX | NCurvePoint::HoldX | NCurvePoint::Selected;
    NCurvePoint q(0, 0, 0);
    q.flags = NCurvePoint::Keep;
    // CopyType overwrites bits 2, 3 and 7 rather than or-ing them in, and leaves the other bits to
    // the target. FixedX, HoldX and Selected therefore stay behind in p, while q keeps its own
    // Keep.
    q.CopyType(p);
    EXPECT_EQ(q.type, 7);
    EXPECT_EQ(q.smoothingType, 1);
    EXPECT_EQ(q.flags, NCurvePoint::Keep); // bits 2, 3, 7 copied (all clear in p)
    p.Reset();
    // Reset turns 0x51 into 0x9D: HoldX (0x40) goes, FixedX and Selected stay, and 0x8C is added.
    EXPECT_EQ(p.flags, NCurvePoint::FixedX | NCurvePoint::Selected | 0x8C);
    EXPECT_EQ(p.x, 0.25);
    EXPECT_TRUE(p.IsDefault());
    p.flags &= static_cast<uint8_t>(~NCurvePoint::LinkedSmoothing);
    EXPECT_TRUE(p.IsDefault()); // linked smoothing is not looked at
    p.flags &= static_cast<uint8_t>(~NCurvePoint::WholeCounts);
    EXPECT_FALSE(p.IsDefault());
}

TEST(CurvePoint, NameTables) {
    EXPECT_EQ(NCurvePoint::TypeToName(0).ToUtf8(), "Mode 1");
    EXPECT_EQ(NCurvePoint::TypeToName(11).ToUtf8(), "Sines");
    EXPECT_EQ(NCurvePoint::TypeToName(12).ToUtf8(), "");
    EXPECT_EQ(NCurvePoint::TypeToName(-1).ToUtf8(), "");
    for (int32_t i = 0; i < kNCurvePointTypeCount; ++i)
        EXPECT_EQ(NCurvePoint::TypeFromName(NCurvePoint::TypeToName(i)), i);
    EXPECT_EQ(NCurvePoint::TypeFromName("TRIANGLES"_ns), 10);
    // The trailing space is not trimmed, so the text matches no name and falls back to type 0.
    EXPECT_EQ(NCurvePoint::TypeFromName("Stairs "_ns), 0);
    EXPECT_EQ(NCurvePoint::TypeFromName(""_ns), 0);
    EXPECT_EQ(NCurvePoint::SmoothingToName(1).ToUtf8(), "Mode 2");
    EXPECT_EQ(NCurvePoint::SmoothingFromName("mode 2"_ns), 1);
    EXPECT_EQ(NCurvePoint::SmoothingFromName("Mode 3"_ns), 0);
}

// Worked values: t = 0.3 gives 64 * 0.09 = 5.76, which whole counts round to 6; t = 0.1 gives
// 0.64, rounded to 1; t = 0.05 gives 0.16, which the fractional form raises to its minimum of 0.5.
// The sign of t drops out in the square.
TEST(CurvePoint, StepCount) {
    struct Case {
        double t;
        bool whole;
        double expected;
    } cases[] = {{0.25, true, 4},  {0.1, true, 1},   {0.0, true, 1},     {0.3, true, 6},
                 {-0.25, true, 4}, {0.25, false, 4}, {0.05, false, 0.5}, {0.3, false, 5.76}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(NCurveStepCount(c.t, c.whole), c.expected) << c.t << " " << c.whole;
}

// The constructor sets WholeCounts, so the periodic types show rounded counts: c = 0.5 gives 64 *
// 0.25 = 16 triangles. A count of 1 takes the singular, including the irregular "tooth", and a
// negative c still gives a positive count. Type 42 lies outside the table and must give an empty
// text, not a read past its end.
TEST(CurvePoint, ParameterTexts) {
    struct Case {
        int32_t type;
        double cx;
        double c;
        const char* expected;
    } cases[] = {
        {0, 0, 0.254, "25%"},     {1, 0, -0.5, "-50%"},
        {4, 0, 0, "0%"},          {3, 0.5, -0.25, "50% x -25%"},
        {5, 0, 0.5, ""},          {6, 0, 0.5, ""},
        {42, 0, 0.5, ""},         {7, 0, 0.25, "4 stairs"},
        {7, 0, 0.1, "1 stair"},   {8, 0, 0.25, "4 pulses"},
        {8, 0, 0, "1 pulse"},     {9, 0, -0.25, "4 teeth"},
        {9, 0, 0.1, "1 tooth"},   {10, 0, 0.5, "16 triangles"},
        {10, 0, 0, "1 triangle"}, {11, 0, 1, "64 waves"},
        {11, 0, 0, "1 wave"},
    };
    for (const Case& c : cases) {
        NCurvePoint p(0, 0, c.c);
        p.type = c.type;
        p.cx = c.cx;
        EXPECT_EQ(p.GetParameterText().ToUtf8(), c.expected) << c.type << " " << c.c;
    }
}

TEST(CurvePoint, LoadsOlderFlagForms) {
    // Without a flags attribute the point gets both smoothing bits but not WholeCounts, and a
    // missing type loads as 2. The next case, with "Flags" present, gets type 1 instead, so the
    // default type depends on which form the item has. c = 2 is clamped to 1.
    NCurvePoint p = LoadPoint({{"x", "0.5"}, {"y", "1"}, {"c", "2"}});
    EXPECT_EQ(p.x, 0.5);
    EXPECT_EQ(p.y, 1);
    EXPECT_EQ(p.c, 1);
    EXPECT_EQ(p.cx, 0);
    EXPECT_EQ(p.type, 2);
    EXPECT_EQ(p.flags, 0x0C);
    EXPECT_EQ(p.SmoothX2, 0);

    // The value 1 from "Flags" comes out as 0x81: WholeCounts is added to it.
    p = LoadPoint({{"Flags", "1"}});
    EXPECT_EQ(p.flags, 0x81);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.x, 0); // missing attributes give the defaults

    // "FlagsB" wins over "Flags" and is taken as it stands, without WholeCounts being added.
    // LinkedSmoothing is clear here, so the two widths load independently.
    p = LoadPoint({{"FlagsB", "1"}, {"Flags", "2"}, {"SmoothX1", "0.25"}, {"SmoothX2", "0.5"}});
    EXPECT_EQ(p.flags, 0x01);
    EXPECT_EQ(p.SmoothX1, 0.25);
    EXPECT_EQ(p.SmoothX2, 0.5);

    // 260 is 0x104, and its low byte 0x04 is LinkedSmoothing; the stored right width of 0.5 is
    // therefore ignored.
    p = LoadPoint({{"FlagsB", "260"}, {"SmoothX1", "0.25"}, {"SmoothX2", "0.5"}});
    EXPECT_EQ(p.flags, 0x04); // the low byte; linked: the right width follows the left
    EXPECT_EQ(p.SmoothX2, 0.25);

    // "fixed" adds FixedX to the 0x0C used when no flags attribute exists. A decimal comma is
    // accepted, and type names match without regard to case.
    p = LoadPoint({{"fixed", "1"},
                   {"cx", "-3"},
                   {"c", "0,25"},
                   {"Type", "sines"},
                   {"SmoothingType", "Mode 2"}});
    EXPECT_EQ(p.flags, 0x0D);
    EXPECT_EQ(p.cx, -1);
    EXPECT_EQ(p.c, 0.25);
    EXPECT_EQ(p.type, 11);
    EXPECT_EQ(p.smoothingType, 1);

    // An unknown name gives 0, unlike a missing "Type", which gave 2 or 1 above.
    p = LoadPoint({{"Type", "Bogus"}, {"SmoothingType", "Bogus"}});
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.smoothingType, 0);
}

TEST(CurvePoint, SavesOnlyWhatDiffersFromTheDefaults) {
    NXmlItem item("Point"_ns);
    NXmlArchive archive{true, &item};
    NCurvePoint p(0, 0, 0);
    p.Serialize(archive);
    // The flags are written even at their default, 0x8C = 140, which keeps the item out of the
    // older forms that load with other defaults.
    EXPECT_EQ(item.GetAttributeCount(), 1);
    EXPECT_EQ(Attr(item, "FlagsB"), "140");

    // Values back at their defaults remove the attributes written before;
    // a type equal to its default leaves an old "Type" alone.
    NCurvePoint q(0.5, 0.75, -0.5);
    q.type = 3;
    q.cx = 0.25;
    q.SmoothX1 = 0.125;
    q.SmoothX2 = 0.375;
    q.smoothingType = 1;
    // Leaving LinkedSmoothing out makes the right width a value of its own, so 0.375 has to be
    // saved and must not come back as the left width's 0.125.
    q.flags = NCurvePoint::FixedX | NCurvePoint::WholeCounts;
    NXmlItem full("Point"_ns);
    NXmlArchive fullArchive{true, &full};
    q.Serialize(fullArchive);
    EXPECT_EQ(Attr(full, "Type"), "Free 1");
    EXPECT_EQ(Attr(full, "SmoothingType"), "Mode 2");
    EXPECT_EQ(Attr(full, "FlagsB"), "129");
    EXPECT_NE(Attr(full, "SmoothX2"), "<none>");

    NCurvePoint loaded(0, 0, 0);
    NXmlArchive load{false, &full};
    loaded.Serialize(load);
    EXPECT_EQ(loaded.x, 0.5);
    EXPECT_EQ(loaded.y, 0.75);
    EXPECT_EQ(loaded.c, -0.5);
    EXPECT_EQ(loaded.cx, 0.25);
    EXPECT_EQ(loaded.type, 3);
    EXPECT_EQ(loaded.smoothingType, 1);
    EXPECT_EQ(loaded.flags, q.flags);
    EXPECT_EQ(loaded.SmoothX1, 0.125);
    EXPECT_EQ(loaded.SmoothX2, 0.375);

    p.type = 1;
    // Saves the all-default point over the item that q filled, to show which old attributes a save
    // removes and which it leaves standing.
    p.Serialize(fullArchive);
    EXPECT_EQ(Attr(full, "x"), "<none>");
    EXPECT_EQ(Attr(full, "cx"), "<none>");
    EXPECT_EQ(Attr(full, "SmoothX1"), "<none>");
    EXPECT_NE(Attr(full, "SmoothX2"), "<none>"); // linked: neither written nor removed
    EXPECT_EQ(Attr(full, "Type"), "Free 1");
    EXPECT_EQ(Attr(full, "SmoothingType"), "Mode 2");
    EXPECT_EQ(Attr(full, "FlagsB"), "140");
}

// A free point gives way to its neighbours while fixed points are sorted among themselves. Free
// 0.5, 0.2 becomes 0.5, 0.5, because the second is raised to the first; with FixedX on both they
// change places. Beside a fixed point a free one stops 1e-10 short of it, on the side where it
// stood in the list: 0.4 before a fixed 0.3 becomes 0.3 - 1e-10. HoldX acts like FixedX here.
TEST(Curve, ValidateHoldsFreePointsBetweenNeighbours) {
    struct Case {
        std::vector<PointSpec> points;
        std::vector<double> expected;
    } cases[] = {
        {{{0.5, 0, 0}, {0.2, 0, 0}}, {0.5, 0.5}},
        {{{0.5, 0, NCurvePoint::FixedX}, {0.2, 0, NCurvePoint::FixedX}}, {0.2, 0.5}},
        {{{0.4, 0, 0}, {0.3, 0, NCurvePoint::FixedX}}, {0.3 - 1e-10, 0.3}},
        {{{0.4, 0, 0}, {0.3, 0, NCurvePoint::HoldX}}, {0.3 - 1e-10, 0.3}},
        {{{0.2, 0, NCurvePoint::FixedX}, {0.1, 0, 0}}, {0.2, 0.2 + 1e-10}},
        {{{1.5, 0, 0}}, {1}},
        {{{-1, 0, 0}, {0.5, 0, 0}}, {0, 0.5}},
    };
    for (const Case& c : cases) {
        NCurve curve;
        AddPoints(curve, c.points);
        curve.Validate();
        // Exact comparison works because the expected values are written with the same 1e-10
        // offset from the neighbour.
        EXPECT_EQ(Xs(curve), c.expected);
    }
    NCurve curve;
    curve.MinY = -1;
    AddPoints(curve, {{0.5, 3, 0}, {0.6, -2, 0}});
    curve.Validate();
    EXPECT_EQ(curve.points[0]->y, 1);
    EXPECT_EQ(curve.points[1]->y, -1);
}

TEST(Curve, SortPutsFixedAndKeptFirstAmongEqualX) {
    constexpr uint8_t both = NCurvePoint::FixedX | NCurvePoint::Keep;
    NCurve curve;
    AddPoints(curve, {{0.5, 1, 0}, {0.5, 2, both}});
    curve.SortPoints();
    EXPECT_EQ(curve.points[0]->y, 2);

    // FixedX alone gives no precedence; without Keep the tied points stay in their order.
    NCurve fixedOnly;
    AddPoints(fixedOnly, {{0.5, 1, 0}, {0.5, 2, NCurvePoint::FixedX}});
    fixedOnly.SortPoints();
    EXPECT_EQ(fixedOnly.points[0]->y, 1);

    NCurve many;
    AddPoints(many, {{0.9, 0, 0}, {0.1, 0, 0}, {0.7, 0, 0}, {0.3, 0, 0}, {0.5, 0, 0}, {0, 0, 0}});
    many.SortPoints();
    EXPECT_EQ(Xs(many), (std::vector<double>{0, 0.1, 0.3, 0.5, 0.7, 0.9}));
}

// The designed bidirectional bubble sort, written out again as the reference
// for long lists, which take the merge sort.
void BubbleSortReference(std::vector<NCurvePoint*>& items) {
    // The sort moves pointers only, so the points stay with their owner, and the caller can
    // compare identities afterwards.
    constexpr uint8_t both = NCurvePoint::FixedX | NCurvePoint::Keep;
    auto outOfOrder = [&](size_t i) {
        const double d = items[i - 1]->x - items[i]->x;
        if (d < -1e-20)
            return false;
        if (d > 1e-20)
            return true;
        // Of two tied points, they swap only if the second has both flags and the first does not.
        // If two points with both flags could swap, each pass would exchange them again and the
        // loop would not end.
        return (items[i - 1]->flags & both) != both && (items[i]->flags & both) == both;
    };
    bool back;
    do {
        bool forward = false;
        back = false;
        for (size_t i = 1; i < items.size(); ++i)
            if (outOfOrder(i)) {
                std::swap(items[i - 1], items[i]);
                forward = true;
            }
        // A forward pass without a swap means the list is in order. Leaving here also covers the
        // empty list, for which size() - 1 below would wrap around to a huge index.
        if (!forward)
            break;
        for (size_t i = items.size() - 1; i >= 1; --i)
            if (outOfOrder(i)) {
                std::swap(items[i - 1], items[i]);
                back = true;
            }
    } while (back);
}

TEST(Curve, LongListsSortAsTheBubbleSortDoes) {
    constexpr uint8_t both = NCurvePoint::FixedX | NCurvePoint::Keep;
    // Only the last choice affects the order; the two single flags check that neither is enough by
    // itself.
    const uint8_t flagChoices[] = {0, NCurvePoint::FixedX, NCurvePoint::Keep, both};
    uint32_t state = 99;
    // The fixed start value makes each run use the same points, so a failure can be repeated. The
    // shift drops the low bits, which have short periods in a generator of this kind.
    auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
    // The counts lie on both sides of kBubbleSortLimit: up to 32 the production code bubble sorts
    // too, from 33 on it takes the merge sort.
    for (int32_t count : {2, 31, 32, 33, 100, 257, 1000}) {
        NCurve curve;
        // The x values are sixteenths, which doubles hold exactly, so two of them are either equal
        // or at least 1/16 apart. That keeps the data away from differences within 1e-20, where
        // the two sorts may disagree.
        for (int32_t i = 0; i < count; ++i) {
            // Few distinct x, so that many points tie; y numbers the points.
            NCurvePoint* p = new NCurvePoint((next() % 17) / 16.0, i, 0);
            p->flags |= flagChoices[next() % 4];
            curve.points.Append(p);
        }
        // Holds the same pointers the curve owns. Comparing pointers checks the order of tied
        // points as well, which comparing x would miss.
        std::vector<NCurvePoint*> expected(curve.points.begin(), curve.points.end());
        BubbleSortReference(expected);
        curve.SortPoints();
        ASSERT_EQ(std::vector<NCurvePoint*>(curve.points.begin(), curve.points.end()), expected)
            << count;

        NArray<NCurvePoint> copies;
        for (size_t i = expected.size(); i-- > 0;) // the reverse order
            copies.Append(*expected[i]);
        // Reversing also turns tied points around, and a stable sort keeps them that way. The
        // reference therefore has to sort the reversed list afresh; the earlier result would not
        // match.
        std::vector<NCurvePoint*> reversed(expected.rbegin(), expected.rend());
        BubbleSortReference(reversed);
        NCurveEvaluator::SortPoints(copies);
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(copies[i].y, reversed[i]->y) << count << " " << i;
    }
}

// 64,000 fixed points in descending x, as a stored curve may hold them: the
// bubble sort needs about two billion comparisons for them.
TEST(Curve, LoadingDescendingFixedPointsSortsThem) {
    NXmlItem root("Curve"_ns);
    constexpr int32_t kCount = 64000;
    for (int32_t i = 0; i < kCount; ++i) {
        NXmlItem* point = root.AddSubItem("Point"_ns);
        point->SetAttributeDouble("x"_ns, 1 - i / double(kCount));
        // FixedX matters: Validate sorts fixed points, whereas free points in descending x would
        // be raised to their left neighbour and end up with equal x.
        point->SetAttributeInt("FlagsB"_ns, NCurvePoint::FixedX);
    }
    NCurve curve;
    NXmlArchive archive{false, &root};
    curve.Serialize(archive);
    ASSERT_EQ(curve.points.Count(), kCount);
    for (int32_t i = 1; i < kCount; ++i)
        ASSERT_LT(curve.points[i - 1]->x, curve.points[i]->x) << i;
}

TEST(Curve, Removals) {
    // Three identical points shrink to one, while the two at x = 0.5 both stay because their y
    // differs.
    NCurve dup;
    AddPoints(dup, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}});
    dup.RemoveDuplicates();
    EXPECT_EQ(Xs(dup), (std::vector<double>{0, 0.5, 0.5}));

    // Points exactly on the bounds stay. The last one goes because of its y alone, 2 against MaxY
    // 1.
    NCurve outside;
    AddPoints(outside, {{-0.1, 0.5, 0}, {0, 0, 0}, {1, 1, 0}, {1.1, 0, 0}, {0.5, 2, 0}});
    outside.RemoveOutside();
    EXPECT_EQ(Xs(outside), (std::vector<double>{0, 1}));

    // The point at 0.25 goes although the line from 0 to 0.5 passes it at 0.2500025, so small
    // deviations are tolerated. The one at 0.8 lies inside a level stretch. Those at 0.5 and 0.75
    // stay, since the slope changes there.
    NCurve line;
    AddPoints(line, {{0, 0, 0},
                     {0.25, 0.25, 0},
                     {0.5, 0.5 + 5e-6, 0},
                     {0.75, 0.9, 0},
                     {0.8, 0.9, 0},
                     {1, 0.9, 0}});
    line.RemoveCollinear();
    EXPECT_EQ(Xs(line), (std::vector<double>{0, 0.5, 0.75, 1}));

    NCurve sel;
    AddPoints(sel, {{0, 0, NCurvePoint::FixedX},
                    {0.2, 0, 0},
                    {0.4, 0, NCurvePoint::Keep},
                    {0.6, 0, 0},
                    {1, 0, 0}});
    EXPECT_EQ(sel.SelectAll(), 5);
    sel.points[4]->flags &= static_cast<uint8_t>(~NCurvePoint::Selected);
    EXPECT_EQ(sel.CountSelected(), 4);
    // The points at 0 and 0.4 are selected but protected by FixedX and Keep, and the one at 1 is
    // no longer selected, so only 0.2 and 0.6 go.
    sel.DeleteSelected();
    EXPECT_EQ(Xs(sel), (std::vector<double>{0, 0.4, 1}));
    // The result is the number of points, not of selections cleared: three remain but only two
    // were still selected.
    EXPECT_EQ(sel.DeselectAll(), 3);
    EXPECT_EQ(sel.CountSelected(), 0);
}

TEST(Curve, QueriesAndStretch) {
    NCurve curve;
    double v = 0.3;
    // A curve without points counts as flat, at whatever value is asked for.
    EXPECT_TRUE(curve.IsFlatAt(v));
    EXPECT_TRUE(curve.IsFlat());
    AddPoints(curve, {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(curve.GetIndexBefore(0.5), 1);
    EXPECT_EQ(curve.GetIndexBefore(0.7), 1);
    EXPECT_EQ(curve.GetIndexBefore(-1), -1);
    // At or beyond the last point the result is the count, 3, and not the last index 2, so callers
    // must check it before indexing; -1 is the matching case before the first point.
    EXPECT_EQ(curve.GetIndexBefore(1), 3);
    EXPECT_TRUE(curve.IsFlat());
    EXPECT_FALSE(curve.IsFlatAt(v));

    NCurve one;
    AddPoints(one, {{0.5, 0.7, 0}});
    EXPECT_TRUE(one.IsFlat());

    NCurve stretch;
    stretch.MinY = -1;
    AddPoints(stretch, {{0, 0.2, 0}, {0.5, 0.4, 0}, {1, 0.6, 0}});
    // The range 0.2 to 0.6 maps onto -1 to 1, so 0.4 lands at (0.4 - 0.2) / 0.4 * 2 - 1 = 0.
    stretch.StretchY();
    EXPECT_DOUBLE_EQ(stretch.points[0]->y, -1);
    EXPECT_NEAR(stretch.points[1]->y, 0, 1e-15);
    EXPECT_DOUBLE_EQ(stretch.points[2]->y, 1);
    one.MinY = -1;
    // A single point, like the level curve below, has a y range of zero and nothing to scale by,
    // so its y stays as it is.
    one.StretchY();
    EXPECT_EQ(one.points[0]->y, 0.7);
    NCurve flat;
    flat.MinY = -1;
    AddPoints(flat, {{0, 0.2, 0}, {1, 0.2, 0}});
    flat.StretchY();
    EXPECT_EQ(flat.points[1]->y, 0.2);
}

TEST(Curve, EditsBumpAndSnapshot) {
    NCurve curve;
    curve.MinX = 1;
    curve.MaxX = 3;
    double y0 = 0.25, y1 = 0.75, ym = 0.5;
    curve.AddEndPoints(y0, y1);
    // Adding both end points counts as one change.
    EXPECT_EQ(curve.changeCounter, 1);
    EXPECT_EQ(curve.points[0]->flags, 0x8D);
    EXPECT_TRUE(curve.IsDefaultLine(y0, y1));
    EXPECT_FALSE(curve.IsDefaultLine(y1, y0));
    EXPECT_EQ(curve.NCurveSnapshot[1].y, 0.75);

    // With the last argument true the bounds move along with the points: x runs from 2 to 4 and
    // MaxY rises to 1.5. ScaleX with false then doubles the points to 4 and 8 but leaves MaxX at
    // 4.
    curve.Move(1, 0.5, true);
    EXPECT_EQ(curve.MinX, 2);
    EXPECT_EQ(curve.MaxY, 1.5);
    EXPECT_EQ(curve.NCurveSnapshot[0].x, 2);
    curve.ScaleX(2, false);
    EXPECT_EQ(curve.MaxX, 4);
    EXPECT_EQ(curve.points[1]->x, 8);
    curve.ScaleY(2, true);
    EXPECT_EQ(curve.MaxY, 3);
    EXPECT_EQ(curve.changeCounter, 4);
    // ScalePoints refreshes the snapshot but not the change counter, so a caller that needs
    // evaluators to recompile has to bump it.
    curve.ScalePoints(0.5, 0.5);
    EXPECT_EQ(curve.changeCounter, 4);
    EXPECT_EQ(curve.NCurveSnapshot[1].x, 4);

    curve.Clear();
    EXPECT_EQ(curve.points.Count(), 0);
    EXPECT_EQ(curve.points.Capacity(), 0);
    EXPECT_EQ(curve.NCurveSnapshot[1].x, 4); // entries beyond the count keep their contents
    curve.MinX = 0;
    curve.MaxX = 1;
    curve.AddThreePoints(y0, ym, y1);
    EXPECT_EQ(Xs(curve), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(curve.points[1]->flags, 0x8C);

    // The counter is signed, so adding 1 to its largest value would overflow, which is undefined
    // behaviour; the wrap to 0 must come from an explicit test.
    curve.changeCounter = 0x7FFFFFFF;
    curve.BumpChangeCounter();
    EXPECT_EQ(curve.changeCounter, 0);
}

TEST(Curve, RandomCurveStaysInBounds) {
    for (int i = 0; i < 50; ++i) {
        NCurve curve;
        // Bounds away from 0 to 1 make sure the random values are mapped onto them; a y left in
        // the unit range would fail against 10 to 20.
        curve.MinX = -2;
        curve.MaxX = 2;
        curve.MinY = 10;
        curve.MaxY = 20;
        curve.SetRandom();
        // An ASSERT, because the lines below index the first and last points.
        ASSERT_GE(curve.points.Count(), 2);
        ASSERT_LE(curve.points.Count(), 5);
        EXPECT_EQ(curve.points[0]->x, -2);
        EXPECT_EQ(curve.points[curve.points.Count() - 1]->x, 2);
        for (int32_t k = 0; k < curve.points.Count(); ++k) {
            EXPECT_GE(curve.points[k]->y, 10);
            EXPECT_LE(curve.points[k]->y, 20);
            if (k > 0) {
                EXPECT_GE(curve.points[k]->x, curve.points[k - 1]->x);
            }
        }
    }
}

// Counts calls instead of locking. Acquire reports failure with true, so the default refuse =
// false means the lock is granted.
class CountingLock : public NLock {
public:
    bool Acquire(int32_t) override {
        ++acquired;
        return refuse;
    }
    void Release() override { ++released; }
    int acquired = 0;
    int released = 0;
    bool refuse = false;
};

TEST(Curve, SerializeRoundTripUnderLock) {
    CountingLock lock;
    NCurve curve;
    curve.Lock = &lock;
    curve.boundsStored = 1;
    curve.MinX = -1;
    curve.MaxY = 2;
    curve.DrawingMode = -3;
    curve.SnapToGridY = 4;
    curve.OverrideUnitsX = 7;
    double y0 = 0, y1 = 2;
    curve.AddEndPoints(y0, y1);
    // Inserted between the end points at -1 and 1, which keeps the list in x order.
    curve.points.InsertAt(1, new NCurvePoint(0.25, 1.5, 0.25));
    curve.points[1]->type = 9;

    NXmlItem root("Curve"_ns);
    NXmlArchive save{true, &root};
    curve.Serialize(save);
    EXPECT_EQ(Attr(root, "DrawingMode"), "-3");
    EXPECT_EQ(Attr(root, "SnapToGridX"), "<none>");
    EXPECT_EQ(Attr(root, "SnapToGridY"), "4");
    EXPECT_EQ(Attr(root, "MinX"), "-1");
    EXPECT_EQ(Attr(root, "MaxX"), "<none>");
    EXPECT_EQ(root.CountSubItems("Point"_ns), 3);
    // A child with another name, which loading has to skip: the loaded curve still has three
    // points.
    root.AddSubItem("Other"_ns);

    NCurve loaded;
    loaded.Lock = &lock;
    loaded.boundsStored = 1;
    // A leftover value that the load must reset to 0, because the saved item has no such
    // attribute. The two points added below must likewise be deleted, not kept beside the loaded
    // ones.
    loaded.SnapToGridX = 9;
    double z = 0.5;
    loaded.AddEndPoints(z, z);
    NXmlArchive load{false, &root};
    loaded.Serialize(load);
    // Both curves share the lock, so the two calls are one save and one load, each paired with a
    // release.
    EXPECT_EQ(lock.acquired, 2);
    EXPECT_EQ(lock.released, 2);
    EXPECT_EQ(loaded.DrawingMode, -3);
    EXPECT_EQ(loaded.SnapToGridX, 0);
    EXPECT_EQ(loaded.SnapToGridY, 4);
    EXPECT_EQ(loaded.OverrideUnitsX, 7);
    EXPECT_EQ(loaded.MinX, -1);
    EXPECT_EQ(loaded.MaxX, 1);
    EXPECT_EQ(loaded.MaxY, 2);
    EXPECT_EQ(Xs(loaded), (std::vector<double>{-1, 0.25, 1}));
    EXPECT_EQ(loaded.points[1]->type, 9);
    EXPECT_EQ(loaded.NCurveSnapshot[1].y, 1.5);
    // One bump from AddEndPoints and one from the load.
    EXPECT_EQ(loaded.changeCounter, 2);

    NCurve noBounds;
    NXmlArchive load2{false, &root};
    noBounds.Serialize(load2);
    EXPECT_EQ(noBounds.MinX, 0); // bounds not read without the stored flag
    // The point stored at -1 is clamped to this curve's own MinX of 0 by the validation after
    // loading.
    EXPECT_EQ(Xs(noBounds), (std::vector<double>{0, 0.25, 1}));

    // A refused lock must throw before the curve is touched: its three points remain, and a lock
    // that was not obtained is not released.
    lock.refuse = true;
    EXPECT_NEXCEPTION(loaded.Serialize(load), "Could not acquire lock.", 0);
    EXPECT_EQ(lock.released, 2);
    EXPECT_EQ(loaded.points.Count(), 3);

    // noBounds has no lock, so the refusal still in force plays no part; the exception comes from
    // the missing item.
    NXmlArchive empty{false, nullptr};
    EXPECT_NEXCEPTION(noBounds.Serialize(empty), "XML archive has no item.", 0);
}

} // namespace
