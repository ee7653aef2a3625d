// ToolModule: the program's module. Its action switches off graphics
// acceleration for the maker's software.
#pragma once

#include "nlibrary/app/module.h"

class ToolModule : public NModule {
public:
    // The program's factory: creates the module and names it.
    static NModule* Create(const NString& name);

    int32_t Main() override;
};
