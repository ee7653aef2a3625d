/*
 * Turns stored setting numbers into words and back. Each enumeration has one array of names in
 * which the position is the stored value; ToName indexes it directly through NameOf, and FromName
 * searches it through an NEnumTable built from the same array, so the two directions cannot drift
 * apart.
 */
#include "nlibrary/dsp/enumerations.h"

#include "nlibrary/core/enumtable.h"

namespace {

// N is deduced from the array, so the bound follows the table's length. Negative values are
// rejected before the cast to unsigned: of four names, 3 gives the last, while 4 and -1 give an
// empty string.
template <uint32_t N> NString NameOf(const char* const (&names)[N], int32_t value) {
    return value >= 0 && static_cast<uint32_t>(value) < N ? NString::Literal(names[value])
                                                          : NString();
}

// Reordering or inserting names changes the meaning of stored numbers; new ones belong at the end.
const char* const kLowPassSlopes[] = {"Off",   "LP 6",  "LP 12", "LP 24", "LP 36",  "LP 48",
                                      "LP 60", "LP 72", "LP 84", "LP 96", "LP 108", "LP 120"};
const char* const kHighPassSlopes[] = {"Off",   "HP 6",  "HP 12", "HP 24", "HP 36",  "HP 48",
                                       "HP 60", "HP 72", "HP 84", "HP 96", "HP 108", "HP 120"};
const char* const kFilterSlopes[] = {"12dB/oct", "24dB/oct", "48dB/oct",
                                     "72dB/oct", "96dB/oct", "120dB/oct"};
const char* const kDriveCharacters[] = {"Clean", "Soft", "Rough", "Ugly"};
const char* const kNoiseTypes[] = {"White noise", "Pink noise", "Clicks & pops", "Stairs"};
const char* const kBrightnessModes[] = {"Full brightness", "Linear brightness",
                                        "Brightness only saturated"};

} // namespace

// names must be a real array, not a pointer, or sizeof would miscount.
#define N_DSP_NAME_PAIR(Type, names)                                                               \
    NString Type::ToName(int32_t value) {                                                          \
        return NameOf(names, value);                                                               \
    }                                                                                              \
    int32_t Type::FromName(const NString& name) {                                                  \
        static NEnumTable table(names, sizeof(names) / sizeof(names[0]));                          \
        return table.Lookup(name);                                                                 \
    }

N_DSP_NAME_PAIR(NLowPassSlope, kLowPassSlopes)
N_DSP_NAME_PAIR(NHighPassSlope, kHighPassSlopes)
N_DSP_NAME_PAIR(NFilterSlope, kFilterSlopes)
N_DSP_NAME_PAIR(NDriveCharacter, kDriveCharacters)
N_DSP_NAME_PAIR(NNoiseType, kNoiseTypes)
N_DSP_NAME_PAIR(NBrightnessMode, kBrightnessModes)
