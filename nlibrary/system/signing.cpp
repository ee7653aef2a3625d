#include "nlibrary/system/signing.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/stream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/system/file.h"

#include <mutex>
#include <string>

namespace {

std::mutex g_settingsLock;
NString g_toolFolder;
NString g_keyPassword;

// The script's stand-in for the password, expanded by the shell when it runs.
constexpr const char* kPasswordReference = "\"$WRAPTOOL_KEYPASSWORD\"";

std::string LineOf(const NArray<NString>& arguments) {
    NMemoryStream stream;
    NFile::WriteCommandLines(stream, "wraptool"_ns, &arguments, NString());
    const NSharedBuffer buffer = stream.GetBuffer();
    std::string line(reinterpret_cast<const char*>(buffer.GetData()),
                     static_cast<size_t>(stream.GetSize()));
    line.pop_back(); // the line feed
    return line;
}

[[noreturn]] void ThrowSigningFailed(const NString& file) {
    NString message("WRAPTOOL ERROR ");
    message.Append(file);
    message.Append(" -> RETRYING");
    throw NException(message, 0);
}

// Removes what stands at the output path: a file (or link) is deleted, an
// empty folder removed; a folder that holds something stays, and its
// failure passes on.
void RemoveOutput(const NString& output) {
    if (!NFile::Exists(output))
        return;
    if (NFile::IsFolder(output))
        NFile::RemoveFolder(output);
    else
        NDeleteFile(output);
}

} // namespace

void NSetSigningToolFolder(const NString& folder) {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    g_toolFolder = folder;
}

NString NGetSigningToolFolder() {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    return g_toolFolder;
}

void NSetSigningKeyPassword(const NString& password) {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    g_keyPassword = password;
}

void SignBinary(const NString& file, NStream* log, NStream* script) {
    if (log) {
        NString line("Signing ");
        line.Append(file);
        log->WriteLine(line);
    }
    const NString folder = NGetSigningToolFolder();
    NString password;
    {
        std::lock_guard<std::mutex> guard(g_settingsLock);
        password = g_keyPassword;
    }
    NString output(file);
    output.Append("OUT");
    // The paths go as arguments of their own: no quotation marks of their own
    // are needed, since the argument vector (or the script's quoting) keeps a
    // blank inside one argument.
    NArray<NString> arguments;
    for (const char* word : {"sign", "--verbose", "--localonly", "--installedbinaries", "--wcfile"})
        arguments.Append(NString(word));
    arguments.Append(CombinePath(folder, "NorvanticSoftwareWrapConfig.wfc"_ns));
    arguments.Append("--experience"_ns);
    arguments.Append(CombinePath(folder, "NorvanticSoftwareExperienceResources.zip"_ns));
    arguments.Append("--keyfile"_ns);
    arguments.Append(CombinePath(folder, "NorvanticSoftware.p12"_ns));
    arguments.Append("--keypassword"_ns);
    const int32_t passwordIndex = arguments.Count();
    arguments.Append(password);
    arguments.Append("--in"_ns);
    arguments.Append(file);
    arguments.Append("--out"_ns);
    arguments.Append(output);

    if (script) {
        // Quoting is per word, so the line up to "--keypassword" is a prefix of
        // the whole line, and the password's word follows it after one blank.
        NArray<NString> head;
        for (int32_t i = 0; i < passwordIndex; ++i)
            head.Append(arguments[i]);
        NArray<NString> masked;
        for (int32_t i = 0; i < arguments.Count(); ++i)
            masked.Append(i == passwordIndex ? "x"_ns : arguments[i]);
        const std::string prefix = LineOf(head);
        std::string line = LineOf(masked);
        line.replace(prefix.size() + 1, 1, kPasswordReference);
        // The line's own bytes: decoding them again would drop what standard
        // UTF-8 decoding drops (a byte order mark in a name).
        line += "\n\n";
        script->Write(line.data(), static_cast<int32_t>(line.size()));
        return;
    }

    // An output left from an earlier run would pass for this run's result.
    RemoveOutput(output);
    const int64_t exitCode = NFile::Execute("wraptool"_ns, &arguments, NString(), true);
    if (exitCode != 0 || !NFile::Exists(output) || NFile::IsFolder(output)) {
        // A failed tool's partial output is no signed copy.
        if (exitCode != 0 && NFile::Exists(output) && !NFile::IsFolder(output)) {
            try {
                NDeleteFile(output);
            } catch (const NException&) {
            }
        }
        ThrowSigningFailed(file);
    }
    NDeleteFile(file);
    NFile::Rename(output, file);
    if (log)
        log->WriteLine("SUCCESS"_ns);
}
