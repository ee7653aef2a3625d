// The test runner, and the program module that library code asks for in tests.
#include "nlibrary/app/module.h"

#include <gtest/gtest.h>

NModule* NCreateProgramModule(const NString& name) {
    NModule* module = new NModule();
    module->SetName(name);
    return module;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
