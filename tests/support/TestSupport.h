// Fixtures shared by the test programs: a private temporary folder and a test-marked registry root,
// both removed again when the fixture ends.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace testsupport {

// Marker in every registry key and file name that a test plants.
inline constexpr const wchar_t* kTestMarker = L"CorvaneTest";

// A fresh folder below the user's temporary folder (inside the Wine prefix), deleted with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& Path() const { return path_; }            // without trailing backslash
    std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
    // Writes Size bytes (a repeating pattern) or the given bytes into a file below the folder.
    std::wstring WriteFile(const std::wstring& name, size_t size) const;
    std::wstring WriteBytes(const std::wstring& name, const std::string& bytes) const;
private:
    std::wstring path_;
};

// A key "Software\CorvaneTest\<unique>" below a root (HKCU unless told) in the given view
// (KEY_WOW64_64KEY, KEY_WOW64_32KEY or 0), deleted with its subkeys when the object goes.
class TestRegKey {
public:
    explicit TestRegKey(HKEY root = HKEY_CURRENT_USER, REGSAM view = KEY_WOW64_64KEY);
    ~TestRegKey();
    TestRegKey(const TestRegKey&) = delete;
    TestRegKey& operator=(const TestRegKey&) = delete;
    HKEY Root() const { return root_; }
    REGSAM View() const { return view_; }
    const std::wstring& Path() const { return path_; }            // relative to Root, no leading "\"
    std::wstring Sub(const std::wstring& rel) const { return path_ + L"\\" + rel; }
    // Plants a key (and its parents) and, when name is given, a value of the given type.
    void SetString(const std::wstring& rel, const std::wstring& name, const std::wstring& value,
                   DWORD type = REG_SZ) const;
    void SetDword(const std::wstring& rel, const std::wstring& name, DWORD value) const;
    void SetBinary(const std::wstring& rel, const std::wstring& name, const void* data, DWORD size,
                   DWORD type = REG_BINARY) const;
    void CreateKey(const std::wstring& rel) const;
    bool KeyExists(const std::wstring& rel, REGSAM view) const;
    bool KeyExists(const std::wstring& rel) const { return KeyExists(rel, view_); }
    // The key at rel below this test key as the registry names it (HKCU and HKLM; empty else).
    std::wstring RegistryName(const std::wstring& rel) const;
    // Plants a registry link at rel (volatile, HKCU and HKCR only) that points to the key targetRel
    // below this test key. True when the link is really there: opened on itself it holds a REG_LINK
    // "SymbolicLinkValue".
    bool CreateLink(const std::wstring& rel, const std::wstring& targetRel) const;
    // The same for a link to any key, named as the registry names it ("\\Registry\\Machine\\...").
    // The links planted are removed (never what they lead to) before the test key goes.
    bool CreateLinkTo(const std::wstring& rel, const std::wstring& target) const;
    // The key at rel, opened on itself, is a registry link.
    bool IsLink(const std::wstring& rel) const;
    // Removes the link at rel itself (never the key it points to).
    void RemoveLink(const std::wstring& rel) const;
private:
    HKEY root_;
    REGSAM view_;
    std::wstring path_;
    mutable std::vector<std::wstring> links_;  // planted by CreateLinkTo
};

// Denies reading the key to everyone (all other rights stay, deleting included) for the object's
// lifetime, then opens it again so the fixture can remove it. Enforced() says whether this Wine
// really refuses the key now.
class TReadLock {
public:
    TReadLock(HKEY root, const std::wstring& key);
    ~TReadLock();
    TReadLock(const TReadLock&) = delete;
    TReadLock& operator=(const TReadLock&) = delete;
    bool Enforced() const;
private:
    HKEY root_;
    std::wstring key_;
};

// True when a file or folder is there.
bool PathExists(const std::wstring& path);
// The string form of this process's user (S-1-5-21-...); empty when the token cannot be read.
std::wstring CurrentUserSid();

// Wine shows the Linux root as a drive of its own, which the scripts unmap before any test runs: no
// test may reach it. LinuxRootMapped proves that precondition; OnLinuxRoot tells a path on that drive.
bool LinuxRootMapped();
bool OnLinuxRoot(const std::wstring& path);

// Writes a shell shortcut at link pointing to target (which need not exist).
bool MakeShortcut(const std::wstring& link, const std::wstring& target);

// Runs a command line, waits for it, answers its exit code (-1 when it did not start or time out).
int RunProcess(const std::wstring& commandLine, DWORD timeoutMs = 60000);

// Gives File a second name (a hard link) at Name, as a process that cannot write the file can in a
// folder of its own; false when the link cannot be made or this system does not count it as a second
// name of the same file (a test relying on it skips then).
bool PlantSecondName(const std::wstring& name, const std::wstring& file);

// A file's bytes (empty when it cannot be read).
std::string ReadBytes(const std::wstring& path);
// The names in a folder (files and folders, without "." and ".."), sorted; none when it cannot be listed.
std::vector<std::wstring> NamesIn(const std::wstring& folder);
// File bytes as UTF-16 text after a byte-order mark (empty when there is none).
std::wstring ReadUtf16File(const std::wstring& path);

// The system folder and its 32-bit twin (SysWOW64; empty where Windows has none).
std::wstring SystemFolder();
std::wstring SysWow64Folder();

// A unique name with the test marker, e.g. "CorvaneTest_1a2b3c".
std::wstring UniqueName(const std::wstring& stem = kTestMarker);
// The string value Name (nullptr: the default value) of Root\Key as stored, in the 64-bit view;
// "<none>" when the key or the value is missing.
std::wstring StoredString(HKEY root, const std::wstring& key, const wchar_t* name);

// Wine starts a helper process (winemenubuilder.exe) for every shortcut saved. The helper resolves
// the shell folders, and resolving a folder writes "Shell Folders" again from "User Shell Folders";
// on a loaded machine it can outlive the save, and the test, by far. Tests that point shell folders
// elsewhere wait with this until no helper runs (up to a minute, a safety net; false when some still
// ran then). Where no such helper exists it returns at once.
bool WaitForShortcutHelpers(DWORD timeoutMs = 60000);

// Points TMP and TEMP (and with them GetTempPath) at Folder for the object's lifetime, so what the code
// under test leaves in the temporary folder stays in the test's own and never reaches a later test.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const std::wstring& folder);
    ~ScopedTempFolder();
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;
private:
    std::wstring oldTmp_, oldTemp_;
    bool hadTmp_ = false, hadTemp_ = false;
};

}  // namespace testsupport
