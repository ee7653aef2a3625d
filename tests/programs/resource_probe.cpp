// A program on the library that lists the resources its module loaded from
// the ".nrf" file beside it, for the resource library's start-up test.
#include "nlibrary/app/module.h"

#include <cstdio>
#include <string>

namespace {

class ProbeModule : public NModule {
public:
    int32_t Main() override {
        NResourceLibrary& resources = Resources();
        std::printf("entries=%d\n", resources.GetEntryCount());
        for (int32_t i = 0; i < resources.GetEntryCount(); ++i) {
            NMemoryStream* stream = resources.GetEntry(i)->GetMemoryStream();
            std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
            stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
            std::printf("%s=%s\n", resources.GetEntry(i)->id.ToUtf8().c_str(), bytes.c_str());
        }
        return 0;
    }
};

} // namespace

NModule* NCreateProgramModule(const NString& name) {
    NModule* module = new ProbeModule();
    module->SetName(name);
    return module;
}

int main(int argc, char** argv) {
    return NRunMain(argc, argv);
}
