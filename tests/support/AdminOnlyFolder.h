// Wine keeps no access lists on files: every folder of a test prefix is owned by the user and open to
// everyone, so no program folder there counts as installed (one only administrators can write, below
// folders only they can rename or replace). A test that drives an installed copy makes its program
// folder one through PathAtUse's seam: the security of the folder and of every folder above it is read
// as the administrators-only list, everything else as the system gives it; a folder named as the
// user's (above the program folder) reads as owned by this process's user, open to everyone.
// Header only: the test builds of the programs use it as well (tests/hooks).
#pragma once
#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "public/PathAtUse.h"
#include "tests/support/SddlDescriptor.h"

namespace testsupport {

class TAdminOnlyFolderSystem : public PathAtUse::ISystem {
public:
    TAdminOnlyFolderSystem(std::shared_ptr<PathAtUse::ISystem> real, std::wstring folder, std::wstring usersFolder = {})
        : real_(std::move(real)), folder_(PathAtUse::Canonical(folder)),
          users_(usersFolder.empty() ? std::wstring() : PathAtUse::Canonical(usersFolder)) {}
    std::wstring FinalPath(HANDLE object) override { return real_->FinalPath(object); }
    std::vector<BYTE> Security(HANDLE object) override {
        const std::wstring final = PathAtUse::Canonical(real_->FinalPath(object));
        if (!users_.empty() && PathAtUse::IsSamePlace(final, users_)) return Descriptor(L"O:WDD:(A;OICI;FA;;;WD)");
        if (final.empty() || !PathAtUse::IsSameOrInside(folder_, final)) return real_->Security(object);
        return Descriptor(PathAtUse::kAdminOnlySddl);
    }

private:
    static std::vector<BYTE> Descriptor(const wchar_t* sddl) { return SddlDescriptor(sddl); }
    std::shared_ptr<PathAtUse::ISystem> real_;
    std::wstring folder_, users_;
};

// The folder counts as administrators-only while this lives.
class ScopedAdminOnlyFolder {
public:
    explicit ScopedAdminOnlyFolder(const std::wstring& folder) {
        PathAtUse::SetSystem(std::make_shared<TAdminOnlyFolderSystem>(PathAtUse::System(), folder));
    }
    ~ScopedAdminOnlyFolder() { PathAtUse::SetSystem(nullptr); }
    ScopedAdminOnlyFolder(const ScopedAdminOnlyFolder&) = delete;
    ScopedAdminOnlyFolder& operator=(const ScopedAdminOnlyFolder&) = delete;
};

}  // namespace testsupport
