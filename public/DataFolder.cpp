#include "public/DataFolder.h"

#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/OwnFolderAtUse.h"
#include "public/PathAtUse.h"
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

namespace {

// The folder whose files are checked at every write (one per process: its data folder).
std::wstring g_guarded;

bool WrittenWhereNamed(HANDLE file, const std::wstring& path) {
    if (!PathAtUse::IsInside(path, g_guarded)) return true;
    return PathAtUse::IsAsWritten(file, path);
}

}  // namespace

struct THeldDataFolder::THold {
    explicit THold(const std::wstring& folder) : folder(folder, false) {}
    OwnFolderAtUse::TOwnFolder folder;
};

THeldDataFolder::THeldDataFolder(const std::wstring& dataFolder, const std::wstring& programFolder) {
    if (OwnFolderAtUse::SamePath(dataFolder, programFolder)) {
        valid_ = true;
        return;
    }
    hold_ = std::make_unique<THold>(dataFolder);
    valid_ = hold_->folder.Valid();
    if (!valid_) return;
    g_guarded = hold_->folder.Path();
    classlib::SetWriteCheck(WrittenWhereNamed);
}

THeldDataFolder::~THeldDataFolder() {
    // Only the holder that set the check takes it away.
    if (!hold_ || !valid_ || g_guarded != hold_->folder.Path()) return;
    classlib::SetWriteCheck(nullptr);
    g_guarded.clear();
}

std::wstring RefusedText(const std::wstring& dataFolder) {
    return L"The data folder \"" + dataFolder +
           L"\" is a link or leads to another place. The program does not write its files through links; "
           L"remove the link and start the program again.";
}

}  // namespace DataFolder
