// Categories "Uninstall Section", "Windows Services" and "Start Menu": uninstall registrations that
// are empty or name missing files, service keys whose program is gone, and start-menu order entries
// of folders that exist nowhere.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/Classes.h"

namespace RegScanner {
class TRegScanner;
}

namespace RegCheckUninstall {

struct TRootKey {
    HKEY Root;
    std::wstring Key;
};

// ---- Uninstall Section ----
std::vector<TRootKey> UninstallKeys();
int64_t UninstallKeyCount(RegScanner::TRegScanner& scanner);
void ScanUninstall(RegScanner::TRegScanner& scanner);
void ScanUninstallKeys(RegScanner::TRegScanner& scanner, HKEY rootKey, const classlib::TStringList& names,
                       const std::wstring& baseKey);

// ---- Windows Services ----
int64_t ServicesKeyCount(RegScanner::TRegScanner& scanner);
void ScanServices(RegScanner::TRegScanner& scanner);

// ---- Start Menu ----
std::vector<std::wstring> MenuOrderKeys();
int64_t StartMenuKeyCount(RegScanner::TRegScanner& scanner);
void ScanStartMenu(RegScanner::TRegScanner& scanner);
void ScanMenuOrder(RegScanner::TRegScanner& scanner, const std::wstring& baseKey, const std::wstring& userFolder,
                   const std::wstring& subPath, const std::wstring& commonFolder);

}  // namespace RegCheckUninstall
