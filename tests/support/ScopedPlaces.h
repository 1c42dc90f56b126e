// Sources of places for a test (EnvironmentStrings' seam): the system's, with the values the test sets
// in their stead. With a profile folder of the test's own, the user's folders below the real profile
// are moved below it, so every place of the user the table names lies in the test's folders.
// Header only.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classlib/SysUtils.h"
#include "public/EnvironmentStrings.h"
#include "public/PathAtUse.h"

namespace testsupport {

class TTestPlaces : public EnvironmentStrings::ISources {
public:
    std::wstring Profile;                                               // empty: the system's
    std::vector<std::pair<KNOWNFOLDERID, std::wstring>> KnownFolders;   // in the system's stead
    std::vector<std::pair<int, std::wstring>> SpecialFolders;           // by CSIDL, in the system's stead
    std::vector<std::pair<std::wstring, std::wstring>> Variables;       // set before the system's

    std::wstring ProfileFolder() override { return Profile.empty() ? real_->ProfileFolder() : Profile; }
    std::wstring KnownFolder(REFKNOWNFOLDERID id) override {
        for (const auto& [k, v] : KnownFolders)
            if (IsEqualGUID(k, id)) return v;
        return Moved(real_->KnownFolder(id));
    }
    std::wstring SpecialFolder(int csidl) override {
        for (const auto& [k, v] : SpecialFolders)
            if (k == csidl) return v;
        return Moved(real_->SpecialFolder(csidl));
    }
    // A variable the test sets is the machine's stored value as well (the table prefers that one).
    std::wstring MachineValue(const std::wstring& key, const std::wstring& name) override {
        for (const auto& [n, v] : Variables)
            if (classlib::SameText(n, name)) return v;
        return real_->MachineValue(key, name);
    }
    std::vector<std::pair<std::wstring, std::wstring>> SystemVariables() override {
        std::vector<std::pair<std::wstring, std::wstring>> all = Variables;
        for (auto& v : real_->SystemVariables()) all.push_back(std::move(v));
        return all;
    }

private:
    // A folder below the real profile, moved below the test's.
    std::wstring Moved(const std::wstring& path) {
        if (Profile.empty() || path.empty()) return path;
        const std::wstring real = real_->ProfileFolder();
        if (real.empty() || !PathAtUse::IsSameOrInside(path, real)) return path;
        return Profile + path.substr(classlib::ExcludeTrailingBackslash(real).size());
    }
    std::shared_ptr<EnvironmentStrings::ISources> real_ = EnvironmentStrings::SystemSources();
};

// The places come from Places while this lives; the system's again after.
class ScopedPlaces {
public:
    explicit ScopedPlaces(std::shared_ptr<TTestPlaces> places) { EnvironmentStrings::SetSources(std::move(places)); }
    ~ScopedPlaces() { EnvironmentStrings::SetSources(nullptr); }
    ScopedPlaces(const ScopedPlaces&) = delete;
    ScopedPlaces& operator=(const ScopedPlaces&) = delete;
};

// The user's and the common startup folders, made in a folder of the test's that stands for the
// profile folder ("Startup", "Common Startup"), are the system's while this lives.
class ScopedStartupFolders {
public:
    explicit ScopedStartupFolders(const std::wstring& profile)
        : User(profile + L"\\Startup"), Common(profile + L"\\Common Startup") {
        CreateDirectoryW(User.c_str(), nullptr);
        CreateDirectoryW(Common.c_str(), nullptr);
        places_->Profile = profile;
        places_->KnownFolders = {{FOLDERID_Startup, User}, {FOLDERID_CommonStartup, Common}};
        scoped_ = std::make_unique<ScopedPlaces>(places_);
    }
    const std::wstring User, Common;
    // The places in force (a test may move a folder for a while).
    TTestPlaces& Places() { return *places_; }

private:
    std::shared_ptr<TTestPlaces> places_ = std::make_shared<TTestPlaces>();
    std::unique_ptr<ScopedPlaces> scoped_;
};

}  // namespace testsupport
