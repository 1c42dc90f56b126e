// The write lock of a settings file, kept where a normal process of the user cannot take it first.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace classlib {

// The lock every writer of one settings file takes around its read-change-replace (UpdateFile takes
// it), so two of our programs never replace each other's changes. It is a named mutex that only the
// administrators and the system may open; one of that name made by anyone else (any process of the
// user can make a named object first and hold it) is passed over for the next name, so it neither
// delays nor blocks a save. A writer that holds the lock longer than ten seconds is not waited for.
class TIniWriteLock {
public:
    explicit TIniWriteLock(const std::wstring& fileName);
    ~TIniWriteLock();
    TIniWriteLock(const TIniWriteLock&) = delete;
    TIniWriteLock& operator=(const TIniWriteLock&) = delete;
    // The lock is held (false: none could be had or its holder was not waited for any longer).
    bool Owned() const { return owned_; }
    // The first name tried for the file's lock.
    static std::wstring NameFor(const std::wstring& fileName);
private:
    void* mutex_ = nullptr;   // HANDLE
    bool owned_ = false;
};

// The owner and access list of an open lock as a self-relative descriptor (the system's answer unless
// a test set another; empty restores it). Tests only: this Wine keeps no access list that a normal
// process would be held to.
using TObjectSecurity = std::function<std::vector<unsigned char>(void* object)>;
void SetIniLockObjectSecurity(TObjectSecurity security);
// The wait for a lock that is there (WaitForSingleObject unless a test set another; empty restores it).
// Tests only.
using TLockWait = std::function<unsigned long(void* mutex, unsigned long milliseconds)>;
void SetIniLockWait(TLockWait wait);

}  // namespace classlib
