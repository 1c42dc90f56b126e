// Awkward files for the tests of what deletes and wipes: planted through their "\\?\" names (so a
// name ending in a dot or a blank keeps it, and a path past 260 characters is made whole).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport::awkward {

struct Planted {
    std::wstring path;
    int64_t size;
};

// The path's "\\?\" form.
std::wstring Verbatim(const std::wstring& path);
// A new file of size bytes (bytes at its start; a large file's middle stays a hole of the volume).
bool PlantFile(const std::wstring& path, int64_t size, DWORD attributes = FILE_ATTRIBUTE_NORMAL);
bool Exists(const std::wstring& path);
// A chain of folders below root (their names 60 letters, the first "aaa...") whose deepest folder's
// path is longer than 300 characters; empty when it cannot be made.
std::wstring PlantDeepFolder(const std::wstring& root);
// The first folder of that chain.
std::wstring DeepFolderHead(const std::wstring& root);
// Removes what a test planted through "\\?\" names, the folder itself too.
void RemoveVerbatimTree(const std::wstring& path);
// The awkward files of one folder: a deep path, non-Latin letters, a trailing dot and blank, the
// read-only, hidden and system attributes, an empty file and (when large) a sparse file past 4 GB.
// Empty when any could not be made.
std::vector<Planted> PlantAwkwardJunk(const std::wstring& root, bool large);
// Whether the platform names an open file's final path as written when the name ends in a dot or a
// blank (this Wine answers another spelling, so nothing can know such a file in its folder).
bool FinalPathKeepsName(const std::wstring& path);
// Whether the name ends in a dot or a blank.
bool EndsInDotOrBlank(const std::wstring& path);

// Junk that shares its data through hard links, planted in folder: "shared<ext>", a name of a file
// whose data the name "kept.bin" in outside keeps (5000 bytes); "twin1<ext>" and "twin2<ext>", two
// names of one file (300 bytes); and "plain<ext>" (40 bytes). Freed is what a clean of every name
// frees: the twins' data once and the plain file, never the kept file's.
struct HardLinked {
    std::vector<std::wstring> names;   // full paths, in the order above
    std::wstring kept;
    int64_t freed = 0;
};
// False when a file or a link cannot be made, or the system does not count the files' names.
bool PlantHardLinkedJunk(const std::wstring& folder, const std::wstring& outside, const std::wstring& ext,
                         HardLinked& out);

}  // namespace testsupport::awkward
