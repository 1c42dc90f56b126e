// The protocol with the other programs as far as it stands apart from the window: the command line
// and its start mode, the command line a later start hands over (WM_COPYDATA), and whether
// messages may come from a lower integrity level.
#include "app/FrmKQMainProtocol.h"

#include <shellapi.h>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/Messages.h"

using namespace classlib;

std::vector<std::wstring> SplitCommandArgs(const std::wstring& commandLine, bool hasProgram) {
    std::vector<std::wstring> out;
    if (Trim(commandLine).empty()) return out;
    // A leading program name keeps the first real argument from being read as one.
    const std::wstring line = hasProgram ? commandLine : L"x " + commandLine;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    if (!argv) return out;
    for (int i = 1; i < argc; ++i) out.push_back(argv[i]);
    LocalFree(argv);
    return out;
}

int StartModeFromArgs(const std::vector<std::wstring>& args) {
    if (args.empty()) return 2;
    const std::wstring a = LowerCase(args[0]);
    if (a == L"-s") return 0;
    if (a == L"-c") return 1;
    return 2;
}

namespace MessageTrust {
namespace {
std::function<bool()>& Answer() {
    static std::function<bool()> answer;
    return answer;
}
}  // namespace

unsigned long OwnIntegrityLevel() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    unsigned long level = 0;
    DWORD len = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &len);
    std::vector<unsigned char> buf(len ? len : 64);
    if (GetTokenInformation(token, TokenIntegrityLevel, buf.data(), static_cast<DWORD>(buf.size()), &len)) {
        const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buf.data());
        const UCHAR count = *GetSidSubAuthorityCount(label->Label.Sid);
        if (count > 0) level = *GetSidSubAuthority(label->Label.Sid, count - 1u);
    }
    CloseHandle(token);
    return level;
}

bool LowerSendersAdmitted() {
    if (Answer()) return Answer()();
    // A level that cannot be read is taken as the highest: nothing handed over is trusted then.
    const unsigned long level = OwnIntegrityLevel();
    return level == 0 || level > SECURITY_MANDATORY_MEDIUM_RID;
}

void SetLowerSendersAdmitted(std::function<bool()> answer) { Answer() = std::move(answer); }
}  // namespace MessageTrust

void AllowDropMessages() {
    if (classlib::OsFacts().RealVersion().Major < 6) return;
    // Below the high level the filter stays shut: drops and hand-overs then come only from
    // processes of this level or above.
    if (!MessageTrust::LowerSendersAdmitted()) return;
    HMODULE user = LoadLibraryW(L"user32.dll");
    if (!user) return;
    using TFilter = BOOL(WINAPI*)(UINT, DWORD);
    if (auto f = reinterpret_cast<TFilter>(reinterpret_cast<void*>(GetProcAddress(user, "ChangeWindowMessageFilter")))) {
        f(WM_DROPFILES, 1);
        f(WM_COPYDATA, 1);
        f(73, 1);
    }
    FreeLibrary(user);
}

bool ReadHandedOverLine(const COPYDATASTRUCT* cds, std::wstring& line) {
    if (!cds || cds->dwData != msg::kCopyDataCommandLine || cds->cbData % sizeof(wchar_t) != 0 ||
        cds->cbData > 65536 * sizeof(wchar_t))
        return false;
    line.assign(static_cast<const wchar_t*>(cds->lpData), cds->cbData / sizeof(wchar_t));
    return true;
}
