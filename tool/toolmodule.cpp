#include "tool/toolmodule.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/streams/datafilestream.h"
#include "nlibrary/xml/xmlitem.h"

NModule* ToolModule::Create(const NString& name) {
    NModule* module = new ToolModule();
    module->SetName(name);
    return module;
}

int32_t ToolModule::Main() {
    m_console.WriteLine("Disable GPU acceleration"_ns);
    m_console.WriteLine(NString());
    NXmlItem item("GPU"_ns);
    NString path = GetDataPath_File_User("GPU.xml"_ns);
    try {
        // A missing, unreadable or malformed file is ignored: the item keeps what
        // the failed load left and is written anew. So is anything at the path
        // that is not a regular file (a FIFO, a device), which is never read.
        NDataFileStream file(path);
        item.LoadFromStream(file);
    } catch (const NException&) {
    }
    item.SetAttribute("Enable"_ns, "0"_ns);
    item.SaveToFile(path, false, "utf-8"_ns);
    m_console.WriteLine("Done."_ns);
    return 0;
}

NModule* NCreateProgramModule(const NString& name) {
    return ToolModule::Create(name);
}
