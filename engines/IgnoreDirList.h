// The folders the file shredder refuses: the special folders, the folders of the environment and
// the Windows system folders, and every folder above one of them, all from the one source of places
// (EnvironmentStrings: default paths, never the user's redirections or this process's variables).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"

namespace IgnoreDirList {

// Rebuilds the list of protected folders (see the .cpp for the sources).
void BuildProtectedFolders(classlib::TStringList& folders);

// How a path resolves on this system: the final path of the object it opens (through junctions and
// symbolic links), and what a drive letter stands for (a "subst" letter names a folder). The system
// calls unless a test sets others.
class IPathResolver {
public:
    virtual ~IPathResolver() = default;
    // The final path ("C:\..." or "\\server\...") of the object the path opens; empty when it
    // cannot be opened.
    virtual std::wstring FinalPath(const std::wstring& path) = 0;
    // The folder a drive letter stands for when it is a substitute ("C:\Windows" for a letter made
    // with subst); empty for a real drive or no drive.
    virtual std::wstring DriveTarget(wchar_t letter) = 0;
};
// Replaces the resolver; nullptr restores the system calls. Tests only.
void SetPathResolver(std::shared_ptr<IPathResolver> resolver);

// True when the path names a protected folder or a folder above one (a drive root included), as
// written, as the final path of what it opens, or through the folder its drive letter stands for.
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
