// Small pieces shared by the registry category checkers: the offline-drive test, the reasons that
// several checkers give, the macro flag and profile name of a walk, and key-count helpers.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "classlib/Classes.h"
#include "engines/RegScanTypes.h"

namespace RegScanner {
class TRegScanner;
}

namespace RegCheckCommon {

// The drive-type text of the drive a path lies on when that drive is offline (not present, or a
// CD/DVD drive); empty for every other path.
std::wstring OfflineDriveKind(const std::wstring& path);

// "File(Folder) does not exist, but drive "%s" is %s, ..." for a path on an offline drive.
std::wstring FileNotExist1(const std::wstring& path, const std::wstring& kind);
// A reason of section "ErrorMessage" with two arguments: the path's drive letter and the kind.
std::wstring DriveReason(const std::wstring& key, const std::wstring& englishDefault, const std::wstring& path,
                         const std::wstring& kind);

// The macro flag of a walk: on for the current user (nullptr), else the profile's IsCurrentUser.
bool MacrosFor(const TUserInfo* user);
// The profile name of a walk: empty for the current user (nullptr), else the profile's UserName.
std::wstring ProfileDetail(const TUserInfo* user);
// The same, but the current user's account name for nullptr.
std::wstring AccountDetail(const TUserInfo* user);

// "ROOT\key\name", the progress text of one item.
std::wstring ItemPath(HKEY root, const std::wstring& key, const std::wstring& name);
// key + "\" + name (name alone when key is empty).
std::wstring SubPath(const std::wstring& key, const std::wstring& name);

// Subkey lists with full access and value-name lists, both through the view rule.
classlib::TStringList KeyNames(HKEY root, const std::wstring& key);
classlib::TStringList ValueNames(HKEY root, const std::wstring& key);
// The value as text; empty when the key does not open or the value is absent.
std::wstring ReadText(HKEY root, const std::wstring& key, const std::wstring& valueName);
// ValueNames, each name with its ReadText, through one opening of the key.
std::vector<std::pair<std::wstring, std::wstring>> ValueTexts(HKEY root, const std::wstring& key);

// Progress estimates (view rule on).
int64_t SubKeyCount(HKEY root, const std::wstring& key);
int64_t TreeSubKeyCount(HKEY root, const std::wstring& key);
int64_t ValueCount(HKEY root, const std::wstring& key);

// True when the path has a file extension (a "." in its last component).
bool HasExtension(const std::wstring& path);

// Adds skip patterns to the end of the scanner's skip list and removes exactly those again.
class TScopedSkip {
public:
    TScopedSkip(RegScanner::TRegScanner& scanner, std::initializer_list<const wchar_t*> patterns);
    ~TScopedSkip();
    TScopedSkip(const TScopedSkip&) = delete;
    TScopedSkip& operator=(const TScopedSkip&) = delete;
private:
    RegScanner::TRegScanner& scanner_;
    int count_ = 0;
};

}  // namespace RegCheckCommon
