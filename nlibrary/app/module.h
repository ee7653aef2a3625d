// NModule: the application object, and the registry that owns the modules.
//
// A program supplies one class derived from NModule and defines the factory
// NCreateProgramModule once; the library calls it when the first module is
// requested. Modules are created, registered and destroyed only through the
// registry functions below; the registry owns them. NGetModuleInstance holds
// the module-instance lock across look-up, creation and first initialisation,
// so two threads asking for one name get the same module.
#pragma once

#include "nlibrary/app/resourcelibrary.h"
#include "nlibrary/core/array.h"
#include "nlibrary/core/signal.h"
#include "nlibrary/core/string.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlitem.h"

#include <atomic>

class NModule : public NSignalReceiver {
public:
    NModule();
    ~NModule() override;
    NModule(const NModule&) = delete;
    NModule& operator=(const NModule&) = delete;

    // Sets the name under which the module is registered.
    virtual void SetName(const NString& name);
    // Records the executable path and module name and loads the resource
    // library beside the executable; every failure is swallowed.
    virtual void Initialize();
    // The program's action; the base returns 0.
    virtual int32_t Main();

    // Runs PerformMain_ inside a guard against system exceptions: a crash
    // shows the crash message and gives -1.
    int32_t PerformMain();
    // Main's result; any exception gives -1 without a message.
    int32_t PerformMain_();

    NString GetName() const { return m_moduleName; }
    const NString& GetRegistryName() const { return m_registryName; }
    const NString& GetExecutablePath() const { return m_executablePath; }
    // Arguments trimmed of codes up to 32; empty ones dropped; "-x" goes to the
    // switch list as "x" (sorted ignoring case and accents), others stay in order.
    void GetParameters(NArray<NString>& switches, NArray<NString>& plain) const;

    // --- Data paths ---------------------------------------------------------------------
    // Names are folder or file names relative to the per-user data folder (the
    // user's configuration folder plus "Norvantic") or the all-users one.

    // The per-user path of name; when nothing exists there, flag 0 creates it as a
    // folder (failures dropped), a non-zero flag gives the all-users path instead.
    static NString GetDataPath_User(const NString& name, uint8_t fallback);
    // The all-users path of name; the folder is created, failures dropped.
    static NString GetDataPath_Global(const NString& name);
    // The per-user path of a file, copied first from the all-users folder when
    // missing (a failed copy is dropped).
    static NString GetDataPath_File_User(const NString& file);
    static NString GetDataPath_File_Global(const NString& file);
    // The same inside the sub-folder named after the module.
    NString GetModuleDataPath_File_User(const NString& file) const;
    NString GetModuleDataPath_File_Global(const NString& file) const;
    // The text of the documentation topic (all-users "Data/Doc/<topic>.txt"), or "".
    NString LoadDocumentation(const NString& topic) const;

    // --- Translations, user names and diagnostics (moduletranslation.cpp) -----------------
    // The languages of the program's translations: 31 ("en") first, then those
    // of the linked translation image or else the "ntr" file beside the
    // executable, all sorted by English name. Any NException (no file, a
    // damaged one) ends the list silently, unsorted, with what it had then.
    void GetLanguages(NArray<int32_t>& languages);
    // 31, then the languages of a translation definition; errors propagate.
    static void GetLanguagesXml(const NXmlItem& definition, NArray<int32_t>& languages);
    // Installs the translations of the language from the image or the "ntr"
    // file; on any NException the installed table stays and nothing is
    // reported. The module's language is the new one either way.
    void SetLanguage(int32_t languageIndex);
    // The same from a translation definition; errors propagate after the
    // installed table has been left as it was.
    void SetLanguageXml(const NXmlItem& definition, int32_t languageIndex);
    // Throws "Could not resolve current user name." (code 0) when unknown.
    static NString GetCurrentUserName();
    // At most 15 characters; throws "Could not resolve current computer name."
    // (code 0) when unknown.
    static NString GetCurrentComputerName();

    NArray<NString>& Arguments() { return m_arguments; }
    // The module's resource library: the ".nrf" file beside the executable.
    NResourceLibrary& Resources() { return m_resources; }
    // The console stream that the module's diagnostics write to.
    NConsoleStream& Console() { return m_console; }
    const NArray<NString>& Arguments() const { return m_arguments; }

    std::atomic<int32_t> m_referenceCount{0};

protected:
    NString m_registryName;
    NString m_executablePath;
    NString m_moduleName;
    NResourceLibrary m_resources;
    int32_t m_languageIndex = 31; // "en"
    NArray<NString> m_arguments;
    NString m_documentationFolder;
    NMemoryStream m_translationImage;
    NConsoleStream m_console;
};

// Diagnostics that produce no output here: the library summary and the
// debug-text sink (which clears the calling thread's debug-text slot).
void NLibraryDump();
void NDebugText(const NString& text);

// The program's factory, defined once by every program: creates its module
// and names it through SetName.
NModule* NCreateProgramModule(const NString& name);

// Handle of the image that hosts the library (the executable, or the shared
// library built with it); set by each entry point before anything else.
extern void* NModuleInstanceHandle;

// An image that a program may link into its executable: its bytes, which
// must stay alive and unchanged, and its size. Null when absent.
struct NLinkedImage {
    const void* data = nullptr;
    uint32_t size = 0;
};
// A resource library image (loaded in place by NModule::Initialize) and a
// compiled translation file image (read by the module's translation
// functions). A program that links them sets them before its entry point
// runs, at the latest in a global constructor.
extern NLinkedImage NLinkedResourceImage;
extern NLinkedImage NLinkedTranslationImage;

NModule* NGetModuleInstance(const NString& name);
NModule* NCreateModuleInstance(const NString& name);
NModule* NFindModuleInstance(const NString& name);
void NRegisterModuleInstance(const NString& name, NModule* module);
void NUnregisterModuleInstance(const NString& name);
void NModuleAddRef(NModule* module);
void NModuleDecRef(NModule* module);
void NDestroyModuleInstance();
void NUnloadModuleInstances();

// The console entry point over 16-bit arguments.
int wmain(int argc, char16_t** argv);
// Converts UTF-8 arguments to 16-bit text and runs wmain; flushes standard
// output before it returns. A program's main is `return NRunMain(argc, argv);`.
int NRunMain(int argc, char** argv);

// The GUI entry: NGuiMain inside a guard against system exceptions (the crash
// message and -1).
int32_t NWinMain(void* instance, void* previousInstance, const char* commandLine, int32_t show);
// The GUI start-up: as wmain, but every argument of the command line is
// appended, the program name first (a null command line stands for the
// process's own arguments).
int32_t NGuiMain(void* instance, void* previousInstance, const char* commandLine, int32_t show);
// Runs the GUI entry for the executable with its own arguments. A GUI
// program's main is `return NRunGuiMain();`.
int NRunGuiMain();

// The dynamic-library entry: NDllMain inside a guard against system
// exceptions (the crash message and 0). A shared library built with the
// library gets it from the platform when it is loaded and unloaded.
int32_t NDllEntry(void* instance, uint32_t reason, void* reserved);
// Reason 1 (attach) keeps the instance handle; reason 0 (detach) destroys
// every module with NModulesUnloading set. Always 1.
int32_t NDllMain(void* instance, uint32_t reason, void* reserved);
