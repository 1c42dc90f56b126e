// Category "Startup Program": the values of the Run keys whose program is missing or that are empty.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace RegScanner {
class TRegScanner;
}

namespace RegCheckStartup {

struct TRunKey {
    std::wstring RootName;   // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"
    std::wstring Key;
};

// The run keys in the order they are examined (the Wow6432Node ones on 64-bit Windows only).
std::vector<TRunKey> RunKeys(bool win64);

// Progress ticks: the values of all run keys.
int64_t KeyCount(RegScanner::TRegScanner& scanner);
// Examines every run key.
void ScanStartup(RegScanner::TRegScanner& scanner);
// Examines the values of one run key (not its subkeys).
void ScanRunKey(RegScanner::TRegScanner& scanner, const std::wstring& rootName, const std::wstring& key);

}  // namespace RegCheckStartup
