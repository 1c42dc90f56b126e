#include "public/DataFolder.h"

#include "classlib/SysUtils.h"
#include "public/ProductNames.h"

using namespace classlib;

namespace DataFolder {

std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder,
                              const std::wstring& folderName) {
    const std::wstring prog = IncludeTrailingBackslash(programFolder);
    if (FileExists(prog + L"config.ini")) return prog;
    if (appDataFolder.empty()) return prog;
    const std::wstring folder = IncludeTrailingBackslash(appDataFolder) + folderName + L"\\";
    if (!DirectoryExists(folder)) ForceDirectories(folder);
    return DirectoryExists(folder) ? folder : prog;
}

std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder) {
    return ChooseDataFolder(programFolder, appDataFolder, ProductNames::Names().DataFolderName);
}

}  // namespace DataFolder
