// The one data folder every program of the suite works in: the program folder when config.ini lies
// there, else the product's folder below the user's application-data folder. The main window, the
// automatic clean and the notice program all ask here, so they read and write the same files.
#pragma once
#include <memory>
#include <string>

namespace DataFolder {

// The program folder when config.ini lies there, else FolderName below AppData (created when
// missing; the program folder when it cannot be made or AppData is empty). Trailing backslash.
std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder,
                              const std::wstring& folderName);
// The same with the product's data-folder name.
std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder);

// The data folder held for the program's life. Any process of the user can write below the user's
// application data, so before the elevated program writes a file of its own there (settings, lists,
// downloaded themes), the folder must really be where its name says: opened on itself, no link and
// no link on the way (its final path is the path as written), and held open without delete sharing
// so it cannot be renamed or swapped while the program runs. Every file written by name below it
// is then checked through its handle as well (a subfolder swapped for a junction is refused, never
// written through). The program folder as data folder (the portable copy) is not held: it is not
// the user's to change.
class THeldDataFolder {
public:
    THeldDataFolder(const std::wstring& dataFolder, const std::wstring& programFolder);
    ~THeldDataFolder();
    THeldDataFolder(const THeldDataFolder&) = delete;
    THeldDataFolder& operator=(const THeldDataFolder&) = delete;
    // False when the folder is a link, leads elsewhere or cannot be opened: nothing may be written.
    bool Valid() const { return valid_; }

private:
    struct THold;
    std::unique_ptr<THold> hold_;
    bool valid_ = false;
};

// Makes the folder Path and every missing folder on the way to it. Below the held data folder each
// is made (or opened) relative to the folder above it, which is held open meanwhile, and never through
// a link: a folder on the way that is a link, or whose final path is not where it was asked for, is
// refused. Elsewhere (the program folder of a portable copy) by name. False when the folder could
// not be made or was refused.
bool MakeFolder(const std::wstring& path);

// What a program tells the user when its data folder was refused.
std::wstring RefusedText(const std::wstring& dataFolder);

}  // namespace DataFolder
