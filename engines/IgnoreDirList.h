// The folders the file shredder refuses: the special folders, the folders of the environment and
// the Windows system folders, and every folder above one of them.
#pragma once
#include <string>
#include <vector>

#include "classlib/Classes.h"

namespace IgnoreDirList {

// Rebuilds the list of protected folders (see the .cpp for the sources).
void BuildProtectedFolders(classlib::TStringList& folders);

// True when the path names a protected folder or a folder above one (a drive root included).
// Paths are compared as normalised full paths, by whole components, ignoring case. An empty path
// is refused as well.
bool IsProtectedFolder(const std::wstring& path);

// A list of protected folders prepared for many tests (normalised once).
class TProtectedFolders {
public:
    explicit TProtectedFolders(const classlib::TStringList& folders);
    // The current protected folders.
    TProtectedFolders();
    bool Covers(const std::wstring& path) const;
private:
    std::vector<std::wstring> folders_;   // normalised, lower case
};

// Full path with "\" separators, long form where it exists, without a trailing "\" (except a
// drive root, which keeps its "\").
std::wstring NormalizePath(const std::wstring& path);

}  // namespace IgnoreDirList
