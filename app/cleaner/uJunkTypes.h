// The junk file types of the advanced clean: one record per file-name mask, kept between runs in
// Types.lst of the data folder and seeded from the built-in type list (resource ADVCLEANCFG) when that
// file holds none. The advanced clean page owns the list; its settings dialog edits it in place.
#pragma once
#include <memory>
#include <string>
#include <vector>

struct TJunkType {
    std::wstring Mask;           // file-name mask, also the section name in Types.lst
    std::wstring ShortTranName;  // key of the short summary in section [Type] of the language file
    std::wstring Summary;        // short summary (the type text of a row)
    std::wstring LongTranName;   // key of the long summary in section [Type]
    std::wstring LSummary;       // long summary (shown as a hint)
    int Level = 0;               // 0 safe, 1 more space, 2 added by the user
    bool Checked = true;         // takes part in the next scan
};

using TJunkTypeList = std::vector<std::unique_ptr<TJunkType>>;

namespace JunkTypes {

// The two fixed level lists, shared with the other cleaning units.
const std::wstring& SafeList();
const std::wstring& MoreSpaceList();
// A mask is in a list when it occurs anywhere in the list's text, compared without regard to case.
bool InLevelList(const std::wstring& mask, const std::wstring& list);
// The level of a mask by the two lists: 0 safe, 1 more space, 2 in neither.
int MaskLevel(const std::wstring& mask);

// The masks of the built-in list, in its order.
std::vector<std::wstring> BuiltInMasks();

// Types.lst of a data folder (with its trailing backslash).
std::wstring TypesFileName(const std::wstring& dataFolder);

// Empties List, then reads the types from Types.lst in file order, the summaries translated through
// section [Type] with the stored texts as defaults. With no type in the file the built-in list is
// read instead (from the program's rules in memory, no file is made), each type checked exactly when
// its level is 0; nothing is written then. A failure ends the reading and keeps what was read.
void LoadTypes(const std::wstring& dataFolder, TJunkTypeList& list);
// Rewrites Types.lst from List, in list order (UTF-16, so every mask and text keeps its characters).
// The new list is written beside the old one first, and the old file is replaced only by a complete
// new one: false, with the old file untouched, when that could not be done.
bool SaveTypes(const std::wstring& dataFolder, const TJunkTypeList& list);

}  // namespace JunkTypes
