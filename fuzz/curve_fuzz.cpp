// Fuzzes loading a curve from XML (stored curves are outside input) and then
// compiling, evaluating, filling and integrating it. Bad input may throw
// NException, never crash, hang or read outside a buffer.
#include "nlibrary/core/exception.h"
#include "nlibrary/dsp/curve.h"
#include "nlibrary/dsp/curveevaluator.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlarchive.h"
#include "nlibrary/xml/xmlitem.h"

#include <cstddef>
#include <cstdint>

// Input that does not parse as XML ends the run early; otherwise one item of the tree becomes a
// curve, which is evaluated, sampled and integrated, then written to a new item. The computed
// values are not checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    NMemoryStream in;
    in.Attach(data, static_cast<int32_t>(size));
    NXmlItem root("start"_ns);
    try {
        root.LoadFromStream(in);
    } catch (const NException&) {
        return 0;
    }
    // A root without children is itself used as the curve's item, so short inputs still reach the
    // loader.
    NXmlItem* item = root.GetSubItemCount() > 0 ? root.GetSubItem(0) : &root;
    NCurve curve;
    curve.boundsStored = 1;
    // Set before loading; odd input sizes turn the snapshot on.
    curve.useSnapshot = static_cast<uint8_t>(size & 1);
    try {
        NXmlArchive load{false, item};
        curve.Serialize(load);
        for (const NCurvePoint* p : curve.points)
            p->GetParameterText();
        NCurveEvaluator evaluator(curve);
        // 65 points with both ends included: a range of 0 to 1 gives 0.25 at i = 16.
        for (int i = 0; i <= 64; ++i)
            evaluator.GetValue(curve.MinX + (curve.MaxX - curve.MinX) * i / 64);
        double out[64];
        float outFloat[64];
        double dx = (curve.MaxX - curve.MinX) / 64;
        // Every segment is asked for the whole curve's range, so also for places beyond its own
        // part. The count of 64 must match both arrays.
        for (const NCurveSegment& s : evaluator.Segments()) {
            s.FillDouble(out, curve.MinX, dx, 64);
            s.FillFloat(outFloat, curve.MinX, dx, 64);
            s.GetLeftSlope(curve.MinX);
            s.GetRightSlope(curve.MaxX);
        }
        curve.Integrate(256, curve.MinX, curve.MaxX);
        NXmlItem saved("Curve"_ns);
        NXmlArchive save{true, &saved};
        curve.Serialize(save);
    } catch (const NException&) {
    }
    return 0;
}
