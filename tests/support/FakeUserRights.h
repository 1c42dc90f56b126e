// The user's own rights in a test. The programs hand work that must not run with their rights
// (WinINet's cache deletes) to UserShell::RunWithUserRights; under this Wine there is no desktop shell
// whose token it could take. Here the test's own process stands for the user's shell, or refuses, and
// every hand-over is counted.
#pragma once
#include <functional>

#include "public/UserShell.h"

namespace testsupport {

class ScopedUserRights {
public:
    // With run false every hand-over is refused, as when the shell's token cannot be had.
    explicit ScopedUserRights(bool run = true) : run_(run) {
        UserShell::SetUserRightsRunner([this](const UserShell::TWork& work) {
            ++Asked;
            if (Before) Before();
            return run_ && work();
        });
    }
    ~ScopedUserRights() { UserShell::SetUserRightsRunner(nullptr); }
    ScopedUserRights(const ScopedUserRights&) = delete;
    ScopedUserRights& operator=(const ScopedUserRights&) = delete;
    int Asked = 0;
    // Called at each hand-over, before the work would run.
    std::function<void()> Before;
private:
    bool run_;
};

}  // namespace testsupport
