#include "engines/RegScanClassRoots.h"

#include "classlib/SysUtils.h"
#include "engines/RegCheckCommon.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"

using RegScanListing::TKeyListing;

namespace RegScanClassRoots {

namespace {

std::wstring UpperName(const std::wstring& name) {
    std::wstring upper = name;
    if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return upper;
}

// The subkeys of an empty tree hold no value in their own trees.
bool SubTreesEmpty(HKEY root, const std::wstring& key, const TKeyListing& listing) {
    for (const auto& n : listing.SubKeys)
        if (!RegPathCheck::IsEmptyKeyTree(root, key + L"\\" + n)) return false;
    return true;
}

// The class, interface and type-library trees hold thousands of subkeys that only a Deep scan
// walks, through its own reading; the other categories ask the registry for the one subkey of
// them they need.
bool ListsSubKeys(const std::wstring& name) {
    for (const wchar_t* big : {L"CLSID", L"Interface", L"TypeLib"})
        if (RegScanListing::SameName(name, big)) return false;
    return true;
}

}  // namespace

TClassRoots TClassRoots::Read(const std::function<bool()>& keepOn) {
    TClassRoots read;
    const classlib::TStringList names = RegCheckCommon::KeyNames(HKEY_CLASSES_ROOT, L"");
    read.roots_.reserve(static_cast<size_t>(names.Count()));
    for (const auto& name : names) {
        if (!keepOn()) break;
        read.byUpperName_.emplace(UpperName(name), read.roots_.size());
        read.roots_.push_back({name, RegScanListing::ReadKey(HKEY_CLASSES_ROOT, name, ListsSubKeys(name))});
    }
    return read;
}

bool TClassRoots::KeyExists(const std::wstring& key) const {
    // The list answers for a plain subkey name in the view it was read in; a path, or a name that
    // selects the other view, goes to the registry, and so does a name the list does not hold.
    if (key.find(L'\\') == std::wstring::npos && !classlib::ContainsText(key, L"wow6432node")) {
        const auto range = byUpperName_.equal_range(UpperName(key));
        for (auto it = range.first; it != range.second; ++it)
            if (RegScanListing::SameName(roots_[it->second].Name, key)) return true;
    }
    return RegScanDefine::WowRegKeyExists(HKEY_CLASSES_ROOT, key, true);
}

bool MayHoldSubKey(const TKeyListing& listing, const std::wstring& name) {
    return !listing.Listed || listing.HasSubKey(name);
}

bool IsEmptyTree(HKEY root, const std::wstring& key, const TKeyListing& listing) {
    // A key that did not open for full access is never empty (its subkeys cannot be listed).
    if (!listing.Writable || !listing.Counted || listing.ValueCount > 0) return false;
    if (listing.SubKeyCount == 0) return true;
    return listing.Listed ? SubTreesEmpty(root, key, listing) : RegPathCheck::IsEmptyKeyTree(root, key);
}

bool IsEffectivelyEmpty(HKEY root, const std::wstring& key, const TKeyListing& listing) {
    if (!listing.Opened) return false;
    // Without the subkey list only the registry can tell.
    if (!listing.Listed) return RegPathCheck::IsEffectivelyEmptyKey(root, key);
    if (!listing.Counted || listing.ValueCount > 1) return false;
    if (listing.ValueCount == 1) {
        // The only value must be the default one, with a blank text.
        if (listing.Values.empty()) return false;
        const auto& v = listing.Values.front();
        if (!v.Name.empty() || !classlib::Trim(v.Text).empty()) return false;
    }
    return listing.SubKeyCount == 0 || SubTreesEmpty(root, key, listing);
}

std::wstring ValueText(const TKeyListing& listing, const std::wstring& valueName) {
    const RegScanListing::TValueItem* v = listing.FindValue(valueName);
    return v ? v->Text : std::wstring();
}

}  // namespace RegScanClassRoots
