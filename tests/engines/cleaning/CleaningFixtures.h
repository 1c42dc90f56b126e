// Helpers of the cleaning tests that plant junk in the prefix's real folders: each planted file and
// folder is remembered and removed again, whatever the test did with it.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <set>
#include <string>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/OptUtility.h"

namespace cleaningtest {

inline std::wstring Lower(std::wstring s) { return classlib::LowerCase(s); }

inline std::wstring KnownFolder(int csidl) {
    wchar_t buf[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf);
    return classlib::ExcludeTrailingBackslash(buf);
}

// A built-in rule file as the engine reads it.
inline void LoadBuiltInRules(classlib::TMemIniFile& ini, const wchar_t* resource) {
    ini.SetText(OptUtility::LoadRulesResource(resource));
}

// Plants files and the folders they need; removes whatever of it is still there when it goes.
class Planter {
public:
    Planter() = default;
    Planter(const Planter&) = delete;
    Planter& operator=(const Planter&) = delete;
    ~Planter() {
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) DeleteFileW(it->c_str());
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
    }
    // Creates the folder and its missing parents, remembering the ones it made.
    void Folder(const std::wstring& path) {
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
        Folder(classlib::ExcludeTrailingBackslash(classlib::ExtractFilePath(path)));
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            folders_.push_back(path);
            planted_.insert(Lower(path));
        }
    }
    std::wstring File(const std::wstring& path, size_t size, const std::string& text = {}) {
        Folder(classlib::ExcludeTrailingBackslash(classlib::ExtractFilePath(path)));
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << classlib::WideToUtf8(path);
        std::string data = text.empty() ? std::string(size, 'j') : text;
        DWORD written = 0;
        WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
        CloseHandle(h);
        files_.push_back(path);
        planted_.insert(Lower(path));
        return path;
    }
    // Remembers a file that something else wrote (a database), so that it goes too.
    void Adopt(const std::wstring& path) {
        files_.push_back(path);
        planted_.insert(Lower(path));
    }
    const std::set<std::wstring>& Planted() const { return planted_; }
private:
    std::vector<std::wstring> files_, folders_;
    std::set<std::wstring> planted_;
};

}  // namespace cleaningtest
