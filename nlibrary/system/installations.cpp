/*
 * Finds the folder a product is installed in by testing candidates in a fixed order and taking the
 * first that holds "setup.state": the folder of the uninstaller named in the registry, then two
 * folders under the program-files folder. The public lookup passes the system's program-files
 * folder to the free function, which throws NException when no candidate holds the marker.
 */
#include "nlibrary/system/installations.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/system/file.h"
#include "nlibrary/system/registry.h"

namespace {

constexpr int32_t kAllUsersDataFolder = 0;
constexpr int32_t kProgramFilesFolder = 5;

// The uninstaller's folder is taken to be the installation folder; the key
// names it, but nothing from it is run. Any failure only skips this candidate.
bool FromUninstallKey(const NString& product, NString& folder) {
    NRegistryKey key;
    try {
        key.Open(NPlatformRegistryLocalMachine,
                 "software\\microsoft\\windows\\currentversion\\uninstall"_ns);
        // The same key object is opened again on the product's subkey, with its current handle as
        // the parent.
        key.Open(key.GetHandle(), product);
        const NString candidate =
            GetFolderPath(NFile::NormalizePath(key.ReadValueText("UninstallString"_ns)));
        key.Close();
        if (!NFile::HasSetupState(candidate))
            return false;
        // Set only once the marker is found, so a rejected candidate never reaches the caller.
        folder = candidate;
        return true;
    } catch (...) {
        key.Close();
        return false;
    }
}

} // namespace

NString NFindSoftwareInstallation(const NString& product, const NString& programFiles) {
    NString folder;
    if (FromUninstallKey(product, folder))
        return folder;
    if (!programFiles.IsEmpty()) {
        NString candidate = CombinePath(CombinePath(programFiles, "Norvantic"_ns), product);
        if (NFile::HasSetupState(candidate))
            return candidate;
        // The pattern ends in a space, so the maker's own folder stays: "pf/Norvantic/Norvantic
        // Tool" becomes "pf/Norvantic/Tool".
        candidate.ReplaceAllNoCase("Norvantic "_ns, NString());
        if (NFile::HasSetupState(candidate))
            return candidate;
    }
    throw NException(
        tr("Software installation has not been found. Please use the newest installer."_ns), 0);
}

NString NFile::GetInstallationsFile() {
    return CombinePath(GetFolder(kAllUsersDataFolder), "NInstallations.dat"_ns);
}

bool NFile::HasSetupState(const NString& folder) {
    return Exists(CombinePath(folder, "setup.state"_ns));
}

NString NFile::GetSoftwareInstallationPath(const NString& product) {
    return NFindSoftwareInstallation(product, NormalizePath(GetFolder(kProgramFilesFolder)));
}
