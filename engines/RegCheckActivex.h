// Category "ActiveX/COM": COM classes, interfaces and type libraries that point to missing files or
// unregistered GUIDs, and class keys left empty.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "engines/RegScanListing.h"
#include "engines/RegScanTypes.h"

namespace RegScanner {
class TRegScanner;
}

namespace RegCheckActivex {

int64_t KeyCount(RegScanner::TRegScanner& scanner);
// The category's checkers in order: at the deep level classes, type libraries and interfaces;
// always the class roots of the current user and of every other loaded profile.
void Run(RegScanner::TRegScanner& scanner);

void ScanClsid(RegScanner::TRegScanner& scanner);
// A key below HKEY_CLASSES_ROOT whose default value names a file (or, for HELPDIR, a folder).
void CheckFileKey(RegScanner::TRegScanner& scanner, const std::wstring& key, bool isHelpDir);
void ScanInterfaces(RegScanner::TRegScanner& scanner);
void CheckInterfaceReference(RegScanner::TRegScanner& scanner, const std::wstring& key);
// Each type-library version key whose name begins and ends with a digit is walked once for its
// source files.
void ScanTypeLibs(RegScanner::TRegScanner& scanner);
void CheckTypeLibSources(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key);
// user nullptr: HKEY_CLASSES_ROOT; else the profile's Software\Classes below HKEY_USERS.
void ScanClassRoots(RegScanner::TRegScanner& scanner, const TUserInfo* user);
// One subkey x of the classes below prefix; listing: x as the scan read it earlier (nullptr: read now).
void ScanClassRoot(RegScanner::TRegScanner& scanner, HKEY root, const std::wstring& prefix, const std::wstring& x,
                   const RegScanListing::TKeyListing* listing, const std::wstring& detail, const TUserInfo* user);
void CheckEmptyClsidKey(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key);

// "{" + text + "}" when the text holds no "{" and is not blank.
std::wstring WrapGuid(const std::wstring& text);

}  // namespace RegCheckActivex
