/*
 * Converts texts and paths between NString and the wide strings of the system calls, one UTF-16
 * unit at a time, and stores the system's last error for the layer.
 */
#include "nlibrary/platform/windows/wide.h"

#include "nlibrary/platform/pathtext.h"
#include "nlibrary/platform/process.h"

std::wstring NWide(const NString& text) {
    std::wstring wide;
    wide.reserve(static_cast<size_t>(text.Length()));
    for (int32_t i = 0; i < text.Length(); ++i)
        wide.push_back(static_cast<wchar_t>(text[i]));
    return wide;
}

std::wstring NWidePath(const NString& path) {
    NPlatformRefuseNul(path); // the system would see a shorter name
    std::wstring wide = NWide(path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    // Runs after the slashes are turned; only a two-character name is changed, so "C:" becomes
    // "C:\" while "C:a" stays relative to the drive's current folder.
    if (wide.size() == 2 && wide[1] == L':')
        wide.push_back(L'\\');
    return wide;
}

NString NFromWide(const wchar_t* text, size_t length) {
    NString result;
    result.AppendChars(reinterpret_cast<const char16_t*>(text), static_cast<int32_t>(length));
    return result;
}

NString NFromWide(const wchar_t* text) {
    return text ? NFromWide(text, wcslen(text)) : NString();
}

bool NRecordSystemError() {
    NPlatformSetLastError(static_cast<int>(GetLastError()));
    return false;
}
