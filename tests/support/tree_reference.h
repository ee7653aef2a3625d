// Python's view of folder trees, names taken as the system's bytes, as the
// independent reference of the file-operation tests.
#pragma once

#include "python_reference.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

// Writes the bytes as the whole file.
inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// The whole file's bytes ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lowercase hexadecimal of the bytes.
inline std::string HexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The lines of a text as a set.
inline std::set<std::string> LineSet(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

// Python's deep comparison of two trees (filecmp, contents compared, links
// followed): "same\n", or the hexadecimal of the differing names joined by
// blanks; a name that cannot be read on either side (a dangling link)
// differs.
inline std::string PythonCompareTrees(const std::string& a, const std::string& b) {
    return RunPython(R"(
import filecmp, os, sys
def diff(d):
    out = d.left_only + d.right_only + d.common_funny + d.diff_files + d.funny_files
    (_, mismatch, errors) = filecmp.cmpfiles(d.left, d.right, d.common_files, shallow=False)
    out += mismatch + errors
    for sub in d.subdirs.values():
        out += diff(sub)
    return out
r = diff(filecmp.dircmp(os.fsencode(sys.argv[1]), os.fsencode(sys.argv[2])))
print('same' if not r else ' '.join(n.hex() for n in sorted(r)))
)",
                     {a, b});
}

// Every entry below the folder as os.walk sees it (links not followed), one
// "hexadecimal of the relative name|kind" each, kind d for a folder, l for a
// link and f for anything else.
inline std::set<std::string> PythonTreeEntries(const std::string& root) {
    return LineSet(RunPython(R"(
import os, sys
root = os.fsencode(sys.argv[1])
for folder, dirs, files in os.walk(root):
    for n in dirs + files:
        p = os.path.join(folder, n)
        kind = 'l' if os.path.islink(p) else 'd' if os.path.isdir(p) else 'f'
        print(os.path.relpath(p, root).hex() + '|' + kind)
)",
                             {root}));
}
