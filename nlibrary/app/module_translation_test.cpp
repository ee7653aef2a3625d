#include "nlibrary/app/module.h"
#include "nlibrary/core/translation.h"

#include "test_support.h"

namespace {

TEST(Module, DestructorRemovesTheInstalledTranslations) {
    auto* table = new NTranslationTable;
    table->Add(new NTranslationEntry(U("Yes"), NString(), U("Oui")));
    {
        NModule module;
        NInstallTranslationTable(table);
        EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "Oui");
    } // the table is deleted here (AddressSanitizer reports a leak otherwise)
    EXPECT_EQ(NInstalledTranslationTable(), nullptr);
    EXPECT_EQ(tr("Yes"_ns).ToUtf8(), "Yes");
}

} // namespace
