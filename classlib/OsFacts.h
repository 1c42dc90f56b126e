// Facts about the running Windows that version-dependent code branches on. Reached through one
// replaceable provider so that tests can pose as any Windows version or as a 32-bit process on
// 64-bit Windows.
#pragma once
#include <memory>

namespace classlib {

struct OsVersion {
    unsigned Major = 0;
    unsigned Minor = 0;
    unsigned Build = 0;
    unsigned PlatformId = 2;   // 2 = NT platform
};

class IOsFacts {
public:
    virtual ~IOsFacts() = default;
    // The version Windows reports to the program (what the version query answers).
    virtual OsVersion ReportedVersion() const = 0;
    // The version RtlGetVersion answers (not affected by compatibility shims).
    virtual OsVersion RealVersion() const = 0;
    // True for a 32-bit process on 64-bit Windows.
    virtual bool IsWow64() const = 0;
    // True when Windows itself is 64-bit (whatever the process is).
    virtual bool Is64BitWindows() const = 0;
};

// The provider in use (the real one unless a test set another).
const IOsFacts& OsFacts();
// Replaces the provider; nullptr restores the real one. Tests only.
void SetOsFacts(std::shared_ptr<IOsFacts> facts);

// A provider with fixed answers, for tests.
class FixedOsFacts : public IOsFacts {
public:
    OsVersion Version;
    bool Wow64 = false;
    bool Win64 = true;
    OsVersion ReportedVersion() const override { return Version; }
    OsVersion RealVersion() const override { return Version; }
    bool IsWow64() const override { return Wow64; }
    bool Is64BitWindows() const override { return Win64; }
};

// Sets fixed facts for the lifetime of the object and restores the previous provider after.
class ScopedOsFacts {
public:
    ScopedOsFacts(unsigned major, unsigned minor, bool wow64, bool win64 = true);
    ~ScopedOsFacts();
    ScopedOsFacts(const ScopedOsFacts&) = delete;
    ScopedOsFacts& operator=(const ScopedOsFacts&) = delete;
private:
    std::shared_ptr<IOsFacts> previous_;
};

}  // namespace classlib
