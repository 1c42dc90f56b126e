#include "public/UserShell.h"

#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <mutex>
#include <vector>

#include "classlib/SysUtils.h"

namespace UserShell {

namespace {

template <class T>
struct TComPtr {
    T* p = nullptr;
    ~TComPtr() {
        if (p) p->Release();
    }
    T** Out() { return &p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

struct TBstr {
    BSTR b = nullptr;
    explicit TBstr(const std::wstring& s) : b(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
    ~TBstr() { SysFreeString(b); }
};

}  // namespace

bool RunsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;   // unknown: as if elevated
    TOKEN_ELEVATION e{};
    DWORD got = 0;
    const bool ok = GetTokenInformation(token, TokenElevation, &e, sizeof e, &got) != FALSE;
    CloseHandle(token);
    return !ok || e.TokenIsElevated != 0;
}

namespace {

// The shell's automation object of the desktop window's view, which lives in the desktop's shell
// process: IShellWindows -> the desktop's browser -> its active view -> the view's automation object
// -> its Application.
bool DesktopShellExecute(const TOpenRequest& r) {
    // Calls may come from a thread without COM (a page's worker, a dialog of another unit).
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool done = false;
    {
        TComPtr<IShellWindows> windows;
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                       reinterpret_cast<void**>(windows.Out())))) {
            VARIANT desktop, empty;
            VariantInit(&desktop);
            VariantInit(&empty);
            desktop.vt = VT_I4;
            desktop.lVal = CSIDL_DESKTOP;
            long hwnd = 0;
            TComPtr<IDispatch> browserDispatch;
            TComPtr<IServiceProvider> provider;
            TComPtr<IShellBrowser> browser;
            TComPtr<IShellView> view;
            TComPtr<IDispatch> viewDispatch;
            TComPtr<IShellFolderViewDual> folderView;
            TComPtr<IDispatch> appDispatch;
            TComPtr<IShellDispatch2> shell;
            if (windows->FindWindowSW(&desktop, &empty, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, browserDispatch.Out()) == S_OK &&
                browserDispatch &&
                SUCCEEDED(browserDispatch->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(provider.Out()))) &&
                SUCCEEDED(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                                 reinterpret_cast<void**>(browser.Out()))) &&
                SUCCEEDED(browser->QueryActiveShellView(view.Out())) && view &&
                SUCCEEDED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(viewDispatch.Out()))) &&
                SUCCEEDED(viewDispatch->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void**>(folderView.Out()))) &&
                SUCCEEDED(folderView->get_Application(appDispatch.Out())) && appDispatch &&
                SUCCEEDED(appDispatch->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(shell.Out())))) {
                TBstr file(r.Target);
                VARIANT args, dir, verb, show;
                VariantInit(&args);
                VariantInit(&dir);
                VariantInit(&verb);
                VariantInit(&show);
                TBstr a(r.Parameters), d(r.Directory), v(r.Verb);
                args.vt = VT_BSTR;
                args.bstrVal = a.b;
                dir.vt = VT_BSTR;
                dir.bstrVal = d.b;
                verb.vt = VT_BSTR;
                verb.bstrVal = v.b;
                show.vt = VT_I4;
                show.lVal = r.Show;
                done = SUCCEEDED(shell->ShellExecute(file.b, args, dir, verb, show));
            }
        }
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return done;
}

// The user of a token (the bytes of its SID); empty when it cannot be read.
std::vector<BYTE> TokenUserOf(HANDLE token) {
    DWORD need = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &need);
    std::vector<BYTE> buffer(need);
    if (!need || !GetTokenInformation(token, TokenUser, buffer.data(), need, &need)) return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    const DWORD length = GetLengthSid(user->User.Sid);
    const BYTE* sid = static_cast<const BYTE*>(user->User.Sid);
    return std::vector<BYTE>(sid, sid + length);
}

struct THandle {
    HANDLE h = nullptr;
    ~THandle() {
        if (h) CloseHandle(h);
    }
};

// An impersonation token of the desktop shell's process, when that process runs as this process's
// user; null otherwise.
HANDLE ShellImpersonationToken() {
    const HWND shell = GetShellWindow();
    DWORD pid = 0;
    if (!shell || !GetWindowThreadProcessId(shell, &pid) || !pid || pid == GetCurrentProcessId()) return nullptr;
    THandle process, token, own;
    process.h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process.h || !OpenProcessToken(process.h, TOKEN_QUERY | TOKEN_DUPLICATE, &token.h) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own.h))
        return nullptr;
    const std::vector<BYTE> shellUser = TokenUserOf(token.h);
    if (shellUser.empty() || shellUser != TokenUserOf(own.h)) return nullptr;
    HANDLE impersonation = nullptr;
    if (!DuplicateTokenEx(token.h, TOKEN_IMPERSONATE | TOKEN_QUERY, nullptr, SecurityImpersonation, TokenImpersonation,
                          &impersonation))
        return nullptr;
    return impersonation;
}

bool RunWithShellToken(const TWork& work) {
    if (!RunsElevated()) return work();
    THandle token, before;
    token.h = ShellImpersonationToken();
    if (!token.h) return false;
    // A thread that impersonates already gets its token back afterwards.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, &before.h)) before.h = nullptr;
    if (!SetThreadToken(nullptr, token.h)) return false;
    struct TRevert {
        HANDLE before;
        ~TRevert() {
            if (!SetThreadToken(nullptr, before)) RevertToSelf();
        }
    } revert{before.h};
    return work();
}

class TDesktopOpener : public IOpener {
public:
    bool Open(const TOpenRequest& r) override {
        if (!RunsElevated()) {
            // Our own rights are the user's: the shell of this process is the user's shell.
            const auto h = reinterpret_cast<INT_PTR>(
                ShellExecuteW(nullptr, r.Verb.empty() ? nullptr : r.Verb.c_str(), r.Target.c_str(),
                              r.Parameters.empty() ? nullptr : r.Parameters.c_str(),
                              r.Directory.empty() ? nullptr : r.Directory.c_str(), r.Show));
            return h > 32;
        }
        return DesktopShellExecute(r);
    }
};

std::mutex g_lock;
std::shared_ptr<IOpener> g_opener;
TUserRightsRunner g_runner;

}  // namespace

std::shared_ptr<IOpener> Opener() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_opener) g_opener = std::make_shared<TDesktopOpener>();
    return g_opener;
}

void SetOpener(std::shared_ptr<IOpener> opener) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_opener = std::move(opener);
}

bool RunWithUserRights(const TWork& work) {
    TUserRightsRunner runner;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        runner = g_runner;
    }
    return runner ? runner(work) : RunWithShellToken(work);
}

void SetUserRightsRunner(TUserRightsRunner runner) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_runner = std::move(runner);
}

bool Open(const std::wstring& target, const std::wstring& parameters, const std::wstring& directory) {
    if (classlib::Trim(target).empty()) return false;
    TOpenRequest r;
    r.Target = target;
    r.Parameters = parameters;
    r.Directory = directory;
    return Opener()->Open(r);
}

}  // namespace UserShell
