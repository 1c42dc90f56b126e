// Categories "Software Section", "Application Paths" and "Shared DLL": program keys that are empty
// or whose values name missing files, the Windows Installer folder list, App Paths registrations,
// the program-compatibility lists and the shared-DLL use counts.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/RegScanTypes.h"

namespace RegScanner {
class TRegScanner;
}

namespace RegCheckSoftware {

// ---- Software Section ----
int64_t SoftwareKeyCount(RegScanner::TRegScanner& scanner);
std::vector<std::wstring> SoftwareTemporaryExclusions(RegScanner::TRegScanner& scanner);
void RunSoftware(RegScanner::TRegScanner& scanner);

void ScanMachineSoftware(RegScanner::TRegScanner& scanner);
void ScanMachineSoftwareWow(RegScanner::TRegScanner& scanner);
// user nullptr: the current user; else another loaded profile.
void ScanUserSoftware(RegScanner::TRegScanner& scanner, const TUserInfo* user);
void ScanUserSoftwareWow(RegScanner::TRegScanner& scanner, const TUserInfo* user);
void ScanInstallerFolders(RegScanner::TRegScanner& scanner);

// ---- Application Paths ----
int64_t AppPathKeyCount(RegScanner::TRegScanner& scanner);
void RunAppPaths(RegScanner::TRegScanner& scanner);
void ScanAppPaths(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key, const TUserInfo* user);
void ScanAppCompatList(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key,
                       const TUserInfo* user);

// ---- Shared DLL ----
int64_t SharedDllKeyCount(RegScanner::TRegScanner& scanner);
void ScanSharedDlls(RegScanner::TRegScanner& scanner);

}  // namespace RegCheckSoftware
