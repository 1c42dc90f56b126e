/*
 * Small helpers the registry checkers share: they join key paths, word the reasons for offline
 * drives and wrap the RegScanDefine readers with one fixed set of flags. The wrappers hand back
 * only the data, so a caller cannot tell an unreadable key from an empty one by an error code.
 * TScopedSkip is the one part that changes the scanner, and it undoes its change when it goes out
 * of scope.
 */
#include "engines/RegCheckCommon.h"

#include "classlib/SysUtils.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"

namespace RegCheckCommon {

// Asks about the first three characters, "E:\" for "E:\a.ocx". Empty means that the drive is not
// offline or the path is too short to name one.
std::wstring OfflineDriveKind(const std::wstring& path) {
    if (path.size() < 2) return {};
    std::wstring kind = RegPathCheck::GetDriveKindText(path.substr(0, 3));
    return RegPathCheck::IsOfflineDriveKind(kind) ? kind : std::wstring();
}

// Fills the two placeholders in this order: the drive letter, then its kind.
std::wstring DriveReason(const std::wstring& key, const std::wstring& englishDefault, const std::wstring& path,
                         const std::wstring& kind) {
    return RegScanDispatch::ReasonText(key, englishDefault, {path.substr(0, 1), kind});
}

std::wstring FileNotExist1(const std::wstring& path, const std::wstring& kind) {
    return DriveReason(L"FileNotExist1",
                       L"File(Folder) does not exist, but drive \"%s\" is %s, recommend you ignore this error.", path,
                       kind);
}

// No user means the machine-wide keys; only another user's profile gives false.
bool MacrosFor(const TUserInfo* user) { return user == nullptr || user->IsCurrentUser; }

std::wstring ProfileDetail(const TUserInfo* user) { return user ? user->UserName : std::wstring(); }

// Unlike ProfileDetail, names the current user when none is given.
std::wstring AccountDetail(const TUserInfo* user) {
    return user ? user->UserName : RegScanner::CurrentUserName();
}

std::wstring ItemPath(HKEY root, const std::wstring& key, const std::wstring& name) {
    return RegScanDefine::RootKeyName(root) + L"\\" + SubPath(key, name);
}

// Avoids a leading or doubled backslash: "" and "x" give "x", "a\" and "x" give "a\x".
std::wstring SubPath(const std::wstring& key, const std::wstring& name) {
    if (key.empty()) return name;
    if (key.back() == L'\\') return key + name;
    return key + L"\\" + name;
}

classlib::TStringList KeyNames(HKEY root, const std::wstring& key) {
    classlib::TStringList names;
    RegScanDefine::WowRegGetKeyNames(root, key, names, false, true);
    return names;
}

classlib::TStringList ValueNames(HKEY root, const std::wstring& key) {
    classlib::TStringList names;
    RegScanDefine::WowRegGetValueNames(root, key, names, true, true);
    return names;
}

std::wstring ReadText(HKEY root, const std::wstring& key, const std::wstring& valueName) {
    std::wstring text;
    RegScanDefine::WowRegReadText(root, key, valueName, true, text);
    return text;
}

std::vector<std::pair<std::wstring, std::wstring>> ValueTexts(HKEY root, const std::wstring& key) {
    std::vector<std::pair<std::wstring, std::wstring>> values;
    RegScanDefine::WowRegReadValueTexts(root, key, values);
    return values;
}

int64_t SubKeyCount(HKEY root, const std::wstring& key) {
    return RegScanDefine::WowRegCountSubKeys(root, key, false, true);
}

int64_t TreeSubKeyCount(HKEY root, const std::wstring& key) {
    return RegScanDefine::WowRegCountSubKeys(root, key, true, true);
}

int64_t ValueCount(HKEY root, const std::wstring& key) { return RegScanDefine::WowRegValueCount(root, key, true); }

// A dot in a folder name does not count: in "C:\v1.2\tool" the last dot is at 5, before the
// backslash at 7.
bool HasExtension(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos || dot > slash;
}

TScopedSkip::TScopedSkip(RegScanner::TRegScanner& scanner, std::initializer_list<const wchar_t*> patterns)
    : scanner_(scanner) {
    for (const wchar_t* p : patterns) {
        scanner_.Excluded().Add(p);
        ++count_;
    }
}

// Removes as many entries as were added, from the end of the list. Scopes must therefore close in
// reverse order, and an entry added meanwhile must be gone by then, or the wrong ones are removed.
TScopedSkip::~TScopedSkip() {
    auto& list = scanner_.Excluded();
    for (int i = 0; i < count_ && list.Count() > 0; ++i) list.Delete(list.Count() - 1);
}

}  // namespace RegCheckCommon
