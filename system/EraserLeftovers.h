// What a run of the disk-wiping library cut short (a power loss, a killed process) leaves in the root
// of a drive: its filler folders ("~VuskEraserFill" and eight hexadecimal digits) with its free-space
// fillers ("fill" and five digits, ".tmp") and trace files ("~VE" and five digits, ".TMP") in them.
// Any process of the user may make folders in the root of a drive, give them those names and swap
// them for links, so the names alone say nothing about where a folder leads: each removal is judged
// on the handle that removes.
#pragma once
#include <string>

namespace EraserLeftovers {

bool IsOwnFolderName(const std::wstring& name);
bool IsOwnFillerName(const std::wstring& name);
bool IsOwnTraceName(const std::wstring& name);

// Removes, in the folder root (a drive's root), the folders of the library's own names that are real
// folders, and in them the files of its own names; anything else stays, and so does the folder that
// still holds it. Every file and folder is removed through a handle opened on itself whose final path
// is the path as written: a folder swapped for a link (or a file reached through one) since it was
// listed leads elsewhere and is left, with everything it shows.
void RemoveIn(const std::wstring& root);

}  // namespace EraserLeftovers
