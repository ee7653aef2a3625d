#include "tool/toolmodule.h"

NModule* ToolModule::Create(const NString& name) {
    NModule* module = new ToolModule();
    module->SetName(name);
    return module;
}

int32_t ToolModule::Main() {
    return 0;
}

NModule* NCreateProgramModule(const NString& name) {
    return ToolModule::Create(name);
}
