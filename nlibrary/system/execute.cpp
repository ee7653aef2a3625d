// Starting programs, opening documents and addresses, script lines, links and
// the environment.
#include "nlibrary/platform/execute.h"
#include "nlibrary/core/errordisplay.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/path.h"
#include "nlibrary/core/translation.h"
#include "nlibrary/platform/filesystem.h"
#include "nlibrary/platform/pathtext.h"
#include "nlibrary/platform/shelllink.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/system/file.h"

#include <string>

namespace {

[[noreturn]] void ThrowSystemFailure(const NString& message) {
    NString text(message);
    text.Append(" ");
    text.Append(GetLastErrorText());
    throw NException(text, 0);
}

bool StartsWithNoCase(const NString& text, const char* prefix) {
    const NString head(prefix);
    return text.Length() >= head.Length() &&
           NString::CompareNoCase(text.Mid(0, head.Length()), head) == 0;
}

// A word the POSIX shell reads as it stands without quotes.
bool IsPlainShellWord(const NString& word) {
    if (word.IsEmpty())
        return false;
    for (int32_t i = 0; i < word.Length(); ++i) {
        const char16_t c = word[i];
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' || c == u'.' ||
                           c == u'/' || c == u',' || c == u':' || c == u'+' || c == u'@' ||
                           c == u'%';
        if (!plain)
            return false;
    }
    return true;
}

// Single quotes keep every character literal; a single quote itself is closed,
// escaped and reopened. A byte of a name that is not valid UTF-8 (U+DC80 +
// byte in the names' form) has no character of its own in the script's
// UTF-8, so the shell makes it with printf's octal escape.
NString ShellQuote(const NString& word) {
    if (IsPlainShellWord(word))
        return word;
    NString quoted("'");
    for (int32_t i = 0; i < word.Length(); ++i) {
        const char16_t c = word[i];
        if (c == u'\'')
            quoted.Append("'\\''");
        else if (c >= 0xDC80 && c <= 0xDCFF)
            quoted.Append(
                NString::Printf("'\"$(printf '\\%03o')\"'", static_cast<unsigned>(c - 0xDC00)));
        else
            quoted.Append(word.Mid(i, 1));
    }
    quoted.Append("'");
    return quoted;
}

bool IsShellName(const NString& name) {
    if (name.IsEmpty() || (name[0] >= u'0' && name[0] <= u'9'))
        return false;
    for (int32_t i = 0; i < name.Length(); ++i) {
        const char16_t c = name[i];
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
              c == u'_'))
            return false;
    }
    return true;
}

// RFC 3986 percent-encoding of the UTF-8 bytes, keeping the unreserved characters.
NString PercentEncode(const NString& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text.ToUtf8()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return NString::FromUtf8(out);
}

void OpenAddress(const NString& address) {
    if (!NPlatformOpenDocument(address, false, nullptr))
        ThrowSystemFailure(
            NFormat(tr("Could not execute file \"{0}\"."_ns)).Arg(address).GetText());
}

// Whether the text can stand as the value of one UTF-8 line: a line break
// would forge another entry, and a lone surrogate (a byte of a name that is
// not valid UTF-8) has no UTF-8 form and would be lost.
bool FitsOneLine(const NString& text) {
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n' || c == u'\r')
            return false;
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            return false;
    }
    return true;
}

} // namespace

int64_t NFile::Execute(const NString& path, const NArray<NString>* arguments, const NString& folder,
                       bool wait) {
    if (!folder.IsEmpty())
        NPlatformSetCurrentFolder(folder);
    const NArray<NString> none;
    const int64_t result = NPlatformStartProgram(path, arguments ? *arguments : none, wait);
    if (result != -1)
        return result;
    // The opener takes one target; the arguments belong to the program that
    // could not be started and are not handed on.
    int32_t exitCode = 0;
    if (!NPlatformOpenDocument(path, wait, &exitCode))
        ThrowSystemFailure(NFormat(tr("Could not execute file \"{0}\"."_ns)).Arg(path).GetText());
    return wait ? exitCode : 0;
}

int64_t NFile::ExecuteCommandLine(const NString& path, const NString& arguments,
                                  const NString& folder, bool wait) {
    NArray<NString> list;
    arguments.Split(u' ', list);
    return Execute(path, &list, folder, wait);
}

NString NFile::BuildCommandLine(const NString& command, const NArray<NString>* arguments) {
    NString line(command);
    if (!arguments)
        return line;
    for (const NString& argument : *arguments) {
        line.Append(" ");
        if (argument.Find(u' ') >= 0 && argument.Find(u'"') < 0) {
            line.Append("\"");
            line.Append(argument);
            line.Append("\"");
        } else {
            line.Append(argument);
        }
    }
    return line;
}

void NFile::WriteCommandLines(NStream& stream, const NString& command,
                              const NArray<NString>* arguments, const NString& folder) {
    if (!folder.IsEmpty()) {
        // A folder beginning with "-" would be taken for an option of cd.
        NString cd("cd ");
        cd.Append(ShellQuote(folder[0] == u'-' ? "./"_ns + folder : folder));
        stream.WriteLine(cd);
    }
    NString line(ShellQuote(command));
    if (arguments) {
        for (const NString& argument : *arguments) {
            line.Append(" ");
            line.Append(ShellQuote(argument));
        }
    }
    stream.WriteLine(line);
}

void NFile::WriteSetLine(NStream& stream, const NString& name, const NString& value) {
    if (!IsShellName(name))
        throw NException(
            NFormat(tr("\"{0}\" is not a valid variable name."_ns)).Arg(name).GetText(), 2);
    // "set NAME=value" would set the positional parameters of the POSIX
    // shell, not the variable: export sets it and hands it to the programs
    // the script starts.
    NString line("export ");
    line.Append(name);
    line.Append("=");
    line.Append(ShellQuote(value));
    stream.WriteLine(line);
}

void NFile::ExecuteWWW(const NString& address) {
    if (address.IsEmpty())
        return;
    // Only addresses: any other scheme, or a plain path, could make the opener
    // run a program or open a local file.
    if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://") &&
        !StartsWithNoCase(address, "mailto:"))
        return;
    try {
        OpenAddress(address);
    } catch (...) {
    }
}

void NFile::ExecuteMail(const NString& address, const NString& subject) {
    NString text("mailto: ");
    text.Append(address);
    if (!subject.IsEmpty()) {
        text.Append("?subject=");
        text.Append(PercentEncode(subject));
    }
    try {
        OpenAddress(text);
    } catch (...) {
    }
}

void NFile::CreateLink(const NString& target, const NString& link, const NString& arguments,
                       const NString& description) {
    if (target.FindNoCase("://"_ns) >= 0) {
        NString path(link);
        path.Append(".url");
        if (!FitsOneLine(target))
            throw NException(NFormat(tr("Could not create file link at \"{0}\" to \"{1}\"."_ns))
                                 .Arg(path)
                                 .Arg(target)
                                 .GetText(),
                             0);
        NFileStream file(path, NFileStream::kWrite | NFileStream::kCreate);
        file.WriteLine("[InternetShortcut]"_ns);
        NString line("URL=");
        line.Append(target);
        file.WriteLine(line);
        return;
    }
    NString path(link);
    path.Append(".lnk");
    const NString resolved = NShellPathToItemId(target);
    const NString shownDescription = description.IsEmpty() ? target : description;
    // One value a line: a line break inside a value would forge another entry.
    if (!FitsOneLine(resolved) || !FitsOneLine(arguments) || !FitsOneLine(shownDescription))
        throw NException(NFormat(tr("Could not create file link at \"{0}\" to \"{1}\"."_ns))
                             .Arg(path)
                             .Arg(target)
                             .GetText(),
                         0);
    // The system's own shell links where it has them.
    const NPlatformShellLink system{resolved, arguments, shownDescription, GetFolderPath(resolved)};
    const NPlatformLinkResult saved = NPlatformSaveShellLink(path, system);
    if (saved == NPlatformLinkResult::Done)
        return;
    if (saved == NPlatformLinkResult::Failed)
        throw NException(NFormat(tr("Could not create file link at \"{0}\" to \"{1}\"."_ns))
                             .Arg(path)
                             .Arg(target)
                             .GetText(),
                         0);
    NFileStream file(path, NFileStream::kWrite | NFileStream::kCreate);
    file.WriteLine("[NorvanticLink]"_ns);
    const struct {
        const char* key;
        NString value;
    } entries[] = {{"Target=", resolved},
                   {"Arguments=", arguments},
                   {"Description=", shownDescription},
                   {"Folder=", GetFolderPath(resolved)}};
    for (const auto& entry : entries) {
        NString line(entry.key);
        line.Append(entry.value);
        file.WriteLine(line);
    }
}

void NFile::DeleteLink(const NString& link) {
    NString url(link);
    url.Append(".url");
    if (Exists(url)) {
        NDeleteFile(url);
        return;
    }
    NString lnk(link);
    lnk.Append(".lnk");
    NDeleteFile(lnk);
}

void NFile::RedirectConsole(const NString& path) {
    NPlatformRedirectOutput(path);
}

void NFile::GetPathFolders(NArray<NString>& list) {
    GetEnvVar("PATH"_ns).Split(NPlatformSearchPathSeparator()[0], list);
}

void NFile::SetPathFolders(const NArray<NString>& list) {
    SetEnvVar("PATH"_ns, NString::Join(list, NPlatformSearchPathSeparator()));
}

NLinkInfo NReadLink(const NString& path) {
    NPlatformShellLink system;
    const NPlatformLinkResult loaded = NPlatformLoadShellLink(path, system);
    if (loaded == NPlatformLinkResult::Done && !system.target.IsEmpty())
        return NLinkInfo{system.target, system.arguments, system.description, system.folder};
    if (loaded != NPlatformLinkResult::NotHere)
        throw NException(tr("Invalid file contents."_ns), 256);
    NFileStream file(path, NFileStream::kRead);
    std::string bytes;
    char buffer[4096];
    for (int32_t count; (count = file.Read(buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<size_t>(count));
        if (bytes.size() > 1 << 20)
            throw NException(tr("Invalid file contents."_ns), 256);
    }
    // UTF-8 as the lines were written, but decoded as names are: the values
    // are paths, and the standard decoding would drop a U+FEFF inside one. A
    // byte order mark at the start and everything from a 0 byte on are
    // ignored, as that decoding does.
    bytes = bytes.substr(0, bytes.find('\0'));
    if (bytes.compare(0, 3, "\xef\xbb\xbf") == 0)
        bytes.erase(0, 3);
    NString::List lines;
    NPlatformPathFromSystem(bytes).Split(u'\n', lines);
    if (lines.Count() == 0 || lines[0] != "[NorvanticLink]"_ns)
        throw NException(tr("Invalid file contents."_ns), 256);
    NLinkInfo info;
    for (int32_t i = 1; i < lines.Count(); ++i) {
        const NString& line = lines[i];
        const int32_t equals = line.Find(u'=');
        if (equals < 0)
            continue;
        const NString key = line.Mid(0, equals);
        const NString value = line.Mid(equals + 1, line.Length() - equals - 1);
        if (key == "Target"_ns)
            info.target = value;
        else if (key == "Arguments"_ns)
            info.arguments = value;
        else if (key == "Description"_ns)
            info.description = value;
        else if (key == "Folder"_ns)
            info.folder = value;
    }
    if (info.target.IsEmpty())
        throw NException(tr("Invalid file contents."_ns), 256);
    return info;
}

NString NShellPathToItemId(const NString& path) {
    if (path.IsEmpty() || path.Length() >= 260 || path.Find(u'\0') >= 0)
        throw NException(NFormat(tr("Could not resolve path {0}."_ns)).Arg(path).GetText(), 0);
    return NFile::NormalizePath(path);
}

NString GetEnvVar(const NString& name) {
    return NPlatformGetEnvironment(name);
}

void SetEnvVar(const NString& name, const NString& value) {
    NPlatformSetEnvironment(name, value);
}
