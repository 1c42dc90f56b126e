// The program's guarded key (records, switches and lists only administrators write) moved to a test
// key of the user's for the scope, and back to its place at the end.
#pragma once
#include <string>

#include "system/uChangeRecords.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

class ScopedGuardedKey {
public:
    ScopedGuardedKey() { uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, Path()); }
    ~ScopedGuardedKey() { uChangeRecords::SetSealKeyLocation(nullptr, L""); }
    ScopedGuardedKey(const ScopedGuardedKey&) = delete;
    ScopedGuardedKey& operator=(const ScopedGuardedKey&) = delete;
    // The key's path below HKEY_CURRENT_USER.
    std::wstring Path() const { return key_.Sub(L"Records"); }

private:
    TestRegKey key_;
};

}  // namespace testsupport
