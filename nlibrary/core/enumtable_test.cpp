#include "nlibrary/core/enumtable.h"

#include "test_support.h"

#include <string>

namespace {

const char* const kPriorities[] = {"Idle", "Lowest",  "Low",     "Normal",
                                   "High", "Highest", "Critical"};

TEST(EnumTable, LooksUpEveryNameInAnyCase) {
    NEnumTable table(kPriorities, 7);
    EXPECT_EQ(table.Lookup(""_ns), 0);
    EXPECT_FALSE(table.IsBuilt()); // an empty text does not build the index
    for (int32_t i = 0; i < 7; ++i) {
        std::string name = kPriorities[i];
        EXPECT_EQ(table.Lookup(NString(name.c_str())), i) << name;
        EXPECT_EQ(table.Lookup(NString::ToUpper(NString(name.c_str()))), i) << name;
        EXPECT_EQ(table.Lookup(NString::ToLower(NString(name.c_str()))), i) << name;
    }
    EXPECT_EQ(table.Lookup("idle"_ns), 0);
    EXPECT_EQ(table.Lookup("NORMAL"_ns), 3);
    EXPECT_EQ(table.Lookup("Medium"_ns), 0);
    EXPECT_EQ(table.Lookup("Highes"_ns), 0);
    EXPECT_EQ(table.Lookup("Highest "_ns), 0);
    EXPECT_TRUE(table.IsBuilt());
}

TEST(EnumTable, Hash) {
    NEnumTable table(kPriorities, 7);
    table.SetPrefix(1);
    EXPECT_EQ(table.Hash("ab"_ns), 484u); // 1 XOR (5 x 97)
    EXPECT_EQ(table.Hash("AB"_ns), 484u);
    EXPECT_EQ(table.Hash(""_ns), 1u);
    table.SetPrefix(0);
    EXPECT_EQ(table.Hash("ab"_ns), 1u);
    table.SetPrefix(3);
    EXPECT_EQ(table.Hash("ab"_ns), 1u ^ (5u * 97) ^ (6u * 98));
    // Bytes above 127 count as negative values.
    EXPECT_EQ(table.Hash(NString::Literal("\xe9")), 1u ^ static_cast<uint32_t>(5 * -23));
}

// Names longer than the chosen prefix that share it end in one chain and are
// all found; a null name stands for "".
TEST(EnumTable, SharedPrefixesAndNullNames) {
    const char* const names[] = {
        "None",           "ParameterAlpha", "ParameterBeta", "ParameterGamma",
        "ParameterDelta", nullptr,          "ParameterEps",  "Zed"};
    NEnumTable table(names, 8);
    for (int32_t i = 0; i < 8; ++i) {
        if (names[i]) {
            EXPECT_EQ(table.Lookup(NString::Literal(names[i])), i) << names[i];
        }
    }
    EXPECT_EQ(table.Lookup("Parameter"_ns), 0);
    EXPECT_GE(table.Prefix(), 1);
}

TEST(EnumTable, AccentsFoldInTheComparison) {
    const char* const names[] = {"Default", "Epee", "Zorro"};
    NEnumTable table(names, 3);
    table.Build();
    // With a prefix of 1 the first letter alone picks the chain; "EPÉE" shares
    // it with "Epee" and compares equal once accents are folded.
    ASSERT_EQ(table.Prefix(), 1);
    EXPECT_EQ(table.Lookup(U("EP\u00c9E")), 1);
}

} // namespace
