// The subkeys of HKEY_CLASSES_ROOT as one registry scan reads them: listed once, each opened once
// (for writing, else for reading) for its counts, subkey names and values, and handed to every
// category that judges the class keys (ActiveX, file types), so that those do not open the same
// keys again and again. What was not read (a key that opened only for reading has no subkey list)
// is asked of the registry as before.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engines/RegScanListing.h"

namespace RegScanClassRoots {

// One subkey of HKEY_CLASSES_ROOT as the scan read it.
struct TClassRoot {
    std::wstring Name;
    RegScanListing::TKeyListing Listing;
};

class TClassRoots {
public:
    // Lists HKEY_CLASSES_ROOT and reads every subkey. keepOn is asked before each subkey (it may
    // wait while the scan is paused); the reading ends early when it says no.
    static TClassRoots Read(const std::function<bool()>& keepOn);

    // The subkeys in the order the registry listed them.
    const std::vector<TClassRoot>& Roots() const { return roots_; }
    // HKEY_CLASSES_ROOT\key exists: answered from the list when key names a listed subkey (in the
    // list's registry view), else by the registry.
    bool KeyExists(const std::wstring& key) const;

private:
    std::vector<TClassRoot> roots_;
    std::unordered_multimap<std::wstring, size_t> byUpperName_;
};

// A listed subkey of a read key may hold that subkey: the key listed its subkeys and one is so
// named, or it did not list them (then only the registry can say).
bool MayHoldSubKey(const RegScanListing::TKeyListing& listing, const std::wstring& name);

// RegPathCheck::IsEmptyKeyTree and IsEffectivelyEmptyKey for a key read earlier: the key itself
// as it was read, its subkeys' trees as they are now.
bool IsEmptyTree(HKEY root, const std::wstring& key, const RegScanListing::TKeyListing& listing);
bool IsEffectivelyEmpty(HKEY root, const std::wstring& key, const RegScanListing::TKeyListing& listing);

// The text of the key's value (empty when the key did not open or holds no such value).
std::wstring ValueText(const RegScanListing::TKeyListing& listing, const std::wstring& valueName);

}  // namespace RegScanClassRoots
