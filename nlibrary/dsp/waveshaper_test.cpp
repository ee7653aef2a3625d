/*
 * Checks how a shaper turns a curve type and an amount into a gain, a scale, a normalisation and a
 * curve function. SetType works out all of them in one call, and the curve is then called with the
 * shaper as its first argument. Fixed values cover both ends of the amount range and type numbers
 * outside the list, a Python script recomputes the amounts between from written-out formulas, and
 * PrepareCurve is tried alone on the state SetType left.
 */
#include "nlibrary/dsp/waveshaper.h"

#include "python_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

TEST(NWaveShaper, SineWithoutAmount) {
    NWaveShaper s;
    s.SetType(NWaveShaper::kSine, 0);
    EXPECT_DOUBLE_EQ(s.GetGain(), M_PI / 2);
    EXPECT_DOUBLE_EQ(s.GetScale(), 2 / M_PI);
    EXPECT_DOUBLE_EQ(s.GetCurve()(s, 1), 2 / M_PI);
    EXPECT_DOUBLE_EQ(s.GetNormalisation(), M_PI / 2);
    EXPECT_EQ(s.GetAmount(), 0);
}

TEST(NWaveShaper, IdentityAndOtherTypes) {
    for (int32_t type : {7, 8, -1}) {
        NWaveShaper s;
        s.SetType(type, 0.5);
        // Types 8 and -1 lie outside the eight curves and end on the identity like type 7. Its
        // output ignores the gain of 2 and the scale of 0.5.
        EXPECT_EQ(s.GetCurve(), &NWaveShaper::CurveIdentity);
        EXPECT_EQ(s.GetGain(), 2);
        EXPECT_EQ(s.GetScale(), 0.5);
        EXPECT_EQ(s.GetNormalisation(), 1);
        EXPECT_EQ(s.GetCurve()(s, 0.75), 0.75);
    }
}

// The script's 1/(1-d) has no value at amount 1, so that end is pinned here: the gain is the bare
// factor of the type, the scale is 0 and the normalisation is 1/(0+1) = 1.
TEST(NWaveShaper, FullAmount) {
    const double factors[] = {M_PI / 2, 1.1941918983186133, 1, 1, M_PI, 3, 2 * M_PI, 1};
    for (int32_t type = 0; type < 8; ++type) {
        NWaveShaper s;
        s.SetType(type, 1);
        EXPECT_DOUBLE_EQ(s.GetGain(), factors[type]) << type;
        EXPECT_EQ(s.GetScale(), 0) << type;
        EXPECT_EQ(s.GetNormalisation(), 1) << type;
    }
}

TEST(NWaveShaper, InverseSquareIgnoresTheScale) {
    NWaveShaper s;
    s.SetType(NWaveShaper::kInverseSquare, 0.5);
    EXPECT_EQ(s.GetGain(), 2);
    EXPECT_EQ(s.GetScale(), 0.5);
    // With gain 2 and input 1 this is 1/(2*2+1) = 0.2; applying the scale of 0.5 as well would
    // give 0.1.
    EXPECT_DOUBLE_EQ(s.GetCurve()(s, 1), 0.2);
}

// Every curve, its gain, scale and normalisation against Python's math.
TEST(NWaveShaper, CurvesMatchPython) {
    if (!HavePython())
        GTEST_SKIP();
    std::vector<std::string> lines = RunPythonLines(R"(
import math
G=[math.pi/2,1.1941918983186133,1,1,math.pi,3,2*math.pi,1]
S=[2/math.pi,1/1.1941918983186133,0.5,1,1/math.pi,1/3,1/(2*math.pi),1]
def curve(t,g,s,x):
  u=g*x
  return [math.sin(u)*s, (u-0.15*u*u-0.15*u**3)*s, (1-(u-1)**2)*s, x/(u*u+1),
          math.tanh(u)*s, (u*u+27)*u/(9*u*u+27)*s, math.atan(u)*s, x][t]
for t in range(8):
  for d in [0.0,0.25,0.6,0.9]:
    g=1/(1-d)*G[t]; s=(1-d)*S[t]
    n=1/(curve(t,g,s,1-d)+d)
    print(t,d,repr(g),repr(s),repr(n),*(repr(curve(t,g,s,x)) for x in (-0.8,-0.1,0.3,1.0)))
)");
    // Eight types times four amounts.
    ASSERT_EQ(lines.size(), 32u);
    for (const std::string& line : lines) {
        std::istringstream in(line);
        int32_t type;
        double d, gain, scale, normalisation;
        in >> type >> d >> gain >> scale >> normalisation;
        NWaveShaper s;
        s.SetType(type, d);
        EXPECT_NEAR(s.GetGain(), gain, 1e-12) << line;
        EXPECT_NEAR(s.GetScale(), scale, 1e-12) << line;
        EXPECT_NEAR(s.GetNormalisation(), normalisation, 1e-9) << line;
        // These inputs must keep the order of the script's tuple, because the expected values are
        // taken from the line one after the other.
        for (double x : {-0.8, -0.1, 0.3, 1.0}) {
            double expected;
            in >> expected;
            EXPECT_NEAR(s.GetCurve()(s, x), expected, 1e-12) << line << " x " << x;
        }
    }
}

TEST(NWaveShaper, PrepareCurveAppliesOneRow) {
    NWaveShaper s;
    s.SetType(NWaveShaper::kIdentity, 0.5); // gain 2, scale 0.5
    s.PrepareCurve(NWaveShaper::kTanh);
    EXPECT_DOUBLE_EQ(s.GetGain(), 2 * M_PI);
    EXPECT_DOUBLE_EQ(s.GetScale(), 0.5 / M_PI);
    s.PrepareCurve(NWaveShaper::kCubic);
    // The 1/M_PI of the tanh step is gone from this scale, while the parabola below halves what
    // the cubic left: 0.5 * 0.8374 * 0.5.
    EXPECT_DOUBLE_EQ(s.GetScale(), 0.5 * 0.837386354243376);
    s.PrepareCurve(NWaveShaper::kParabola);
    EXPECT_DOUBLE_EQ(s.GetScale(), 0.25 * 0.837386354243376);
    const double gain = s.GetGain(), scale = s.GetScale();
    s.PrepareCurve(NWaveShaper::kInverseSquare);
    s.PrepareCurve(NWaveShaper::kIdentity);
    EXPECT_EQ(s.GetGain(), gain);
    EXPECT_EQ(s.GetScale(), scale);
    EXPECT_EQ(s.GetCurve(), &NWaveShaper::CurveIdentity);
}

TEST(NWaveShaper, NameLists) {
    EXPECT_STREQ(NWaveShaper::kTypeNames[0], "Soft 1");
    EXPECT_STREQ(NWaveShaper::kTypeNames[6], "Clip 3");
    EXPECT_STREQ(NWaveShaper::kTypeNamesWithDisabled[7], "Disabled");
}
