// The portable copy of the program: the program folder packed into one ZIP archive whose entries
// begin with the folder's own name. The installed program must not change, so the settings file
// that makes the unpacked copy keep its data beside itself (config.ini) is written into the archive
// only, never into the program folder.
#pragma once
#include <string>
#include <vector>

namespace PortableCopy {

// The config.ini a portable copy starts with: weekly update check, no logon task, no booster, no
// notice program.
std::string PortableConfigText();

struct TResult {
    bool Ok = false;
    int Files = 0;                 // files packed (the written config.ini included)
    bool ConfigAdded = false;      // config.ini came from PortableConfigText
    std::wstring Error;
};

// Packs ProgramFolder (with or without its trailing backslash) into ZipFile: every file below it
// except "unins000.dat", "unins000.exe" and "unins000.msg" and the archive itself; links are not
// followed. When the folder holds no config.ini, PortableConfigText is added as
// "<folder name>/config.ini". A partly written archive is deleted.
TResult ZipProgramFolder(const std::wstring& programFolder, const std::wstring& zipFile);

}  // namespace PortableCopy
