/*
 * Checks the programs that Windows starts at logon or boot, as listed in the Run keys of the
 * machine and the current user. RunKeys builds the list of keys, and both KeyCount and ScanStartup
 * go through it, so the total and the scan cover the same keys. ScanRunKey reports a value when it
 * is empty or when the program taken from its command line does not exist.
 */
#include "engines/RegCheckStartup.h"

#include "classlib/SysUtils.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"

namespace RegCheckStartup {

namespace {
const wchar_t* const kRunNames[] = {L"Run", L"RunOnce", L"RunOnceEx", L"RunServicesOnce", L"Policies\\Explorer\\Run",
                                    L"RunServices"};
const wchar_t* const kBase = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
const wchar_t* const kBaseWow = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\";

// Any name other than "HKEY_LOCAL_MACHINE" maps to the current user, so callers must pass one of
// the two names RunKeys produces.
HKEY RootOf(const std::wstring& rootName) {
    return rootName == L"HKEY_LOCAL_MACHINE" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}
}  // namespace

// Six names under two roots give 12 keys; 64-bit Windows adds six machine keys, 18 in all.
std::vector<TRunKey> RunKeys(bool win64) {
    std::vector<TRunKey> keys;
    for (const wchar_t* n : kRunNames) keys.push_back({L"HKEY_LOCAL_MACHINE", std::wstring(kBase) + n});
    for (const wchar_t* n : kRunNames) keys.push_back({L"HKEY_CURRENT_USER", std::wstring(kBase) + n});
    if (win64)
        for (const wchar_t* n : kRunNames) keys.push_back({L"HKEY_LOCAL_MACHINE", std::wstring(kBaseWow) + n});
    return keys;
}

int64_t KeyCount(RegScanner::TRegScanner& scanner) {
    int64_t count = 0;
    for (const auto& k : RunKeys(scanner.Is64()))
        count += RegScanDefine::WowRegValueCount(RootOf(k.RootName), k.Key, true);
    return count;
}

void ScanStartup(RegScanner::TRegScanner& scanner) {
    for (const auto& k : RunKeys(scanner.Is64())) {
        if (scanner.Aborted()) return;
        ScanRunKey(scanner, k.RootName, k.Key);
    }
}

void ScanRunKey(RegScanner::TRegScanner& scanner, const std::wstring& rootName, const std::wstring& key) {
    if (!scanner.CheckPoint()) return;
    HKEY root = RootOf(rootName);
    classlib::TStringList values;
    RegScanDefine::WowRegGetValueNames(root, key, values, true, true);
    for (const auto& v : values) {
        if (!scanner.CheckPoint()) return;
        // Set before the checks below, so values that are skipped still count towards the total
        // from KeyCount.
        scanner.SetCurKey(rootName + L"\\" + key + L"\\" + v, true);
        if (classlib::Trim(v).empty()) continue;   // the default value of a run key is no entry
        std::wstring text;
        // A failed read is skipped and must not be confused with a successful read of an empty
        // text, which is reported further down.
        if (!RegScanDefine::WowRegReadText(root, key, v, true, text)) continue;
        if (!text.empty()) {
            // A command line that yields no path is not reported, since there is no file to test.
            std::wstring path = RegPathCheck::ExtractDataFile(text, true);
            if (!path.empty() && !RegPathCheck::FileExistsWow(path))
                scanner.AddResult(root, key, v, text, true, scanner.CurType(), kRemoveValue,
                                  RegScanDispatch::ReasonText(L"FileNotExist", L"File(Folder) does not exist."), L"");
        } else {
            scanner.AddResult(root, key, v, text, true, scanner.CurType(), kRemoveValue,
                              RegScanDispatch::ReasonText(L"EmptyValue", L"Empty value"), L"");
        }
    }
}

}  // namespace RegCheckStartup
