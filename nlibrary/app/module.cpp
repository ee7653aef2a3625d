/*
 * Creates the program's modules on demand, starts them and keeps them by name in a global registry
 * until they are released or torn down together. A request for an unknown name goes through the
 * factory, registration and Initialize under one lock. Initialize determines the executable's path
 * first, since the module name and the resource file name derive from it. The program's action
 * runs inside two layers, a catch for C++ exceptions and an outer guard for system exceptions.
 */
#include "nlibrary/app/module.h"
#include "nlibrary/core/codec.h"
#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/lock.h"
#include "nlibrary/core/memory.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/sort.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/entry.h"
#include "nlibrary/platform/process.h"
#include "nlibrary/streams/datafilestream.h"
#include "nlibrary/system/file.h"

void* NModuleInstanceHandle = nullptr;
NLinkedImage NLinkedResourceImage;
NLinkedImage NLinkedTranslationImage;

namespace {
// The bytes of a linked image that a memory stream can address.
bool Usable(const NLinkedImage& image) {
    // Memory streams take a signed 32-bit size, so a larger image is treated as absent; otherwise
    // the casts in Initialize would turn its size negative.
    return image.data && image.size <= static_cast<uint32_t>(INT32_MAX);
}
} // namespace

NModule::NModule() : m_documentationFolder("Doc"_ns) {
    // The signal-processing kernels and COM need no set-up on this platform.
}

// No exception may leave a destructor. A throw in one of the first steps skips the rest of them,
// but the console is still detached.
NModule::~NModule() {
    try {
        NBlockPool::ClearAll();
        ResetCodecs();
        NInstallTranslationTable(nullptr);
    } catch (...) {
    }
    // The standard handles belong to the process, not to the module.
    m_console.Detach();
}

void NModule::SetName(const NString& name) {
    m_registryName = name;
}

void NModule::Initialize() {
    // One try covers all steps, so the first failure also skips the ones after it: a resource
    // image that fails to load leaves the module name unset and the file beside the executable
    // untried.
    try {
        void* handle = NModuleInstanceHandle ? NModuleInstanceHandle : NPlatformExecutableHandle();
        m_executablePath = NFile::NormalizePath(NPlatformModulePath(handle));
        if (Usable(NLinkedResourceImage)) {
            NMemoryStream image;
            image.Attach(NLinkedResourceImage.data,
                         static_cast<int32_t>(NLinkedResourceImage.size));
            m_resources.LoadInPlace(image);
        }
        if (Usable(NLinkedTranslationImage))
            m_translationImage.Attach(NLinkedTranslationImage.data,
                                      static_cast<int32_t>(NLinkedTranslationImage.size));
        if (m_moduleName.IsEmpty())
            m_moduleName = GetFileNameWithoutExtension(m_executablePath);
        // A library already loaded is not loaded twice; one missing at the
        // first call is looked for again at the next.
        if (m_resources.IsEmpty()) {
            // The file name replaces the executable's extension: "/opt/tool/app" gives
            // "/opt/tool/app.nrf". It is used only when no linked image has filled the library.
            NString path = ChangeExtension(m_executablePath, "nrf"_ns);
            // Only a regular file: a FIFO there would hold the start-up for ever.
            if (NFile::Exists(path) && NIsDataFile(path))
                m_resources.LoadFile(path);
        }
    } catch (...) {
    }
}

int32_t NModule::Main() {
    return 0;
}

int32_t NModule::PerformMain() {
    // The result is assigned only when PerformMain_ returns, and a crash leaves through the other
    // branch with its code.
    int32_t result = -1;
    unsigned code = 0;
    if (!NPlatformRunGuarded([&] { result = PerformMain_(); }, &code)) {
        NShowCrashMessage(code);
        return -1;
    }
    return result;
}

int32_t NModule::PerformMain_() {
    try {
        return Main();
    } catch (...) {
        return -1;
    }
}

void NModule::GetParameters(NArray<NString>& switches, NArray<NString>& plain) const {
    for (const NString& argument : m_arguments) {
        int32_t begin = 0, end = argument.Length();
        while (begin < end && argument.CharAt(begin) <= 32)
            ++begin;
        while (end > begin && argument.CharAt(end - 1) <= 32)
            --end;
        if (begin == end)
            continue;
        NString text = argument.Mid(begin, end - begin);
        // Only the first dash is removed: " -Fast " gives "Fast", "--x" gives "-x" and a lone "-"
        // gives an empty switch.
        if (text.CharAt(0) == u'-')
            switches.Append(text.Mid(1, text.Length() - 1));
        else
            plain.Append(text);
    }
    // The sort covers the whole array, including switches the caller had in it before, whereas
    // plain arguments are only appended.
    NQuickSort(switches, 0, switches.Count() - 1,
               [](const NString& a, const NString& b) { return NString::CompareNoCase(a, b); });
}

// --- The registry ----------------------------------------------------------------------------

namespace {
auto& Registry() {
    return NGlobals().moduleRegistry.set;
}
} // namespace

// Null means either an unknown name or a registry that no longer exists. No lock is taken here;
// NGetModuleInstance calls it with the lock held.
NModule* NFindModuleInstance(const NString& name) {
    if (!NModuleRegistryAlive)
        return nullptr;
    NHashEntry* entry = Registry().Lookup(name);
    return entry ? static_cast<NModule*>(entry->object) : nullptr;
}

void NRegisterModuleInstance(const NString& name, NModule* module) {
    Registry().Insert(NHashEntry{name, module});
}

void NUnregisterModuleInstance(const NString& name) {
    if (NModuleRegistryAlive)
        Registry().Remove(name);
}

NModule* NGetModuleInstance(const NString& name) {
    NLockGuard guard(&NGlobals().moduleInstance.lock, -1);
    if (NModule* module = NFindModuleInstance(name))
        return module;
    // An empty registry means the first module, or the first after a teardown, so the unloading
    // flag is reset and the unload handler set again.
    if (Registry().count <= 0) {
        NModulesUnloading = false;
        NModuleUnloadHandler = &NDestroyModuleInstance;
    }
    NModule* module = NCreateProgramModule(name);
    // Registration comes before Initialize, so a look-up by name made during the start-up finds
    // this module.
    NRegisterModuleInstance(name, module);
    module->Initialize();
    return module;
}

NModule* NCreateModuleInstance(const NString& name) {
    return NGetModuleInstance(name);
}

void NModuleAddRef(NModule* module) {
    ++module->m_referenceCount;
}

void NModuleDecRef(NModule* module) {
    try {
        if (--module->m_referenceCount >= 1)
            return;
        NString name = module->GetRegistryName();
        auto& registry = Registry();
        int32_t bucket = registry.BucketOf(name);
        int32_t index = registry.Find(name);
        // The object is compared as well as the name, so a different module registered under the
        // same name stays. Removal works on the bucket alone, which is why the total is lowered by
        // hand.
        if (index >= 0 && registry.buckets[bucket][index].object == module) {
            registry.buckets[bucket].RemoveAt(index);
            --registry.count;
        }
    } catch (...) {
    }
}

void NDestroyModuleInstance() {
    try {
        if (!NModuleRegistryAlive || !NModuleInstanceLockAlive)
            return;
        // The lock is taken only during unloading; otherwise the guard gets a null lock.
        NLockGuard guard(NModulesUnloading ? &NGlobals().moduleInstance.lock : nullptr, -1);
        auto& registry = Registry();
        if (registry.count > 0) {
            // The count is cleared before the buckets, so a nested call made while entries are
            // being destroyed finds nothing to do.
            registry.count = 0;
            for (auto& bucket : registry.buckets)
                bucket.Clear(false, true);
        }
    } catch (...) {
    }
}

void NUnloadModuleInstances() {
    // The flag must be set first, since NDestroyModuleInstance reads it to decide on locking. It
    // stays set until a module is next created in the empty registry.
    NModulesUnloading = true;
    NDestroyModuleInstance();
}
