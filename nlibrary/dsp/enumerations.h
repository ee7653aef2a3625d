// The small enumerations of the signal-processing settings, stored and shown
// as words: filter slopes, drive characters, noise types and brightness
// modes. Each is an i32 with a pair of static name operations.
//
// ToName gives the literal name of a value ("" outside the table). FromName
// ignores case, folds accents and compares the whole text; an empty or
// unmatched text gives 0. The first FromName of each enumeration builds its
// index without a lock: make it on one thread first.
//
//   NLowPassSlope::FromName(U("lp 24")); // 3
#pragma once

#include "nlibrary/core/string.h"

#include <cstdint>

// 0 "Off", 1 "LP 6", 2 "LP 12", 3 "LP 24" ... 11 "LP 120".
struct NLowPassSlope {
    static NString ToName(int32_t value);
    static int32_t FromName(const NString& name);
};

// 0 "Off", 1 "HP 6", 2 "HP 12", 3 "HP 24" ... 11 "HP 120".
struct NHighPassSlope {
    static NString ToName(int32_t value);
    static int32_t FromName(const NString& name);
};

// 0 "12dB/oct", 1 "24dB/oct", 2 "48dB/oct" ... 5 "120dB/oct".
struct NFilterSlope {
    static NString ToName(int32_t value);
    static int32_t FromName(const NString& name);
};

// 0 "Clean", 1 "Soft", 2 "Rough", 3 "Ugly".
struct NDriveCharacter {
    static NString ToName(int32_t value);
    static int32_t FromName(const NString& name);
};

// 0 "White noise", 1 "Pink noise", 2 "Clicks & pops", 3 "Stairs".
struct NNoiseType {
    static NString ToName(int32_t value);
    static int32_t FromName(const NString& name);
};

// 0 "Full brightness", 1 "Linear brightness", 2 "Brightness only saturated".
struct NBrightnessMode {
    static NString ToName(int32_t value);
    static int32_t FromName(const NString& name);
};
