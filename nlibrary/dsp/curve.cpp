/*
 * Keeps a curve as an owned list of points in order of x, and edits, cleans, randomises and stores
 * it. Steps that compare neighbours in the list rely on that order; Validate clamps the points to
 * the bounds and restores it. Several edits end by copying the first points to the snapshot and
 * bumping the change counter, while smaller steps such as Validate and StretchY leave both to
 * their caller. The XML helpers write a default as a missing attribute, so saving and loading must
 * name the same default.
 */
#include "nlibrary/dsp/curve.h"

#include "nlibrary/core/enumtable.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/lock.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/xml/xmlarchive.h"
#include "nlibrary/xml/xmlitem.h"
#include "nlibrary/xml/xmliterator.h"

#include <algorithm>
#include <cmath>
#include <limits>

// In the same order as kTypeNames, which a point's type indexes: 7 is the stairs in both. A new
// type needs the same place in the two tables.
const NCurvePointTypeInfo kNCurvePointTypeInfo[kNCurvePointTypeCount] = {
    {6, "Fastest, minimal curvature freedom."},
    {6, "Fast, average curvature freedom."},
    {6, "Very slow, very high curvature freedom."},
    {3, "Normal speed, curvature adjustable in both axes."},
    {6, "Double curved shape."},
    {4, "Fast, no curvature, provides smooth connection between neighbouring segments."},
    {4, "Fast, no curvature, provides smooth connection between neighbouring segments."},
    {2, "Stairs-like image, curvature controls the number of stairs."},
    {2, "Pulses, curvature controls the number of pulses."},
    {2, "Saw, curvature controls the number of saw teeth."},
    {2, "Triangles, curvature controls the number of triangles."},
    {2, "Sines, curvature controls the number of waves."},
};

namespace {

const char* const kTypeNames[kNCurvePointTypeCount] = {
    "Mode 1",   "Mode 2", "Mode 3", "Free 1", "Double 1",  "Smooth 1",
    "Smooth 2", "Stairs", "Pulses", "Saw",    "Triangles", "Sines"};
const char* const kSmoothingNames[2] = {"Mode 1", "Mode 2"};

NEnumTable& TypeTable() {
    static NEnumTable table(kTypeNames, kNCurvePointTypeCount);
    return table;
}
NEnumTable& SmoothingTable() {
    static NEnumTable table(kSmoothingNames, 2);
    return table;
}

// A value within 1e-20 of its default is stored as a missing attribute.
void SerializeDouble(NXmlArchive& archive, const NString& name, double& value,
                     double defaultValue) {
    if (archive.saving) {
        // Away from 0 this margin means plain equality, since doubles near 1 lie about 1e-16
        // apart; only a default of 0 leaves room for near values.
        if (std::fabs(value - defaultValue) < 1e-20)
            archive.item->RemoveAttribute(name);
        else
            archive.item->SetAttributeDouble(name, value);
    } else if (archive.item->HasAttribute(name)) {
        // The cached attribute is the one HasAttribute has just found, so no other lookup may come
        // between the two calls.
        value = NXmlTextToDouble(archive.GetCachedAttribute());
    } else {
        value = defaultValue;
    }
}

// Integers: 0 is stored as a missing attribute, and loads as 0.
int64_t SerializeInt(NXmlArchive& archive, const NString& name, int64_t value) {
    // The value is returned rather than changed in place so that callers can cast it to narrower
    // fields. When saving it comes back as given, and their assignment changes nothing.
    if (archive.saving) {
        if (value == 0)
            archive.item->RemoveAttribute(name);
        else
            archive.item->SetAttributeInt64(name, value);
        return value;
    }
    if (archive.item->HasAttribute(name))
        return NString::ToInt(archive.GetCachedAttribute());
    return 0;
}

double Clamp1(double v) {
    return std::max(-1.0, std::min(v, 1.0));
}

NCurvePoint* NewPoint(double x, double y, uint8_t extraFlags) {
    NCurvePoint* point = new NCurvePoint(x, y, 0);
    point->flags |= extraFlags;
    return point;
}

void RemovePoint(NArray<NCurvePoint*, NOwn>& points, int32_t index) {
    points.RemoveAt(index, false, true);
}

} // namespace

// --- Points ----------------------------------------------------------------------------------

NCurvePoint::NCurvePoint(double x_, double y_, double c_)
    : x(x_), y(y_), flags(LinkedSmoothing | SymmetricSmoothing | WholeCounts), cx(0), c(c_),
      SmoothX1(0), SmoothX2(0), type(kCurveMode2), smoothingType(kCurveSmoothingMode1) {}

// The position and the other flags stay, so an end point keeps FixedX and a selected point stays
// selected.
void NCurvePoint::Reset() {
    type = kCurveMode2;
    cx = 0;
    c = 0;
    smoothingType = kCurveSmoothingMode1;
    SmoothX1 = 0;
    SmoothX2 = 0;
    flags =
        static_cast<uint8_t>((flags | LinkedSmoothing | SymmetricSmoothing | WholeCounts) & ~HoldX);
}

// Position and the other flags, FixedX among them, do not count. IsDefaultLine needs this, as the
// end points AddEndPoints makes carry FixedX.
bool NCurvePoint::IsDefault() const {
    return std::fabs(cx) < 1e-20 && std::fabs(c) < 1e-20 && std::fabs(SmoothX1) < 1e-20 &&
           std::fabs(SmoothX2) < 1e-20 && type == kCurveMode2 &&
           smoothingType == kCurveSmoothingMode1 && Has(SymmetricSmoothing) && Has(WholeCounts);
}

void NCurvePoint::CopyType(const NCurvePoint& other) {
    constexpr uint8_t copied = LinkedSmoothing | SymmetricSmoothing | WholeCounts;
    type = other.type;
    smoothingType = other.smoothingType;
    // The three bits are cleared first, so a flag that is off in other is also turned off here.
    flags = static_cast<uint8_t>((flags & ~copied) | (other.flags & copied));
}

NString NCurvePoint::GetParameterText() const {
    switch (type) {
    case kCurveMode1:
    case kCurveMode2:
    case kCurveMode3:
    case kCurveDouble1:
        return NString::FromInt(static_cast<int64_t>(std::lround(c * 100))) + "%"_ns;
    case kCurveFree1:
        return NFormat(tr("{0}% x {1}%"_ns))
            .Arg(static_cast<int64_t>(std::lround(cx * 100)))
            .Arg(static_cast<int64_t>(std::lround(c * 100)))
            .GetText();
    case kCurveStairs:
    case kCurvePulses:
    case kCurveSaw:
    case kCurveTriangles:
    case kCurveSines: {
        static const char* const kSingular[] = {"1 stair", "1 pulse", "1 tooth", "1 triangle",
                                                "1 wave"};
        static const char* const kPlural[] = {" stairs", " pulses", " teeth", " triangles",
                                              " waves"};
        // The count is whole here whatever the WholeCounts flag says. c = 0.25 gives 64 * 0.0625 =
        // 4, shown as "4 stairs"; c = 0.1 gives 0.64, which rounds to 1 and takes the singular.
        long n = std::lround(NCurveStepCount(c, true));
        // Relies on these five types being numbered in a row, in the order of both word lists.
        int32_t kind = type - kCurveStairs;
        if (n < 2)
            return tr(NString::Literal(kSingular[kind]));
        return NString::FromInt(static_cast<int64_t>(n)) + tr(NString::Literal(kPlural[kind]));
    }
    default:
        return NString();
    }
}

void NCurvePoint::Serialize(NXmlArchive& archive) {
    SerializeDouble(archive, "x"_ns, x, 0);
    SerializeDouble(archive, "y"_ns, y, 0);
    SerializeDouble(archive, "c"_ns, c, 0);
    if (!archive.saving)
        c = Clamp1(c);
    SerializeDouble(archive, "cx"_ns, cx, 0);
    if (!archive.saving)
        cx = Clamp1(cx);

    // c must be loaded before this. A missing Type means mode 2 when c is 0 and mode 3 otherwise,
    // and saving leaves Type out by the same rule.
    int32_t defaultType = std::fabs(c) < 1e-20 ? kCurveMode2 : kCurveMode3;
    if (archive.saving) {
        if (type != defaultType)
            archive.item->SetAttribute("Type"_ns, TypeToName(type));
    } else if (archive.item->HasAttribute("Type"_ns)) {
        type = TypeFromName(archive.GetCachedAttribute());
    } else {
        type = defaultType;
    }

    // Saving writes FlagsB alone. Loading falls back to Flags, with WholeCounts forced on, and
    // then to fixed, with the two smoothing flags forced on.
    if (archive.saving) {
        archive.item->SetAttributeInt("FlagsB"_ns, flags);
    } else if (archive.item->HasAttribute("FlagsB"_ns)) {
        flags = static_cast<uint8_t>(NString::ToInt(archive.GetCachedAttribute()));
    } else if (archive.item->HasAttribute("Flags"_ns)) {
        flags = static_cast<uint8_t>(NString::ToInt(archive.GetCachedAttribute())) | WholeCounts;
    } else {
        flags = static_cast<uint8_t>(SerializeInt(archive, "fixed"_ns, 0)) | LinkedSmoothing |
                SymmetricSmoothing;
    }

    if (archive.saving) {
        if (smoothingType != 0)
            archive.item->SetAttribute("SmoothingType"_ns, SmoothingToName(smoothingType));
    } else if (archive.item->HasAttribute("SmoothingType"_ns)) {
        smoothingType = SmoothingFromName(archive.GetCachedAttribute());
    } else {
        smoothingType = 0;
    }

    SerializeDouble(archive, "SmoothX1"_ns, SmoothX1, 0);
    // Needs the flags loaded above. It also runs when saving: a linked point's SmoothX2 is
    // overwritten by SmoothX1 and gets no attribute of its own.
    if (Has(LinkedSmoothing))
        SmoothX2 = SmoothX1;
    else
        SerializeDouble(archive, "SmoothX2"_ns, SmoothX2, 0);
}

NString NCurvePoint::TypeToName(int32_t type) {
    if (type < 0 || type >= kNCurvePointTypeCount)
        return NString();
    return NString::Literal(kTypeNames[type]);
}

int32_t NCurvePoint::TypeFromName(const NString& name) {
    return TypeTable().Lookup(name);
}

NString NCurvePoint::SmoothingToName(int32_t type) {
    if (type < 0 || type >= 2)
        return NString();
    return NString::Literal(kSmoothingNames[type]);
}

int32_t NCurvePoint::SmoothingFromName(const NString& name) {
    return SmoothingTable().Lookup(name);
}

double NCurveStepCount(const double& t, bool whole) {
    // Squaring makes the sign of t irrelevant, and t = 1 gives 64. For t = 0.05 the product is
    // 0.16, which the limits below raise to 0.5, or to 1 for a whole count.
    double v = 64 * t * t;
    if (!whole)
        return std::max(0.5, v);
    return std::max(1.0, std::floor(v + 0.5));
}

void NSerializeCurvePoints(NXmlArchive& archive, NArray<NCurvePoint*, NOwn>& points,
                           const NString& name, bool clearFirst) {
    if (archive.saving) {
        NXmlItem* parent = archive.item;
        for (NCurvePoint* point : points) {
            NXmlArchive child{true, parent->AddSubItem(name)};
            point->Serialize(child);
        }
        return;
    }
    if (clearFirst)
        points.DeleteAll();
    NXmlItemIterator it;
    it.Init(archive.item, name);
    while (NXmlItem* item = it.Next()) {
        NCurvePoint* point = new NCurvePoint(0, 0, 0);
        try {
            NXmlArchive child{false, item};
            point->Serialize(child);
        } catch (...) {
            // The array owns a point only once it is appended, so one that fails to load is
            // deleted here. Points loaded before it stay in the array.
            delete point;
            throw;
        }
        points.Append(point);
    }
}

// --- Curve -----------------------------------------------------------------------------------

void NCurve::BumpChangeCounter() {
    // Passing the maximum would be undefined for a signed number, so the counter restarts at 0.
    // Compare two readings for being different, not for being larger.
    changeCounter = changeCounter == std::numeric_limits<int32_t>::max() ? 0 : changeCounter + 1;
}

// Appends without clearing; SetRandom calls Clear first to get just these two. FixedX keeps
// Validate's order passes from moving them.
void NCurve::AddEndPoints(double& y0, double& y1) {
    points.Append(NewPoint(MinX, y0, NCurvePoint::FixedX));
    points.Append(NewPoint(MaxX, y1, NCurvePoint::FixedX));
    TakeSnapshot();
    BumpChangeCounter();
}

void NCurve::AddThreePoints(double& y0, double& ym, double& y1) {
    points.Append(NewPoint(MinX, y0, NCurvePoint::FixedX));
    points.Append(NewPoint(MinX + (MaxX - MinX) * 0.5, ym, 0));
    points.Append(NewPoint(MaxX, y1, NCurvePoint::FixedX));
    TakeSnapshot();
    BumpChangeCounter();
}

void NCurve::SetRandom() {
    // Gives 0..32767. The factor 6.103515625e-5 is 1/16384, so the shifted draws run from just
    // above -1 to 1; the other factor is 1/32767 and gives 0..1.
    auto draw = [] { return static_cast<int32_t>(NRandomDraw() & 0x7FFF); };
    Clear();
    // Half of the possible draws give t1 = 0, which puts the right end at MaxY; squaring keeps
    // small values of the rest close to it. The left end rises from MinY in the same way.
    double t1 = std::max(0.0, (draw() - 16383) * 6.103515625e-5);
    double y1 = MaxY - (MaxY - MinY) * t1 * t1;
    double t2 = std::max(0.0, (draw() - 16383) * 6.103515625e-5);
    double y0 = MinY + (MaxY - MinY) * t2 * t2;
    AddEndPoints(y0, y1);
    int32_t n = draw() & 3;
    for (int32_t i = 0; i < n; ++i) {
        double a = draw() * 3.051850947599719e-5;
        double b = (draw() - 16383) * 6.103515625e-5;
        // The cube shrinks small offsets, so points gather round the diagonal: a = 0.5 and b = 0.5
        // give 0.5 + 0.125 = 0.625.
        double v = std::max(0.0, std::min(b * b * b + a, 1.0));
        points.Append(NewPoint(MinX + (MaxX - MinX) * a, MinY + (MaxY - MinY) * v, 0));
    }
    // The inner points were appended after the right end. Unsorted, Validate would take them as
    // lying behind that fixed point and push them all to its x.
    SortPoints();
    Validate();
    TakeSnapshot();
    BumpChangeCounter();
}

bool NCurve::IsDefaultLine(double& y0, double& y1) const {
    if (points.Count() != 2)
        return false;
    const NCurvePoint& a = *points[0];
    const NCurvePoint& b = *points[1];
    return std::fabs(a.x - MinX) < 1e-20 && std::fabs(a.y - y0) < 1e-20 &&
           std::fabs(b.x - MaxX) < 1e-20 && std::fabs(b.y - y1) < 1e-20 && a.IsDefault() &&
           b.IsDefault();
}

// Leaves the bounds and the change counter alone, unlike ScaleX and ScaleY.
void NCurve::ScalePoints(double f0, double f1) {
    for (NCurvePoint* p : points) {
        p->x *= f0;
        p->y *= f1;
    }
    TakeSnapshot();
}

// Clamps the points, pushes free ones right of what stands before them, then left of what stands
// after, and sorts if they came in out of order. Points with FixedX or HoldX are clamped but not
// pushed.
void NCurve::Validate() {
    double lastX = MinX;
    for (NCurvePoint* p : points) {
        if (p->x > MaxX)
            p->x = MaxX;
        if (p->x < MinX)
            p->x = MinX;
        if (p->y > MaxY)
            p->y = MaxY;
        if (p->y < MinY)
            p->y = MinY;
        // MaxX + 1 is a mark that sticks, since every later clamped x is below it. With MaxX = 1
        // and x of 0, 0.6, 0.4, 0.9, lastX becomes 2 at 0.4 and stays 2, which asks for the sort
        // at the end.
        if (lastX > p->x)
            lastX = MaxX + 1;
        else
            lastX = p->x;
    }
    auto fixed = [](const NCurvePoint* p) {
        return p->Has(NCurvePoint::FixedX) || p->Has(NCurvePoint::HoldX);
    };
    int32_t count = points.Count();
    for (int32_t i = 1; i < count; ++i) {
        NCurvePoint* p = points[i];
        NCurvePoint* before = points[i - 1];
        if (fixed(p))
            continue;
        // A free point is kept 1e-10 clear of a fixed one before it: behind a fixed 0.5, 0.3
        // becomes 0.5000000001. Two free points may share an x.
        p->x = std::max(p->x, fixed(before) ? before->x + 1e-10 : before->x);
    }
    // Runs from the right so that a lowered point also lowers the free ones before it.
    for (int32_t i = count - 1; i >= 1; --i) {
        NCurvePoint* p = points[i];
        NCurvePoint* before = points[i - 1];
        if (fixed(before))
            continue;
        before->x = std::min(before->x, fixed(p) ? p->x - 1e-10 : p->x);
    }
    if (lastX > MaxX)
        SortPoints();
}

void NCurve::StretchY() {
    if (points.Count() < 2)
        return;
    double lo = points[0]->y;
    double hi = lo;
    for (const NCurvePoint* p : points) {
        lo = std::min(lo, p->y);
        hi = std::max(hi, p->y);
    }
    // A flat curve has no height to stretch and would divide by 0 below.
    if (!(hi - 1e-20 > lo))
        return;
    // With y from 0.2 to 0.6 and bounds 0..1 the scale is 2.5, so 0.3 moves to 0.25.
    double scale = (MaxY - MinY) / (hi - lo);
    for (NCurvePoint* p : points)
        p->y = MinY + (p->y - lo) * scale;
}

// Compares neighbours only. i stays where it is after a removal, so a run of equal points shrinks
// to its first.
void NCurve::RemoveDuplicates() {
    int32_t i = 1;
    while (i < points.Count()) {
        const NCurvePoint* a = points[i - 1];
        const NCurvePoint* b = points[i];
        if (std::fabs(b->x - a->x) < 1e-20 && std::fabs(b->y - a->y) < 1e-20)
            RemovePoint(points, i);
        else
            ++i;
    }
}

// Drops the points Validate would clamp, fixed ones included. Going from the end keeps the indices
// still to be visited valid.
void NCurve::RemoveOutside() {
    for (int32_t i = points.Count() - 1; i >= 0; --i) {
        const NCurvePoint* p = points[i];
        if (p->x < MinX - 1e-20 || p->x - 1e-20 > MaxX || p->y < MinY - 1e-20 ||
            p->y - 1e-20 > MaxY)
            RemovePoint(points, i);
    }
}

void NCurve::RemoveCollinear() {
    int32_t i = 1;
    // The first and last points are not candidates. After a removal the next point is measured
    // from the same left neighbour, the last one kept.
    while (i < points.Count() - 1) {
        const NCurvePoint* a = points[i - 1];
        const NCurvePoint* p = points[i];
        const NCurvePoint* b = points[i + 1];
        double dx = b->x - a->x;
        // Points stacked at one x have no line through their neighbours; the
        // point stays rather than being judged by a division by zero.
        bool collinear = false;
        if (std::fabs(dx) > 0) {
            // Only the height counts, not type or curvature. Between (0, 0) and (1, 1) a point at
            // (0.5, 0.500004) is 4e-6 off the line and goes.
            double line = a->y + (b->y - a->y) * (p->x - a->x) / dx;
            collinear = std::fabs(p->y - line) < 1e-5;
        }
        if (collinear)
            RemovePoint(points, i);
        else
            ++i;
    }
}

// Needs the points in order of x. With points at 0, 0.5 and 1, an x of 0.5 gives 1, -0.1 gives -1,
// and 1 gives 3, the count, since no point lies beyond it.
int32_t NCurve::GetIndexBefore(double x) const {
    for (int32_t i = 0; i < points.Count(); ++i)
        if (points[i]->x > x)
            return i - 1;
    return points.Count();
}

// Keeps the points' order only for a positive f. Without bounds the points may end up outside
// MinX..MaxX, as nothing is clamped here.
void NCurve::ScaleX(double f, bool bounds) {
    for (NCurvePoint* p : points)
        p->x *= f;
    if (bounds) {
        MinX *= f;
        MaxX *= f;
    }
    TakeSnapshot();
    BumpChangeCounter();
}

void NCurve::ScaleY(double f, bool bounds) {
    for (NCurvePoint* p : points)
        p->y *= f;
    if (bounds) {
        MinY *= f;
        MaxY *= f;
    }
    TakeSnapshot();
    BumpChangeCounter();
}

void NCurve::Move(double d0, double d1, bool bounds) {
    for (NCurvePoint* p : points) {
        p->x += d0;
        p->y += d1;
    }
    if (bounds) {
        MinX += d0;
        MaxX += d0;
        MinY += d1;
        MaxY += d1;
    }
    TakeSnapshot();
    BumpChangeCounter();
}

int32_t NCurve::CountSelected() const {
    int32_t n = 0;
    for (const NCurvePoint* p : points)
        if (p->Has(NCurvePoint::Selected))
            ++n;
    return n;
}

int32_t NCurve::SelectAll() {
    for (NCurvePoint* p : points)
        p->flags |= NCurvePoint::Selected;
    return points.Count();
}

// Returns the number of all points, not of those that were selected.
int32_t NCurve::DeselectAll() {
    for (NCurvePoint* p : points)
        p->flags &= static_cast<uint8_t>(~NCurvePoint::Selected);
    return points.Count();
}

void NCurve::DeleteSelected() {
    for (int32_t i = points.Count() - 1; i >= 0; --i) {
        const NCurvePoint* p = points[i];
        // A point with FixedX or Keep survives, and stays selected.
        if (p->Has(NCurvePoint::Selected) && !p->Has(NCurvePoint::FixedX) &&
            !p->Has(NCurvePoint::Keep))
            RemovePoint(points, i);
    }
}

// A curve without points is flat at any v.
bool NCurve::IsFlatAt(double& v) const {
    for (const NCurvePoint* p : points)
        if (std::fabs(p->y - v) >= 1e-20)
            return false;
    return true;
}

bool NCurve::IsFlat() const {
    if (points.Count() < 2)
        return true;
    double v = points[0]->y;
    return IsFlatAt(v);
}

void NCurve::Clear() {
    points.DeleteAll();
    BumpChangeCounter();
}

// Copies values of at most the first five points. Slots past the count keep what they held, so the
// snapshot has to be read together with the point count.
void NCurve::TakeSnapshot() {
    int32_t m = std::min(points.Count(), 5);
    for (int32_t i = 0; i < m; ++i)
        NCurveSnapshot[i] = *points[i];
}

void NCurve::SortPoints() {
    NSortCurvePoints(points.Data(), points.Count(),
                     [](NCurvePoint* p) -> const NCurvePoint& { return *p; });
}

void NCurve::Serialize(NXmlArchive& archive) {
    NLockGuard guard(Lock, -1);
    if (!archive.item)
        throw NException(tr("XML archive has no item."_ns), 0);
    // The mode is written even when 0, and if missing it leaves the present one; the four fields
    // after it load as 0 when missing.
    if (archive.saving)
        archive.item->SetAttributeInt("DrawingMode"_ns, DrawingMode);
    else if (archive.item->HasAttribute("DrawingMode"_ns))
        DrawingMode = static_cast<int8_t>(NString::ToInt(archive.GetCachedAttribute()));
    SnapToGridX = static_cast<int8_t>(SerializeInt(archive, "SnapToGridX"_ns, SnapToGridX));
    SnapToGridY = static_cast<int8_t>(SerializeInt(archive, "SnapToGridY"_ns, SnapToGridY));
    OverrideUnitsX =
        static_cast<int32_t>(SerializeInt(archive, "OverrideUnitsX"_ns, OverrideUnitsX));
    OverrideUnitsY =
        static_cast<int32_t>(SerializeInt(archive, "OverrideUnitsY"_ns, OverrideUnitsY));
    // The bounds must be in place before the points, since Validate clamps to them. boundsStored
    // itself is not in the XML, so it must be set the same for loading as for saving.
    if (boundsStored) {
        SerializeDouble(archive, "MinX"_ns, MinX, 0);
        SerializeDouble(archive, "MinY"_ns, MinY, 0);
        SerializeDouble(archive, "MaxX"_ns, MaxX, 1);
        SerializeDouble(archive, "MaxY"_ns, MaxY, 1);
    }
    NSerializeCurvePoints(archive, points, "Point"_ns, true);
    if (!archive.saving) {
        // The XML may hold points in any order or outside the bounds; the snapshot is taken
        // afterwards so that it has the corrected ones.
        Validate();
        TakeSnapshot();
        BumpChangeCounter();
    }
}
