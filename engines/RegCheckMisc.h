// Categories "Help Files", "Fonts", "Sound and AppEvents", "Firewall Settings", "MUI Cache" (entries
// that name missing files), "Image File Execution Options" (programs started under a debugger), the
// two history categories "User MRU Lists" and "IE Url History" (every entry is one) and "Empty Key"
// (empty sound-event keys of every profile under HKEY_USERS).
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/RegScanTypes.h"

namespace RegScanner {
class TRegScanner;
}

namespace RegCheckMisc {

// ---- Help Files ----
int64_t HelpKeyCount(RegScanner::TRegScanner& scanner);
void RunHelpFiles(RegScanner::TRegScanner& scanner);
void ScanHelpList(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key);

// ---- Firewall Settings ----
int64_t FirewallKeyCount(RegScanner::TRegScanner& scanner);
void RunFirewall(RegScanner::TRegScanner& scanner);
void ScanFirewallList(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key);
// The program of a firewall rule ("...|App=path|..."), lower-cased; empty when the rule names none
// or names "system".
std::wstring ExtractFirewallRuleApp(const std::wstring& ruleText);

// ---- Fonts ----
int64_t FontKeyCount(RegScanner::TRegScanner& scanner);
void RunFonts(RegScanner::TRegScanner& scanner);
void ScanFonts(RegScanner::TRegScanner& scanner, const std::wstring& key);

// ---- User MRU Lists ----
// The history keys below a profile's root, in the order they are examined; the last one only at
// the deep level.
extern const wchar_t* const MruKeys[];
extern const int MruKeyCount;
int64_t MruKeyCountEstimate(RegScanner::TRegScanner& scanner);
void RunMruLists(RegScanner::TRegScanner& scanner);
// user nullptr: the current user; else another loaded profile.
void ScanMruLists(RegScanner::TRegScanner& scanner, const TUserInfo* user);

// ---- Sound and AppEvents ----
int64_t SoundKeyCount(RegScanner::TRegScanner& scanner);
void ScanSounds(RegScanner::TRegScanner& scanner);
void ScanSoundEvents(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key);

// ---- IE Url History ----
int64_t TypedUrlKeyCount(RegScanner::TRegScanner& scanner);
void ScanTypedUrls(RegScanner::TRegScanner& scanner);

// ---- Image File Execution Options ----
int64_t IfeoKeyCount(RegScanner::TRegScanner& scanner);
void RunIfeo(RegScanner::TRegScanner& scanner);
void ScanIfeo(RegScanner::TRegScanner& scanner, const std::wstring& key);

// ---- Empty Key ----
int64_t EmptyKeyCount(RegScanner::TRegScanner& scanner);
std::vector<std::wstring> EmptyKeyTemporaryExclusions(RegScanner::TRegScanner& scanner);
void RunEmptyKeys(RegScanner::TRegScanner& scanner);
// Walks HKEY_USERS\key (the root of HKEY_USERS for an empty key).
void ScanEmptyKeys(RegScanner::TRegScanner& scanner, const std::wstring& key);

// ---- MUI Cache ----
int64_t MuiCacheKeyCount(RegScanner::TRegScanner& scanner);
void RunMuiCache(RegScanner::TRegScanner& scanner);
void ScanMuiCache(RegScanner::TRegScanner& scanner, HKEY rootKey, const std::wstring& key, const TUserInfo* user);

}  // namespace RegCheckMisc
