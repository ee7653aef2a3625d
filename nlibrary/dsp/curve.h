// NCurve: an editable function y(x) over a rectangle of bounds, defined by an
// ordered list of control points; each point's type decides the shape of the
// piece of curve that starts at it.
//
// The curve owns its points: removal and Clear delete them. Whoever changes
// points directly must bump the change counter (BumpChangeCounter), or
// compiled evaluators (curveevaluator.h) keep the old segments. Only
// Serialize takes the curve's lock; every other operation assumes the caller
// serialises access.
//
//   NCurve curve;
//   double y0 = 0, y1 = 1;
//   curve.AddEndPoints(y0, y1);
#pragma once

#include "nlibrary/core/array.h"
#include "nlibrary/core/string.h"

#include <algorithm>
#include <cstdint>

class NLock;
struct NXmlArchive;

// The shape of the piece of curve that starts at a control point.
enum NCurvePointType : int32_t {
    kCurveMode1 = 0,
    kCurveMode2 = 1,
    kCurveMode3 = 2,
    kCurveFree1 = 3,
    kCurveDouble1 = 4,
    kCurveSmooth1 = 5,
    kCurveSmooth2 = 6,
    kCurveStairs = 7,
    kCurvePulses = 8,
    kCurveSaw = 9,
    kCurveTriangles = 10,
    kCurveSines = 11,
};
constexpr int32_t kNCurvePointTypeCount = 12;

// The corner rounding at a control point: 0 tangent intersection, 1 cubic.
enum NCurveSmoothingType : int32_t {
    kCurveSmoothingMode1 = 0,
    kCurveSmoothingMode2 = 1,
};

// One row of the point-type table: bit 0 of flags means the type uses cx,
// bit 1 that it uses c; bit 2 is carried and read by nothing.
struct NCurvePointTypeInfo {
    int32_t flags;
    const char* description;
};
extern const NCurvePointTypeInfo kNCurvePointTypeInfo[kNCurvePointTypeCount];

// One control point, a plain record.
struct NCurvePoint {
    // Flag bits.
    static constexpr uint8_t FixedX = 0x01;
    static constexpr uint8_t Keep = 0x02;
    static constexpr uint8_t LinkedSmoothing = 0x04;
    static constexpr uint8_t SymmetricSmoothing = 0x08;
    static constexpr uint8_t Selected = 0x10;
    static constexpr uint8_t HoldX = 0x40;
    static constexpr uint8_t WholeCounts = 0x80;

    // Flags 0x8C, cx 0, both widths 0, type "Mode 2", smoothing type 0.
    NCurvePoint(double x = 0, double y = 0, double c = 0);

    // Type 1, cx = c = 0, smoothing 0, widths 0, sets LinkedSmoothing,
    // SymmetricSmoothing and WholeCounts and clears HoldX; x, y and the other
    // flags stay.
    void Reset();
    // No curvature, no rounding, type 1, smoothing 0, with SymmetricSmoothing
    // and WholeCounts set (LinkedSmoothing is not looked at).
    bool IsDefault() const;
    // Copies type, smoothing type and flag bits 2, 3 and 7.
    void CopyType(const NCurvePoint& other);
    // The editor text of the point's curvature parameters: "25%", "50% x
    // -25%", "4 stairs"; "" for the types without parameters.
    NString GetParameterText() const;
    // Loads or saves the point from or to the archive's item. Loading clamps c
    // and cx to [-1, 1]; an unknown type name loads as type 0.
    void Serialize(NXmlArchive& archive);

    bool Has(uint8_t flag) const { return (flags & flag) != 0; }

    // The literal name of a type 0..11; "" for any other value.
    static NString TypeToName(int32_t type);
    // The type of a name (case ignored, accents folded); 0 for an empty or
    // unknown text.
    static int32_t TypeFromName(const NString& name);
    static NString SmoothingToName(int32_t type);
    static int32_t SmoothingFromName(const NString& name);

    double x;
    double y;
    uint8_t flags;
    double cx; // horizontal curvature, "Free 1" only
    double c;  // curvature; for the periodic types the count and direction
    double SmoothX1;
    double SmoothX2;
    int32_t type;
    int32_t smoothingType;
};

// The step count of the periodic types for curvature t: max(0.5, 64 t^2), or
// with whole counts max(1, floor(64 t^2 + 0.5)).
double NCurveStepCount(const double& t, bool whole);

// Saves every point as a new child item called name of the archive's item,
// or loads one point from each direct child called name (case ignored),
// deleting the array's points first when clearFirst is set.
void NSerializeCurvePoints(NXmlArchive& archive, NArray<NCurvePoint*, NOwn>& points,
                           const NString& name, bool clearFirst);

class NCurve {
public:
    NCurve() = default;
    NCurve(const NCurve&) = delete;
    NCurve& operator=(const NCurve&) = delete;

    // Appends (MinX, y0) and (MaxX, y1), default points with FixedX.
    void AddEndPoints(double& y0, double& y1);
    // Appends fixed end points and a free point at the middle x with ym.
    void AddThreePoints(double& y0, double& ym, double& y1);
    // Replaces the points with a random curve from the shared generator.
    void SetRandom();
    // Exactly two default points at (MinX, y0) and (MaxX, y1).
    bool IsDefaultLine(double& y0, double& y1) const;
    // x *= f0 and y *= f1 for every point.
    void ScalePoints(double f0, double f1);
    // Clamps the points into the bounds and puts them in x order without
    // letting free points pass fixed ones.
    void Validate();
    // Maps the points' y range onto the y bounds.
    void StretchY();
    void RemoveDuplicates();
    void RemoveOutside();
    void RemoveCollinear();
    // The first index whose x is greater than x, minus 1; the count of points
    // when no point is greater.
    int32_t GetIndexBefore(double x) const;
    void ScaleX(double f, bool bounds);
    void ScaleY(double f, bool bounds);
    void Move(double d0, double d1, bool bounds);
    int32_t CountSelected() const;
    int32_t SelectAll();
    int32_t DeselectAll();
    // Deletes the selected points that carry neither FixedX nor Keep.
    void DeleteSelected();
    bool IsFlatAt(double& v) const;
    bool IsFlat() const;
    // Deletes every point.
    void Clear();
    // Copies the first min(count, 5) points into the snapshot.
    void TakeSnapshot();
    // Orders the points by x; among equal x a point with FixedX and Keep goes first.
    void SortPoints();
    // Loads or saves the curve under its lock; loading validates the points.
    void Serialize(NXmlArchive& archive);
    // The curve's value at x through a temporary evaluator (curveevaluator.h);
    // throws as NCurveEvaluator::Compile does.
    double GetValue(double x) const;
    // The trapezoid sum over n steps from max(from, MinX) to min(to, MaxX); 0
    // when n < 1.
    double Integrate(int32_t n, double from, double to) const;

    // Change counter + 1, wrapping from the largest value to 0.
    void BumpChangeCounter();

    NArray<NCurvePoint*, NOwn> points;
    double MinX = 0;
    double MaxX = 1;
    double MinY = 0;
    double MaxY = 1;
    int32_t OverrideUnitsX = 0;
    int32_t OverrideUnitsY = 0;
    int8_t DrawingMode = 0;
    int8_t SnapToGridX = 0;
    int8_t SnapToGridY = 0;
    uint8_t boundsStored = 0; // set by the owner: bounds go to and from XML
    uint8_t useSnapshot = 0;  // set by the owner: evaluators read the snapshot
    int32_t changeCounter = 0;
    NLock* Lock = nullptr; // may be null; the owner sets it
    NCurvePoint NCurveSnapshot[5];
};

// The order of curve points, over pointers or copies: by x, and among equal x
// (within 1e-20) a point with both FixedX and Keep first, otherwise as they
// stand. Up to kBubbleSortLimit points go through the bidirectional bubble
// sort that defines the order; longer lists through a stable merge sort, which
// gives the same order in O(n log n) time (the two differ only where x values
// lie within 1e-20 of each other without being equal, where "equal" stops
// being transitive).
constexpr int32_t kBubbleSortLimit = 32;

template <typename T, typename Access> void NSortCurvePoints(T* items, int32_t count, Access at) {
    if (count < 2)
        return;
    // Whether a, standing before b, must change places with it.
    auto outOfOrder = [&](const T& first, const T& second) {
        const NCurvePoint& a = at(first);
        const NCurvePoint& b = at(second);
        double d = a.x - b.x;
        if (d < -1e-20)
            return false;
        if (d > 1e-20)
            return true;
        constexpr uint8_t both = NCurvePoint::FixedX | NCurvePoint::Keep;
        if ((a.flags & both) == both)
            return false;
        return (b.flags & both) == both;
    };
    if (count > kBubbleSortLimit) {
        std::stable_sort(items, items + count,
                         [&](const T& a, const T& b) { return outOfOrder(b, a); });
        return;
    }
    auto swapIfOutOfOrder = [&](int32_t i) {
        if (!outOfOrder(items[i - 1], items[i]))
            return false;
        T t = items[i - 1];
        items[i - 1] = items[i];
        items[i] = t;
        return true;
    };
    bool backSwapped;
    do {
        bool forwardSwapped = false;
        backSwapped = false;
        for (int32_t i = 1; i < count; ++i)
            forwardSwapped |= swapIfOutOfOrder(i);
        if (!forwardSwapped)
            break;
        for (int32_t i = count - 1; i >= 1; --i)
            backSwapped |= swapIfOutOfOrder(i);
    } while (backSwapped);
}
