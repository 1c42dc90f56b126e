// Finds the Windows Installer packages (.msi, .msp) of the Windows "Installer" folder that no
// installed product or patch of any user names any more.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/Classes.h"

namespace UInstallerChecker {

struct TInstallerFile {
    std::wstring FileName;   // full path
    std::int64_t Size = 0;
};

class TInstallerChecker {
public:
    // The registration below HKLM ...\Installer\UserData and the Windows "Installer" folder.
    TInstallerChecker();
    // Another registration key and package folder (the checks of the test suite).
    TInstallerChecker(HKEY root, const std::wstring& userDataKey, const std::wstring& packageFolder);

    // Replaces the previous result. When the registration cannot be read completely, or names no
    // package at all, nothing is reported.
    void Check();
    void Start() { Check(); }
    int GetCount() const { return static_cast<int>(packages_.size()); }
    const TInstallerFile* GetPackage(int index) const;
    const std::vector<TInstallerFile>& Packages() const { return packages_; }
    const classlib::TStringList& Registered() const { return registered_; }
    bool Busy() const { return busy_; }

private:
    // Fills the registered names; false when a part of the registration exists but cannot be read
    // (a key that refuses opening or listing, a package value that cannot be read or is not text).
    bool LoadRegistered();
    void AddPackageName(const std::wstring& localPackage);

    HKEY root_;
    std::wstring userDataKey_;
    std::wstring packageFolder_;   // empty: the Windows folder's "installer\"
    classlib::TStringList registered_;
    std::vector<TInstallerFile> packages_;
    std::atomic<bool> busy_{false};
};

}  // namespace UInstallerChecker
