// Wine keeps no access lists on files: every folder of a test prefix is owned by the user and open to
// everyone, so no program folder there counts as installed (one only administrators can write). A
// test that drives an installed copy makes its program folder one through PathAtUse's seam: the
// folder's security is read as the administrators-only list, everything else as the system gives it.
// Header only: the test builds of the programs use it as well (tests/hooks).
#pragma once
#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "public/PathAtUse.h"

namespace testsupport {

class TAdminOnlyFolderSystem : public PathAtUse::ISystem {
public:
    TAdminOnlyFolderSystem(std::shared_ptr<PathAtUse::ISystem> real, std::wstring folder)
        : real_(std::move(real)), folder_(PathAtUse::Canonical(folder)) {}
    std::wstring FinalPath(HANDLE object) override { return real_->FinalPath(object); }
    std::vector<BYTE> Security(HANDLE object) override {
        const std::wstring final = PathAtUse::Canonical(real_->FinalPath(object));
        if (final.empty() || CompareStringOrdinal(final.c_str(), -1, folder_.c_str(), -1, TRUE) != CSTR_EQUAL)
            return real_->Security(object);
        PSECURITY_DESCRIPTOR sd = nullptr;
        ULONG size = 0;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PathAtUse::kAdminOnlySddl, SDDL_REVISION_1, &sd, &size))
            return {};
        std::vector<BYTE> out(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + size);
        LocalFree(sd);
        return out;
    }

private:
    std::shared_ptr<PathAtUse::ISystem> real_;
    std::wstring folder_;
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
