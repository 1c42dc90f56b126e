// A seam for judging paths at the time of use in tests: final paths are the system's, with the
// prefixes a test names replaced (a folder standing for a junction to another place, which this Wine
// neither makes nor resolves), and every object's owner and access list is the descriptor a test
// gives in SDDL (this Wine keeps no access lists on files).
#pragma once
#include <windows.h>
#include <sddl.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "public/PathAtUse.h"

namespace testsupport {

class FakePathAtUse : public PathAtUse::ISystem {
public:
    FakePathAtUse() : real_(PathAtUse::System()) {}
    // Final paths that begin with the folder "from" are reported below "to" instead.
    void Redirect(const std::wstring& from, const std::wstring& to) {
        std::lock_guard<std::mutex> hold(lock_);
        redirects_[PathAtUse::Canonical(from)] = PathAtUse::Canonical(to);
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock_);
        redirects_.clear();
    }
    // The descriptor every object reports; empty: none can be read.
    void SetSecurity(const std::wstring& sddl) {
        std::lock_guard<std::mutex> hold(lock_);
        sddl_ = sddl;
    }
    std::wstring FinalPath(HANDLE object) override {
        const std::wstring real = real_->FinalPath(object);
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& [from, to] : redirects_)
            if (PathAtUse::IsSameOrInside(real, from)) return to + PathAtUse::Canonical(real).substr(from.size());
        return real;
    }
    std::vector<BYTE> Security(HANDLE) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (sddl_.empty()) return {};
        PSECURITY_DESCRIPTOR sd = nullptr;
        ULONG size = 0;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl_.c_str(), SDDL_REVISION_1, &sd, &size)) return {};
        std::vector<BYTE> out(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + size);
        LocalFree(sd);
        return out;
    }

private:
    std::shared_ptr<PathAtUse::ISystem> real_;
    std::mutex lock_;
    std::map<std::wstring, std::wstring> redirects_;
    std::wstring sddl_ = PathAtUse::kAdminOnlySddl;
};

// Sets the fake for the life of the object.
class ScopedFakePathAtUse {
public:
    ScopedFakePathAtUse() : fake(std::make_shared<FakePathAtUse>()) { PathAtUse::SetSystem(fake); }
    ~ScopedFakePathAtUse() { PathAtUse::SetSystem(nullptr); }
    ScopedFakePathAtUse(const ScopedFakePathAtUse&) = delete;
    ScopedFakePathAtUse& operator=(const ScopedFakePathAtUse&) = delete;
    std::shared_ptr<FakePathAtUse> fake;
};

}  // namespace testsupport
