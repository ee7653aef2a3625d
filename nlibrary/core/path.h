// Path text: splitting, joining and rewriting paths as plain texts, and the
// one primitive that deletes a file.
//
// None of the text functions touches the file system and none of them fails.
// Two separator rules, never to be mixed up: CombinePath and GetRelativePath
// know only "/" (normalise first); GetFileName, GetFolderPath, GetExtension,
// GetFileNameWithoutExtension and ChangeExtension take the last "\" and, only
// in a text without any "\", the last "/".
#pragma once

#include "nlibrary/core/string.h"

// Joins a folder and a relative path with one "/"; a leading "/" of the path
// is dropped and leading "../" components are resolved against the folder
// (a folder that already ends in "../" keeps the rest unresolved). An empty
// folder gives the path, an empty path the folder.
NString CombinePath(const NString& folder, const NString& path);

// The path itself when it is empty or its second character is ":", else the
// base folder and the path joined by CombinePath.
NString ResolvePath(const NString& baseFolder, const NString& path);

// The text after the last separator; the whole path when there is none.
NString GetFileName(const NString& path);

// The text before the last separator; empty when there is none.
NString GetFolderPath(const NString& path);

// The text after the last "." of the file name; empty when it has no ".".
NString GetExtension(const NString& path);

// The file name up to, not including, its last "."; the whole name without one.
NString GetFileNameWithoutExtension(const NString& path);

// The path with its extension (given without ".") replaced, or added when the
// file name has no ".". An empty extension leaves the name ending in ".".
NString ChangeExtension(const NString& path, const NString& extension);

// The path's folder joined with the name by CombinePath: a sibling of the
// path, or a relative reference resolved against the path's folder.
NString ReplaceFileName(const NString& path, const NString& name);

// The path written relative to the base folder, comparing components with
// case and accents ignored: empty for the folder itself, the path unchanged
// when the two share no leading component.
NString GetRelativePath(const NString& path, const NString& baseFolder);

// Deletes a file, read-only ones included. Throws NException (code 0)
// "Could not delete file "{path}"." and the system's error text on failure.
void NDeleteFile(const NString& path);
