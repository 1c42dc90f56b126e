// Categories "File Types", "Context Menu" and "Applications": how Explorer opens files - MIME
// types, extensions and class keys with their icons and open commands, each user's FileExts list,
// the shell verbs and context-menu handlers of the shell classes, and HKCR\Applications.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/RegScanTypes.h"

namespace RegScanner {
class TRegScanner;
}

namespace RegCheckFileTypes {

// ---- File Types ----
int64_t FileTypeKeyCount(RegScanner::TRegScanner& scanner);
void RunFileTypes(RegScanner::TRegScanner& scanner);
void ScanFileTypes(RegScanner::TRegScanner& scanner);
// user nullptr: the current user; else another loaded profile.
void ScanFileExts(RegScanner::TRegScanner& scanner, const TUserInfo* user);

// ---- Context Menu ----
// The shell classes whose verbs and handlers are examined, in order.
std::vector<std::wstring> ContextMenuClasses();
int64_t ContextMenuKeyCount(RegScanner::TRegScanner& scanner);
void RunContextMenus(RegScanner::TRegScanner& scanner);
void ScanContextMenus(RegScanner::TRegScanner& scanner, const std::wstring& classKey);

// ---- Applications ----
int64_t ApplicationKeyCount(RegScanner::TRegScanner& scanner);
void RunApplications(RegScanner::TRegScanner& scanner);
void ScanApplications(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key,
                      const TUserInfo* user);

}  // namespace RegCheckFileTypes
