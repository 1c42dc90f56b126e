/*
 * Gives tests throwaway folders and registry keys, and helpers that plant, read or wait for things
 * in the system. Folders and keys take their names from UniqueName, so test programs running side
 * by side keep apart, and their destructors delete the whole tree. Links and junctions are removed
 * as themselves, so that cleaning up does not reach what they lead to. A folder, file or key that
 * cannot be made throws, while the other helpers report failure in their return value.
 */
#include "tests/support/TestSupport.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <shlwapi.h>
#include <sddl.h>
#include <tlhelp32.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <vector>

#include "classlib/SysUtils.h"

namespace testsupport {

// The process id separates programs running at once, the tick count separates runs, and the
// counter separates calls within one tick. With the stem "T", process 0x1a4 and tick 0x5f00, the
// first call gives "T_1a4_5f00_0".
std::wstring UniqueName(const std::wstring& stem)
{
    static std::atomic<unsigned> counter{0};
    wchar_t buf[64];
    swprintf(buf, 64, L"_%lx_%lx_%u", GetCurrentProcessId(), GetTickCount(), counter++);
    return stem + buf;
}

std::wstring StoredString(HKEY root, const std::wstring& key, const wchar_t* name)
{
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return L"<none>";
    return buffer;
}

// Waits until no winemenubuilder.exe is running, with timeoutMs as the limit for all rounds
// together. False means that a helper was still running at the deadline or that the wait failed.
bool WaitForShortcutHelpers(DWORD timeoutMs)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        std::vector<HANDLE> running;
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        // When the processes cannot be listed there is nothing to wait for, and this counts as
        // success.
        if (snap == INVALID_HANDLE_VALUE) return true;
        PROCESSENTRY32W pe{};
        pe.dwSize = sizeof pe;
        for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
            if (_wcsicmp(pe.szExeFile, L"winemenubuilder.exe") == 0)
                if (HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pe.th32ProcessID)) running.push_back(h);
        CloseHandle(snap);
        if (running.empty()) return true;
        // All of them ended, then look again: a helper may have started another meanwhile.
        const ULONGLONG now = GetTickCount64();
        // Past the deadline this is 0 and not a wrapped unsigned difference, so the wait below
        // only checks the handles.
        const DWORD left = now < end ? static_cast<DWORD>(end - now) : 0;
        // One call can wait for at most MAXIMUM_WAIT_OBJECTS handles; helpers beyond that are
        // found again in the next round.
        const DWORD rc = WaitForMultipleObjects(static_cast<DWORD>(std::min<size_t>(running.size(), MAXIMUM_WAIT_OBJECTS)),
                                                running.data(), TRUE, left);
        for (HANDLE h : running) CloseHandle(h);
        if (rc == WAIT_TIMEOUT || rc == WAIT_FAILED) return false;
    }
}

// False for a missing variable, and equally for an empty one, as the length is 0 in both cases.
static bool ReadEnv(const wchar_t* name, std::wstring& value)
{
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    if (n == 0 || n >= 32768) return false;
    value.assign(buf, n);
    return true;
}

// Sets both variables, because GetTempPathW looks at TMP first and at TEMP only after it.
ScopedTempFolder::ScopedTempFolder(const std::wstring& folder)
{
    hadTmp_ = ReadEnv(L"TMP", oldTmp_);
    hadTemp_ = ReadEnv(L"TEMP", oldTemp_);
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
}

ScopedTempFolder::~ScopedTempFolder()
{
    // A null value removes the variable, which restores the state of one that was not there
    // before.
    SetEnvironmentVariableW(L"TMP", hadTmp_ ? oldTmp_.c_str() : nullptr);
    SetEnvironmentVariableW(L"TEMP", hadTemp_ ? oldTemp_.c_str() : nullptr);
}

// Deletes the contents depth first and then the folder, as RemoveDirectoryW takes only empty
// folders. Failures are passed over, so a file still held open leaves its parent folders behind.
static void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring n = fd.cFileName;
            if (n == L"." || n == L"..") continue;
            std::wstring full = path + L"\\" + n;
            // A read-only attribute would make the deletion fail.
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A junction or directory link is not entered: RemoveDirectoryW takes away the link
            // alone, and the files in its target stay.
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(full);
            else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(full.c_str());
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(h, &fd));
        // Closed before the folder is removed, since an open search handle keeps the folder in
        // use.
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

namespace {
// Wine's drive letter for the Linux root.
constexpr wchar_t kLinuxRootDrive = L'Z';
}  // namespace

// Asks only whether the drive letter has a root at all; on Windows proper the same letter may be
// an ordinary drive.
bool LinuxRootMapped() {
    const wchar_t root[] = {kLinuxRootDrive, L':', L'\\', 0};
    return GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

// Looks at the drive letter alone, in either case: "z:\tmp" is on it, a relative or UNC path is
// not.
bool OnLinuxRoot(const std::wstring& path) {
    return path.size() >= 2 && towupper(path[0]) == kLinuxRootDrive && path[1] == L':';
}

// Makes a new folder below the temporary folder, and so follows a ScopedTempFolder in force at
// that moment. If it throws, the destructor does not run and nothing is deleted.
TempDir::TempDir()
{
    wchar_t tmp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, tmp);
    if (n == 0 || n >= MAX_PATH) throw std::runtime_error("no temporary folder");
    std::wstring base(tmp, n);
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    // Checked before anything is made, because this object later deletes a whole tree at the place
    // it chose.
    if (OnLinuxRoot(base)) throw std::runtime_error("temporary folder lies on the Linux root");
    path_ = base + L"\\" + UniqueName();
    if (!CreateDirectoryW(path_.c_str(), nullptr)) throw std::runtime_error("cannot create temp folder");
}

TempDir::~TempDir() { RemoveTree(path_); }

std::wstring TempDir::WriteBytes(const std::wstring& name, const std::string& bytes) const
{
    std::wstring full = File(name);
    std::wstring dir = full.substr(0, full.rfind(L'\\'));
    // Makes the missing parent folders, so name may contain subfolders. The result is not checked,
    // since an existing folder also returns an error code; a real failure shows when the file is
    // created.
    SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
    HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create test file");
    DWORD done = 0;
    // The leading :: is needed because the member WriteFile would otherwise hide the Windows
    // function.
    if (!bytes.empty()) ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
    return full;
}

// Fills the file with the letters A to Z over and over, so its content follows from its size: byte
// 26 is "A" again, and a file of 28 bytes ends in "B".
std::wstring TempDir::WriteFile(const std::wstring& name, size_t size) const
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + i % 26);
    return WriteBytes(name, bytes);
}

TestRegKey::TestRegKey(HKEY root, REGSAM view)
    : root_(root), view_(view), path_(std::wstring(L"Software\\") + kTestMarker + L"\\" + UniqueName())
{
    CreateKey(L"");
}

// Removes the links, then this object's own tree, then the shared marker key if it is empty by
// now. view_ is passed along so that the keys are looked for in the view they were made in.
TestRegKey::~TestRegKey()
{
    // A link first, on itself: deleting the tree through it would delete what it leads to.
    for (const std::wstring& rel : links_) RemoveLink(rel);
    HKEY parent;
    std::wstring parentPath = std::wstring(L"Software\\") + kTestMarker;
    if (RegOpenKeyExW(root_, parentPath.c_str(), 0, KEY_ALL_ACCESS | view_, &parent) == ERROR_SUCCESS) {
        // Cuts off the parent path and its backslash, which leaves the unique name relative to the
        // opened parent.
        RegDeleteTreeW(parent, path_.substr(parentPath.size() + 1).c_str());
        RegDeleteKeyExW(parent, path_.substr(parentPath.size() + 1).c_str(), view_, 0);
        RegCloseKey(parent);
    }
    RegDeleteKeyExW(root_, parentPath.c_str(), view_, 0);  // only succeeds when no other test holds keys
}

// Opens the key or makes it together with its missing parents. The caller must close the handle.
static HKEY CreateAt(HKEY root, const std::wstring& path, REGSAM view)
{
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create test key");
    return k;
}

void TestRegKey::CreateKey(const std::wstring& rel) const
{
    RegCloseKey(CreateAt(root_, rel.empty() ? path_ : Sub(rel), view_));
}

// Writes a value of any type, making the key first if needed; an empty rel means the test key
// itself. SetString and SetDword both end here.
void TestRegKey::SetBinary(const std::wstring& rel, const std::wstring& name, const void* data, DWORD size,
                           DWORD type) const
{
    HKEY k = CreateAt(root_, rel.empty() ? path_ : Sub(rel), view_);
    RegSetValueExW(k, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(k);
}

void TestRegKey::SetString(const std::wstring& rel, const std::wstring& name, const std::wstring& value,
                           DWORD type) const
{
    // The size is in bytes and counts the terminating zero: "ab" is stored as 6 bytes.
    SetBinary(rel, name, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)), type);
}

void TestRegKey::SetDword(const std::wstring& rel, const std::wstring& name, DWORD value) const
{
    SetBinary(rel, name, &value, sizeof value, REG_DWORD);
}

// The user's SID as text, taken from the process token, or an empty string when it cannot be read.
std::wstring CurrentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    BYTE buf[256];
    DWORD size = 0;
    std::wstring sid;
    wchar_t* text = nullptr;
    if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// Gives the kernel's name for the key, which is the form a registry link needs as its target.
// HKEY_CURRENT_USER has no fixed name there, so the path goes through the user's SID. Other roots,
// or a missing SID, give an empty string.
std::wstring TestRegKey::RegistryName(const std::wstring& rel) const
{
    if (root_ == HKEY_LOCAL_MACHINE) return L"\\Registry\\Machine\\" + Sub(rel);
    if (root_ != HKEY_CURRENT_USER) return {};
    const std::wstring sid = CurrentUserSid();
    return sid.empty() ? std::wstring() : L"\\Registry\\User\\" + sid + L"\\" + Sub(rel);
}

bool TestRegKey::CreateLink(const std::wstring& rel, const std::wstring& targetRel) const
{
    if (root_ != HKEY_CURRENT_USER) return false;
    const std::wstring target = RegistryName(targetRel);
    return !target.empty() && CreateLinkTo(rel, target);
}

// Makes rel a symbolic link to a kernel path. The link is volatile, so it does not outlast the
// loaded hive even if no destructor runs.
bool TestRegKey::CreateLinkTo(const std::wstring& rel, const std::wstring& target) const
{
    if (root_ != HKEY_CURRENT_USER && root_ != HKEY_CLASSES_ROOT) return false;
    HKEY link = nullptr;
    if (RegCreateKeyExW(root_, Sub(rel).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS | KEY_CREATE_LINK | view_, nullptr, &link, nullptr) != ERROR_SUCCESS)
        return false;
    // Noted for the destructor, which must take the link away before it deletes the tree.
    links_.push_back(rel);
    // Unlike an ordinary string value, the link target is stored without its terminating zero, so
    // the size is just the characters.
    LONG rc = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.c_str()),
                             static_cast<DWORD>(target.size() * sizeof(wchar_t)));
    RegCloseKey(link);
    return rc == ERROR_SUCCESS && IsLink(rel);
}

bool TestRegKey::IsLink(const std::wstring& rel) const
{
    HKEY k = nullptr;
    // REG_OPTION_OPEN_LINK opens the link itself; without it the open would go on to the target,
    // and the value would be looked for there.
    if (RegOpenKeyExW(root_, Sub(rel).c_str(), REG_OPTION_OPEN_LINK, KEY_READ | view_, &k) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    LONG rc = RegQueryValueExW(k, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_LINK;
}

void TestRegKey::RemoveLink(const std::wstring& rel) const
{
    using Fn = LONG(NTAPI*)(HANDLE);
    // NtDeleteKey deletes the key behind an open handle. With the link opened as itself, the link
    // goes and its target stays.
    auto del = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    HKEY k = nullptr;
    // The IsLink check keeps an ordinary key that has taken this name from being deleted.
    if (!del || !IsLink(rel) ||
        RegOpenKeyExW(root_, Sub(rel).c_str(), REG_OPTION_OPEN_LINK, DELETE | view_, &k) != ERROR_SUCCESS)
        return;
    del(k);
    RegCloseKey(k);
}

bool TestRegKey::KeyExists(const std::wstring& rel, REGSAM view) const
{
    // Uses the view given by the caller and not view_, so a test can look in the other registry
    // view too. A key that may not be read also counts as absent.
    HKEY k;
    if (RegOpenKeyExW(root_, (rel.empty() ? path_ : Sub(rel)).c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeShortcut(const std::wstring& link, const std::wstring& target)
{
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* sl = nullptr;
    bool ok = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&sl)))) {
        sl->SetPath(target.c_str());
        IPersistFile* pf = nullptr;
        if (SUCCEEDED(sl->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf)))) {
            ok = SUCCEEDED(pf->Save(link.c_str(), TRUE));
            pf->Release();
        }
        sl->Release();
    }
    // Only a successful CoInitializeEx may be balanced. It fails when the thread already runs COM
    // in another mode, and then COM is usable but not this function's to end.
    if (SUCCEEDED(init)) CoUninitialize();
    return ok;
}

// Runs a command to its end and returns its exit code. A program that cannot be started gives -1,
// as does one that overruns timeoutMs, which is terminated.
int RunProcess(const std::wstring& commandLine, DWORD timeoutMs) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // A start refused once is tried again after a pause (a CI run once saw the registry tool refused
    // to start for a moment in a busy prefix); what refused it is printed.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        // A fresh copy for each attempt, because CreateProcessW may write into the command line it
        // is given.
        std::wstring cmd = commandLine;
        started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &si, &pi) != FALSE;
        if (!started) {
            fprintf(stderr, "could not start %ls (error %lu)\n", commandLine.c_str(), GetLastError());
            Sleep(500);
        }
    }
    if (!started) return -1;
    DWORD rc = WaitForSingleObject(pi.hProcess, timeoutMs);
    DWORD code = static_cast<DWORD>(-1);
    if (rc == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return rc == WAIT_OBJECT_0 ? static_cast<int>(code) : -1;
}

std::string ReadBytes(const std::wstring& path) {
    std::string bytes;
    classlib::ReadFileBytes(path, bytes);
    return bytes;
}

// Gives file a second name by a hard link, then asks the file system for the link count, so true
// means that both names are known to belong to one file.
bool PlantSecondName(const std::wstring& name, const std::wstring& file) {
    if (!CreateHardLinkW(name.c_str(), file.c_str(), nullptr)) return false;
    HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool counted = GetFileInformationByHandle(h, &info) && info.nNumberOfLinks >= 2;
    CloseHandle(h);
    return counted;
}

// A folder that cannot be listed gives the same empty result as an empty one.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    // Sorted, because the order of the search depends on the file system and tests compare whole
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Expects the little-endian byte order mark FF FE and returns an empty string without it. A file
// of 6 bytes gives (6 - 2) / 2 = 2 characters.
std::wstring ReadUtf16File(const std::wstring& path) {
    std::string b = ReadBytes(path);
    if (b.size() < 2 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xFE)
        return {};
    return std::wstring(reinterpret_cast<const wchar_t*>(b.data() + 2), (b.size() - 2) / 2);
}

// Denies reading the key to everyone. The list is protected against inherited entries, and its
// deny entry stands before the one that allows full access, so the denial wins. Changing the
// access list is not among the denied rights, which lets the destructor undo this. Failures are
// silent here; Enforced() shows the outcome.
TReadLock::TReadLock(HKEY root, const std::wstring& key) : root_(root), key_(key) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(D;;KR;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1, &sd,
                                                              nullptr))
        return;
    HKEY k = nullptr;
    if (RegOpenKeyExW(root_, key_.c_str(), REG_OPTION_OPEN_LINK, WRITE_DAC, &k) == ERROR_SUCCESS) {
        RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd);
        RegCloseKey(k);
    }
    LocalFree(sd);
}

// Sets a null access list, which grants everyone full access, and does not bring back the earlier
// one. A lock on a TestRegKey's key should end before that object, whose destructor has to read
// the tree to delete it.
TReadLock::~TReadLock() {
    SECURITY_DESCRIPTOR open{};
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    HKEY k = nullptr;
    if (RegOpenKeyExW(root_, key_.c_str(), REG_OPTION_OPEN_LINK, WRITE_DAC, &k) == ERROR_SUCCESS) {
        RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, &open);
        RegCloseKey(k);
    }
}

// Tries a real read of the key. Only a refusal for lack of access counts, so a missing key gives
// false.
bool TReadLock::Enforced() const {
    HKEY k = nullptr;
    LONG rc = RegOpenKeyExW(root_, key_.c_str(), 0, KEY_READ, &k);
    if (k) RegCloseKey(k);
    return rc == ERROR_ACCESS_DENIED;
}

std::wstring SystemFolder() {
    wchar_t buf[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    // A result above MAX_PATH is the size that would have been needed, not a length, and gives an
    // empty string, as a failure does.
    return n > 0 && n <= MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

// Also empty on a 32-bit Windows, which has no such folder.
std::wstring SysWow64Folder() {
    wchar_t buf[MAX_PATH + 1] = {};
    const UINT n = GetSystemWow64DirectoryW(buf, MAX_PATH);
    return n > 0 && n <= MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

}  // namespace testsupport
