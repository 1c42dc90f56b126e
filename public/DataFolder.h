// The one data folder every program of the suite works in: the program folder when config.ini lies
// there, else the product's folder below the user's application-data folder. The main window, the
// automatic clean and the notice program all ask here, so they read and write the same files.
#pragma once
#include <string>

namespace DataFolder {

// The program folder when config.ini lies there, else FolderName below AppData (created when
// missing; the program folder when it cannot be made or AppData is empty). Trailing backslash.
std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder,
                              const std::wstring& folderName);
// The same with the product's data-folder name.
std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder);

}  // namespace DataFolder
