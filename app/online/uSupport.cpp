/*
 * Runs a support window that hosts the web browser control, asks the server for unread answers and
 * uploads files or screen captures. The page asks for program actions by navigating to javascript:
 * addresses, which BeforeNavigate routes; replies go back to it as script calls through RunScript.
 * The poll and the uploads work on other threads, which share a locked TLink with the window and
 * tell of progress by posted messages. CreateSupportCenter fills in the identity before it starts
 * the poll, since the poll's address contains the guid.
 */
#include "app/online/uSupport.h"

#include <mshtml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Vusk/VuskDefaultLook.h"
#include "app/DialogSeam.h"
#include "app/SkinApply.h"
#include "app/online/UCatch.h"
#include "app/online/uUploadFile.h"
#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/HttpClient.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/ProductInfo.h"
#include "public/ShellHelpers.h"
#include "public/WebBrowserWithUI.h"
#include "public/ChangeDoor.h"
#include "public/EnvironmentStrings.h"
#include "public/FileSystemSeam.h"
#include "public/WorkFolder.h"

using classlib::TObject;

namespace uSupport {

// What the poll and upload threads share with the window: they outlive it when it goes first.
struct TFrmVuskSupport::TLink {
    // Guards the three fields below. The upload callbacks hold it from the check of Form to the
    // post, so the destructor cannot clear the handle in between.
    std::mutex Lock;
    HWND Form = nullptr;            // cleared when the window goes
    // Ids of unread answers: the poll replaces the list, and OpenCenter empties it.
    std::vector<int> Waiting;
    // The server's reply to an upload, stored before the end message is posted and taken out by
    // UploadNotify.
    std::string Answer;
};

namespace {

// The client area (the browser fills it) and the frame's colour, the Windows colour value $5FBA4A.
constexpr int kClientWidth = 680, kClientHeight = 420;
constexpr classlib::TColor kFrameColour = 0x5FBA4A;

// Turns each byte into one wide character, which is right for ASCII only; the callers pass
// URL-encoded text.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A small, strict reader of JSON text: enough to walk the poll's answer.
class TJsonReader {
public:
    // Keeps a reference, so the text has to outlive the reader.
    explicit TJsonReader(const std::string& text) : s_(text) {}

    // The ids of the top-level array's objects; false when the text is not one JSON array.
    bool ReadIds(std::vector<int>& ids) {
        // Elements without a whole-number id are checked and passed over:
        // [{"id":7},{"id":"8"},3,{"id":9}] gives 7 and 9. On a false return ids may already hold
        // the ones read before the error.
        Blank();
        if (!Eat('[')) return false;
        Blank();
        if (!Eat(']')) {
            for (;;) {
                Blank();
                if (Peek() == '{') {
                    bool has = false;
                    long long id = 0;
                    if (!Object(&has, &id)) return false;
                    if (has) ids.push_back(static_cast<int>(id));
                } else if (!Value(1)) {
                    return false;
                }
                Blank();
                if (Eat(']')) break;
                if (!Eat(',')) return false;
            }
        }
        Blank();
        // Only blanks may follow the array; anything else makes the whole text invalid.
        return p_ == s_.size();
    }

private:
    // Gives a zero character at the end of the text, so the callers can test for a character
    // without a bounds check.
    char Peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
    bool Eat(char c) {
        if (Peek() != c) return false;
        ++p_;
        return true;
    }
    void Blank() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\r' || s_[p_] == '\n')) ++p_;
    }
    bool Word(const char* w) {
        const size_t n = std::char_traits<char>::length(w);
        // A text that ends inside the word compares as different, so "tru" fails without reading
        // past the end.
        if (s_.compare(p_, n, w) != 0) return false;
        p_ += n;
        return true;
    }
    bool String(std::string* out) {
        if (!Eat('"')) return false;
        while (p_ < s_.size()) {
            const char c = s_[p_++];
            if (c == '"') return true;
            // JSON does not allow raw control characters inside a string.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                if (p_ >= s_.size()) return false;
                const char e = s_[p_++];
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i)
                        if (p_ >= s_.size() || !isxdigit(static_cast<unsigned char>(s_[p_++]))) return false;
                    if (out) out->push_back('?');
                    continue;
                }
                if (!strchr("\"\\/bfnrt", e)) return false;
                if (out) out->push_back(e);
                continue;
            }
            if (out) out->push_back(c);
        }
        return false;
    }
    // A number; Integer tells whether it has neither fraction nor exponent (and fits).
    bool Number(long long* value, bool* integer) {
        const size_t start = p_;
        Eat('-');
        if (!isdigit(static_cast<unsigned char>(Peek()))) return false;
        // A leading zero stands alone: for 012 the number ends after the 0, and the caller then
        // fails because it finds 1 where a comma or bracket belongs.
        if (Peek() == '0') ++p_;
        else
            while (isdigit(static_cast<unsigned char>(Peek()))) ++p_;
        bool whole = true;
        if (Eat('.')) {
            whole = false;
            if (!isdigit(static_cast<unsigned char>(Peek()))) return false;
            while (isdigit(static_cast<unsigned char>(Peek()))) ++p_;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            whole = false;
            ++p_;
            if (Peek() == '+' || Peek() == '-') ++p_;
            if (!isdigit(static_cast<unsigned char>(Peek()))) return false;
            while (isdigit(static_cast<unsigned char>(Peek()))) ++p_;
        }
        const std::string digits = s_.substr(start, p_ - start);
        // The longest 32-bit value, -2147483648, has 11 characters. The length test keeps
        // std::stoll from throwing on huge numbers, and the range test then refuses values such as
        // 99999999999.
        if (whole && digits.size() <= 11) {
            const long long v = std::stoll(digits);
            if (v >= INT32_MIN && v <= INT32_MAX) {
                if (value) *value = v;
                if (integer) *integer = true;
                return true;
            }
        }
        // Still valid JSON, so reading goes on; the value is just not usable as an id.
        if (integer) *integer = false;
        return true;
    }
    // ReadIds passes the id pointers for the array's own objects; nested objects get null, so
    // their ids do not count. If "id" occurs twice, the last whole number wins.
    bool Object(bool* hasId, long long* id, int depth = 1) {
        // The depth limit bounds the recursion between Object and Value, so deeply nested text
        // fails instead of using up the stack.
        if (depth > 64 || !Eat('{')) return false;
        Blank();
        if (Eat('}')) return true;
        for (;;) {
            Blank();
            std::string key;
            if (!String(&key)) return false;
            Blank();
            if (!Eat(':')) return false;
            Blank();
            // An id of another kind, such as a string or null, is read as an ordinary value and
            // leaves hasId false.
            if (hasId && key == "id" && (Peek() == '-' || isdigit(static_cast<unsigned char>(Peek())))) {
                long long v = 0;
                bool integer = false;
                if (!Number(&v, &integer)) return false;
                if (integer) {
                    *hasId = true;
                    *id = v;
                }
            } else if (!Value(depth + 1)) {
                return false;
            }
            Blank();
            if (Eat('}')) return true;
            if (!Eat(',')) return false;
        }
    }
    bool Value(int depth) {
        if (depth > 64) return false;
        Blank();
        switch (Peek()) {
        case '{': return Object(nullptr, nullptr, depth);
        case '[': {
            ++p_;
            Blank();
            if (Eat(']')) return true;
            for (;;) {
                if (!Value(depth + 1)) return false;
                Blank();
                if (Eat(']')) return true;
                if (!Eat(',')) return false;
            }
        }
        case '"': return String(nullptr);
        case 't': return Word("true");
        case 'f': return Word("false");
        case 'n': return Word("null");
        // Number refuses whatever does not begin with a minus sign or a digit, so unknown
        // characters and the end of the text fail here.
        default: return Number(nullptr, nullptr);
        }
    }

    const std::string& s_;
    size_t p_ = 0;
};

bool StartsWith(const std::wstring& s, const std::wstring& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

std::wstring FeedbackAddress() {
    return ProductInfo::GetProductHost(ProductInfo::THost::Web) + L"/quillomarsh_feedback/index.php";
}

std::wstring PageAddress(const std::wstring& app, const std::wstring& to) { return app + L"?to=" + to; }

// Begins with an ampersand, so it has to follow an address that already has its "?to=" part. The
// texts are encoded, which keeps an ampersand inside one of them from starting a new field.
std::wstring IdentitySuffix(const TIdentity& id) {
    return L"&guid=" + Widen(HttpClient::UrlEncode(id.Guid)) + L"&product_id=" + std::to_wstring(id.ProductId) +
           L"&version=" + Widen(HttpClient::UrlEncode(id.Version)) + L"&system_info=" +
           Widen(HttpClient::UrlEncode(id.SystemInfo)) + L"&vip=" + std::to_wstring(id.Vip);
}

std::wstring PollAddress(const std::wstring& app, const std::wstring& guid) {
    return PageAddress(app, L"fetch-unread-message") + L"&guid=" + Widen(HttpClient::UrlEncode(guid));
}

// No waiting answer opens the home page, a single one opens its question, and several open the
// list. For the single id 42 the address ends in "?to=question&id=42".
std::wstring StartPageAddress(const std::wstring& app, const std::vector<int>& waiting) {
    if (waiting.empty()) return PageAddress(app, L"home");
    if (waiting.size() == 1) return PageAddress(app, L"question") + L"&id=" + std::to_wstring(waiting.front());
    return PageAddress(app, L"my-feedback");
}

std::vector<int> ParseWaitingAnswers(const std::string& text) {
    std::vector<int> ids;
    TJsonReader reader(text);
    // All or nothing: from the broken text [{"id":5}, the reader has already stored 5, and it is
    // dropped here.
    if (!reader.ReadIds(ids)) ids.clear();
    return ids;
}

// Adds the identity to the support pages that lack it. An address ending in "?to=question&id=42"
// is redirected to itself plus the suffix; when that one comes through, it contains "guid" and is
// judged as an ordinary address. Without the guid test the redirect would repeat without end.
TRoute RouteNavigation(const std::wstring& url, const std::wstring& app, const TIdentity& id) {
    const bool ownPage = StartsWith(url, PageAddress(app, L"write-question")) ||
                         StartsWith(url, PageAddress(app, L"question")) ||
                         classlib::SameText(url, PageAddress(app, L"my-feedback"));
    if (url.find(L"guid") != std::wstring::npos || !ownPage) {
        // These are requests to the program rather than pages, so they are matched in full before
        // the test for web addresses.
        if (url == L"javascript:screenshot;") return {TRouteAction::Screenshot, {}};
        if (url == L"javascript:add-image;") return {TRouteAction::AddImage, {}};
        if (url == L"javascript:add-file;") return {TRouteAction::AddFile, {}};
        // Only web addresses (and the empty page) are followed.
        if (WebBrowserWithUI::IsAllowedAddress(url)) return {TRouteAction::Go, {}};
        return {TRouteAction::Block, {}};
    }
    return {TRouteAction::Redirect, url + IdentitySuffix(id)};
}

std::wstring EscapeScriptString(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + 8);
    for (const wchar_t c : text) {
        switch (c) {
        case L'\\': out += L"\\\\"; break;
        case L'"': out += L"\\\""; break;
        case L'\'': out += L"\\'"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default:
            // Control characters, the markup characters (a "</script>" in a string ends a script
            // block) and the two characters that end a line in script.
            if (c < 0x20 || c == 0x7F || c == L'<' || c == L'>' || c == L'&' || c == 0x2028 || c == 0x2029) {
                // Room for the backslash, the u, four hex digits and the closing zero; a Windows
                // wide character has no more than four hex digits.
                wchar_t buf[8];
                swprintf(buf, 8, L"\\u%04X", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// The arguments are escaped and quoted, while the name goes in as it stands. With a.zip and zip
// the result reads uploadBegain("a.zip", "zip").
std::wstring ScriptCall(const std::wstring& name, const std::vector<std::wstring>& args) {
    std::wstring code = name + L"(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) code += L", ";
        code += L"\"" + EscapeScriptString(args[i]) + L"\"";
    }
    return code + L")";
}

// Engine 11 gives 11000. Outside 8 to 12 the result is 0, which SetBrowserEmulation takes as
// nothing to write.
DWORD EmulationValue(int engineMajor) {
    return engineMajor >= 8 && engineMajor <= 12 ? static_cast<DWORD>(engineMajor) * 1000 : 0;
}

// Returns the path of the new file, or an empty text when it could not be made or written in full.
// After a success, removing the file is up to the caller.
std::wstring SaveCaptureFile(const std::string& bytes) {
    WorkFolder::TWorkFolder work;
    std::wstring path;
    HANDLE h = work.NewFile(L"vusk", L".png", GENERIC_WRITE, 0, path);
    if (h == INVALID_HANDLE_VALUE) return {};
    DWORD written = 0;
    const bool saved =
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    // The half-written file is deleted through its handle, so this has to come before the handle
    // is closed.
    if (!saved) FileSystemSeam::DeleteObject(h);
    CloseHandle(h);
    return saved ? path : std::wstring();
}

// Tells the browser control which engine version to imitate for this program, taken from the
// installed Internet Explorer.
void SetBrowserEmulation(const std::wstring& exePath) {
    const std::wstring path = EnvironmentStrings::ExpandEnvMacros(L"%programfiles%\\internet explorer\\IEXPLORE.EXE");
    VS_FIXEDFILEINFO info{};
    if (classlib::FileExists(path)) PublicFuns::GetFileFixedInfo(path, info);
    // The major version is the high word: 0x000B0000 gives 11. With no file, info stays zero, the
    // value is 0 and the registry is left alone.
    const DWORD value = EmulationValue(static_cast<int>(HIWORD(info.dwFileVersionMS)));
    if (value == 0) return;
    HKEY key = nullptr;
    // Writing to the machine-wide key usually takes administrator rights; without them the
    // function returns and the control keeps its default mode.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        L"SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The feature key lists programs by bare file name, without the folder.
    const std::wstring name = classlib::ExtractFileName(exePath);
    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

std::wstring ReadSystemInfo() {
    using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    // RtlGetVersion reports the real system version, whereas the ordinary call depends on the
    // program's manifest. If it cannot be found, the zeroed structure yields 0.0.0.
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"))
        if (auto fn = reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))))
            fn(&v);
    return std::to_wstring(v.dwMajorVersion) + L"." + std::to_wstring(v.dwMinorVersion) + L"." +
           std::to_wstring(v.dwBuildNumber);
}

// Takes the host's plain colour first, then the designed frame when there is no picture, and
// otherwise the picture's caption band.
classlib::TColor TFrmVuskSupport::SkinColour() const {
    const TFrameSkin skin = host_.FrameSkin();
    if (skin.Color != classlib::clNone) return skin.Color;
    const classlib::TBitmap32* p = skin.Picture;
    if (!p || p->Empty()) {
        // The main window in its designed look: the designed frame's caption band colour, taken in
        // its middle below the frame's shadow margin.
        const auto& set = kelm::defaultskin::Skin();
        // With a shadow margin of 6 and a caption 30 high, the sample is taken in row 21; a frame
        // without a top split uses row 10.
        const int x = set.FormImage.Width() / 2, y = set.FormSplit.Top > 0 ? set.OutAlphaBox.Top + set.CaptionHeight / 2 : 10;
        if (set.FormImage.Empty() || y >= set.FormImage.Height()) return kFrameColour;
        const std::uint32_t c = set.FormImage.Pixel(x, y);
        // Swaps red and blue, since the pixel holds red above blue and a colour value the reverse:
        // 0xFF4ABA5F becomes 0x5FBA4A.
        return static_cast<classlib::TColor>(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16));
    }
    // A picture skin: the mean colour of its caption band.
    return SkinApply::CaptionBandColour(*p, kFrameColour);
}

// Changes the colours in the frame's resource, then has the whole frame repainted, which is what
// the 1 in WM_NCPAINT means. Without a window handle there is nothing to repaint yet.
void TFrmVuskSupport::TakeSkinColour() {
    const classlib::TColor c = SkinColour();
    wsncrsrc1->FormCaption.SetColorBkgr(c);
    wsncrsrc1->FormBorder.SetColorBkgr(c);
    // The frame's painter draws the band again when the frame is asked to repaint.
    if (HandleAllocated()) SendMessageW(Handle(), WM_NCPAINT, 1, 0);
}

TFrmVuskSupport::TFrmVuskSupport(classlib::TComponent* owner, IPageHost& host)
    : TForm(owner, L"TFrmVuskSupport"), host_(host), link_(std::make_shared<TLink>()) {
    Name = L"FrmVuskSupport";
    BorderStyle = classlib::TBorderStyle::bsNone;
    Position = classlib::TPosition::poOwnerFormCenter;
    if (HWND owner = host.OwnerWindow()) OwnerWindow = owner;
    SetCaption(L"Support Center");
    // The frame adds its caption band once it takes the window over: the client is 680 x 420
    // inside a 1-pixel border.
    SetBounds(0, 0, kClientWidth + 2, kClientHeight + 2);
    wsncrsrc1 = new vusk::TVuskNcResource(this);
    wsncrsrc1->Name = L"wsncrsrc1";
    vusk::ApplyDefaultSkin(*wsncrsrc1, kFrameColour);
    // The caption band and border take the main window's skin, now and whenever it changes.
    TakeSkinColour();
    new SkinApply::TSkinFollower(this, [this] { TakeSkinColour(); });
    wsncrsrc1->BtnClose.Hint = L"Close";
    wsncrsrc1->BeginLoading();
    wsncrsrc1->FinishLoading();
    wsncpntr1 = new vusk::TVuskNcPaintor(this);
    wsncpntr1->Name = L"wsncpntr1";
    wsncpntr1->SetResizeable(false);
    wsncpntr1->SetShowBtns(vusk::NcBtn(vusk::TVuskNcBtnEnum::wnbCaption) | vusk::NcBtn(vusk::TVuskNcBtnEnum::wnbLogo) |
                           vusk::NcBtn(vusk::TVuskNcBtnEnum::wnbClose));
    wsncpntr1->SetResource(wsncrsrc1);
    pnlbrowser = new vusk::TVuskPanel(this);
    pnlbrowser->Name = L"pnlbrowser";
    pnlbrowser->SetParent(this);
    pnlbrowser->SetBounds(0, 0, kClientWidth, kClientHeight);
    pnlbrowser->SetColor(classlib::clWhite);
    wmsg1 = new vusk::TVuskMsgBox(this);
    wmsg1->Name = L"wmsg1";
    vusk::ApplyDefaultSkin(*wmsg1);
    // The message box uses the window's own frame resource, not a second one.
    wmsg1->SetResource(wsncrsrc1);
    // Closing only hides the centre: the page stays as the user left it.
    OnClose = [](TObject*, classlib::TCloseAction& a) { a = classlib::TCloseAction::caHide; };
    // Esc closes the centre as its close button does; the keys of a page the browser shows stay the
    // page's (they reach the browser's own windows, not these).
    const auto escCloses = [this](TObject*, WORD& key, classlib::TShiftState) {
        // Set on both the form and the panel, so Esc works whichever of them has the keyboard.
        if (key != VK_ESCAPE) return;
        key = 0;
        Close();
    };
    OnKeyDown = escCloses;
    pnlbrowser->OnKeyDown = escCloses;
    // Marks that the start page has been chosen; OpenCenter tests it before its own call of Show.
    OnShow = [this](TObject*) { shownOnce_ = true; };
    AppAddress = FeedbackAddress();
    Identity.SystemInfo = ReadSystemInfo();
    // Has to happen before EnsureBrowser makes the control, which reads this setting when it
    // starts.
    SetBrowserEmulation(host.ExePath());
    FinishLoading();
    // The painter has grown the window by its caption band: centred again at the final size.
    if (HWND owner = host.OwnerWindow()) {
        // For an owner reaching from 100 to 1100 and a window 682 wide, the left edge is 100 +
        // (1000 - 682) / 2 = 259.
        RECT o{};
        if (GetWindowRect(owner, &o))
            SetBounds(o.left + (o.right - o.left - Width()) / 2, o.top + (o.bottom - o.top - Height()) / 2, Width(), Height());
    }
}

TFrmVuskSupport::~TFrmVuskSupport() {
    {
        // Once the handle is cleared, upload threads still running find no window and post
        // nothing; their shared pointer keeps the link itself alive.
        std::lock_guard<std::mutex> lock(link_->Lock);
        link_->Form = nullptr;
    }
    // The browser's handlers capture this form, so the control is taken down while the form's
    // members still exist.
    if (browser_) browser_->Destroy();
}

void TFrmVuskSupport::ApplyLanguage() {
    SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmVuskSupport.caption", L"Support Center"));
    wsncrsrc1->BtnClose.Hint = PublicFuns::GetTranslation(L"GUI", L"ButtonClose", L"Close");
}

void TFrmVuskSupport::StartPoll() {
    {
        std::lock_guard<std::mutex> lock(link_->Lock);
        link_->Form = Handle();
    }
    // The thread works on copies of the link, the address and the main window's handle, and does
    // not touch the form, which may be gone before the request ends.
    std::shared_ptr<TLink> link = link_;
    const std::wstring url = PollAddress(AppAddress, Identity.Guid);
    const HWND mainWindow = host_.OwnerWindow();
    std::thread([link, url, mainWindow] {
        HttpClient::THttpOptions o;
        o.ConnectTimeoutMs = 10000;
        o.ReadTimeoutMs = 10000;
        o.UserAgent.clear();
        o.ExtraHeaders = L"Accept-Charset: utf-8\r\n";
        // A larger answer is not wanted; this bounds the memory a reply can take.
        o.MaxAnswerBytes = 256 * 1024;
        const HttpClient::THttpResponse r = HttpClient::Get(url, o);
        std::string text = r.Ok ? r.Body : std::string();
        // The text ends at the first zero byte, so bytes after it cannot make a good list invalid.
        const size_t zero = text.find('\0');
        if (zero != std::string::npos) text.resize(zero);
        // A failed request leaves an empty text, which does not parse and so gives an empty list.
        std::vector<int> ids = ParseWaitingAnswers(text);
        {
            std::lock_guard<std::mutex> lock(link->Lock);
            link->Waiting = std::move(ids);
        }
        // Told in every case: a failed poll leaves nothing waiting.
        if (mainWindow) PostMessageW(mainWindow, msg::WM_KQ_SUPPORT_REDRAW, 0, 0);
    }).detach();
}

// Stays 0 until the poll has stored its result, and returns to 0 once the centre has been opened.
int TFrmVuskSupport::WaitingCount() const {
    std::lock_guard<std::mutex> lock(link_->Lock);
    return static_cast<int>(link_->Waiting.size());
}

bool TFrmVuskSupport::BrowserCreated() const { return browser_ && browser_->Created(); }

// Runs once: the flag is set before the work, so after a failure the notice stays and no second
// attempt is made.
void TFrmVuskSupport::EnsureBrowser() {
    if (browserTried_) return;
    browserTried_ = true;
    // The browser control shows nothing without the HTML engine behind it (a system may ship the one
    // without the other): then the centre says so instead of opening an empty control.
    if (!HtmlEngineAvailable()) {
        ShowNoBrowserNotice();
        return;
    }
    auto b = std::make_unique<WebBrowserWithUI::TWebBrowserWithUI>();
    b->UISettings.EnableScrollBars = true;
    b->UISettings.EnableFlatScrollBars = false;
    b->UISettings.EnableContextMenu = false;
    b->UISettings.Enable3DBorder = false;
    b->OnBeforeNavigate = [this](const std::wstring& url, bool& cancel) { BeforeNavigate(url, cancel); };
    // A refused address still goes through the routing, so that a request such as
    // javascript:screenshot; is carried out. There is no cancel flag to give back here, and the
    // local one is dropped.
    b->OnRefusedNavigate = [this](const std::wstring& url) {
        bool cancel = true;
        BeforeNavigate(url, cancel);
    };
    b->OnNavigateComplete = [this](const std::wstring&) { NavigateComplete(); };
    const RECT r{0, 0, pnlbrowser->Width(), pnlbrowser->Height()};
    // The control is kept only after it was created; otherwise browser_ stays null and
    // BrowserCreated answers false.
    if (b->Create(pnlbrowser->Handle(), r)) {
        browser_ = std::move(b);
        return;
    }
    ShowNoBrowserNotice();
}

// Tests by making a document object and letting it go again. COM has to be initialised on this
// thread, or the call fails and the engine counts as missing.
bool TFrmVuskSupport::HtmlEngineAvailable() {
    // The HTML document class, {25336920-03F9-11CF-8FD0-00AA00686F13}.
    static const CLSID kHtmlDocument = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};
    IUnknown* document = nullptr;
    if (FAILED(CoCreateInstance(kHtmlDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&document))) ||
        !document)
        return false;
    document->Release();
    return true;
}

// Without a browser engine the centre has no pages: the area says so, why, and where the user
// reaches support instead.
void TFrmVuskSupport::ShowNoBrowserNotice() {
    if (lblnobrowser) return;
    std::wstring mail = PublicFuns::GetProductUrl(ProductInfo::ukSupport, ProductInfo::DefaultProductUrl(ProductInfo::ukSupport));
    // The product address may be a mail link; the 7 characters of "mailto:" are cut off so that
    // the notice shows the bare address.
    if (mail.rfind(L"mailto:", 0) == 0) mail = mail.substr(7);
    lblnobrowser = new vusk::TVuskLabel(this);
    lblnobrowser->Name = L"lblnobrowser";
    lblnobrowser->SetParent(pnlbrowser);
    lblnobrowser->SetAutoSize(false);
    lblnobrowser->SetTransparent(true);
    lblnobrowser->SetWordWrap(true);
    lblnobrowser->SetShowAccelChar(false);
    lblnobrowser->Font().SetName(L"Tahoma");
    lblnobrowser->Font().SetSize(10);
    lblnobrowser->Font().SetColor(0x383838);
    lblnobrowser->SetBounds(40, 40, pnlbrowser->Width() - 80, pnlbrowser->Height() - 80);
    lblnobrowser->SetCaption(NoBrowserText(mail));
}

std::wstring TFrmVuskSupport::NoBrowserText(const std::wstring& supportAddress) {
    return L"The support pages cannot be shown here: this system has no web browser engine that the support "
           L"centre can use, so your questions and our answers cannot be opened in this window.\r\n\r\n"
           L"You can still reach us: send your question to " + supportAddress + L".";
}

void TFrmVuskSupport::Navigate(const std::wstring& url) {
    // Remembered even when there is no browser to go there.
    current_ = url;
    if (BrowserCreated()) browser_->Navigate(url);
}

// The first opening picks the start page from the waiting answers. Later ones just bring the
// window back with the page the user left.
void TFrmVuskSupport::OpenCenter() {
    if (!shownOnce_) {
        std::vector<int> waiting;
        {
            std::lock_guard<std::mutex> lock(link_->Lock);
            // Copied so that the lock is free again before the window is shown and the browser
            // created; both can take long, and the poll thread needs the same lock.
            waiting = link_->Waiting;
        }
        Show();
        EnsureBrowser();
        Navigate(StartPageAddress(AppAddress, waiting));
    }
    {
        std::lock_guard<std::mutex> lock(link_->Lock);
        // Opening the centre counts as having seen the answers, so WaitingCount drops to 0.
        link_->Waiting.clear();
    }
    // Needed for a window that was hidden by closing, as the branch above is then skipped.
    Show();
    SetForegroundWindow(Handle());
    BringWindowToTop(Handle());
}

// Carries out what RouteNavigation decides. Requests to the program are cancelled as navigations,
// so the current page stays loaded to receive the script calls. A redirect cancels too and starts
// again with the full address, which passes through here once more.
void TFrmVuskSupport::BeforeNavigate(const std::wstring& url, bool& cancel) {
    const TRoute route = RouteNavigation(url, AppAddress, Identity);
    switch (route.Action) {
    case TRouteAction::Go: cancel = false; return;
    case TRouteAction::Block: cancel = true; return;
    case TRouteAction::Screenshot: cancel = true; TakeScreenshot(); return;
    case TRouteAction::AddImage: cancel = true; AddImage(); return;
    case TRouteAction::AddFile: cancel = true; AddFile(); return;
    case TRouteAction::Redirect: cancel = true; Navigate(route.Url); return;
    }
}

// The page that asked for the upload is gone. An empty path makes UploadNotify ignore late
// messages and lets the new page start an upload of its own.
void TFrmVuskSupport::NavigateComplete() { uploadPath_.clear(); }

// False when the dialog was cancelled or gave no path, so the callers upload nothing.
bool TFrmVuskSupport::PickFile(const std::wstring& filter, std::wstring& path) {
    path.clear();
    return DialogSeam::OpenFileDialog(HandleAllocated() ? Handle() : nullptr, filter, path) && !path.empty();
}

void TFrmVuskSupport::AddImage() {
    std::wstring path;
    if (PickFile(L"Images (*.png;*.jpg;*.jpeg;*.gif)|*.png;*.jpg;*.jpeg;*.gif|", path)) UploadFile(path);
}

void TFrmVuskSupport::AddFile() {
    std::wstring path;
    if (PickFile(L"Archives (*.zip;*.rar;*.7z)|*.zip;*.rar;*.7z|", path)) UploadFile(path);
}

void TFrmVuskSupport::TakeScreenshot() {
    const bool wasVisible = Visible();
    Hide();
    // A moment for the desktop to repaint without the centre.
    const DWORD until = GetTickCount() + 100;
    // Handles this thread's messages while it waits, because a plain sleep would hold up its own
    // windows' repainting. The pauses of 10 ms keep the loop from using a full processor core.
    while (GetTickCount() < until) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
    classlib::TPngImage shot;
    bool ok = false;
    // A capture function set from outside takes the place of the capture form.
    if (RunCapture) {
        ok = RunCapture(shot);
    } else {
        // Made once: the centre lives as long as the program.
        if (!capture_) capture_ = new UCatch::TFrmCatch(this);
        ok = capture_->Execute();
        if (ok) shot = capture_->Result;
    }
    if (ok && !shot.Empty()) {
        // A cancelled or empty capture does not get here, so no file is made for it.
        const std::wstring path = SaveCaptureFile(shot.SaveToBytes());
        // With the second argument true, UploadFile takes over the temporary file and sees to its
        // removal, also when it refuses the upload.
        if (!path.empty())
            UploadFile(path, true);
        else
            Warn(PublicFuns::GetTranslation(L"Translation", L"Confirm", L"Confirm"),
                 PublicFuns::GetTranslation(L"Message", L"SupportCaptureNotSaved",
                                            L"The screen capture could not be saved, so it was not sent.") +
                     L" " + WorkFolder::RefusedText());
    }
    // Reached after a cancelled or failed capture too, so the centre does not stay hidden.
    if (wasVisible || shownOnce_) Show();
}

void TFrmVuskSupport::Warn(const std::wstring& caption, const std::wstring& text) {
    DialogSeam::TDialogRequest req;
    req.Kind = DialogSeam::TDialogKind::MessageBox;
    req.Type = 0;
    req.Buttons = 4;
    req.Caption = caption;
    req.Text = text;
    DialogSeam::TDialogAnswer ans;
    // When the seam answers the request, no box appears.
    if (DialogSeam::Intercept(req, ans)) return;
    wmsg1->MessageDlg(caption, text, vusk::TMsgDlgType::mtWarning, vusk::MsgBtn(vusk::TMsgDlgBtn::mbOK), this);
}

// True means that the upload was started, not that it succeeded; the outcome comes later through
// UploadNotify.
bool TFrmVuskSupport::UploadFile(const std::wstring& path, bool removeAfter) {
    // A refused capture file is deleted here, as no upload thread will exist to do it.
    auto refuse = [&] {
        if (removeAfter) ChangeDoor::DeleteAsWritten(path);
        return false;
    };
    // One upload at a time: a path that is still set means the previous one has not been reported
    // to the page.
    if (!uploadPath_.empty()) return refuse();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        // Joins the two 32-bit halves, so a file of 4 GB, with high 1 and low 0, is not taken for
        // an empty one.
        const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (size > kMaxUploadBytes) {
            Warn(PublicFuns::GetTranslation(L"Translation", L"Confirm", L"Confirm"),
                 PublicFuns::GetTranslation(L"Message", L"SupportFileTooLarge", L"The file can't be larger than 5M"));
            return refuse();
        }
    }
    // Set before the thread starts, since UploadNotify drops messages while the path is empty.
    uploadPath_ = path;
    {
        std::lock_guard<std::mutex> lock(link_->Lock);
        link_->Form = Handle();
    }
    std::shared_ptr<TLink> link = link_;
    auto* t = new uUploadFile::TUploadThread();
    t->AddFile(L"file", path);
    if (removeAfter) t->RemoveAfterwards.push_back(path);
    // The callbacks hold the link and not the form, so they can run after the form is gone.
    t->OnBegin = [link](uUploadFile::TUploadThread&) {
        std::lock_guard<std::mutex> lock(link->Lock);
        if (link->Form) PostMessageW(link->Form, WM_UPLOAD_NOTIFY, 0, 0);
    };
    t->OnEnd = [link](uUploadFile::TUploadThread& th) {
        std::string answer = th.GetResponseText();
        // UploadNotify ignores an empty answer. The failure text makes sure that the page hears of
        // the end and the path is cleared.
        if (answer.empty()) answer = classlib::WideToUtf8(kUploadFailure);
        std::lock_guard<std::mutex> lock(link->Lock);
        // Stored before the message goes out, so the window finds the answer when it handles the
        // message.
        link->Answer = answer;
        if (link->Form) PostMessageW(link->Form, WM_UPLOAD_NOTIFY, 1, 0);
    };
    t->Start(PageAddress(AppAddress, L"upload-file"));
    return true;
}

// Stage 0 tells the page that the upload began, stage 1 that it ended. The page may have changed
// meanwhile; then the path is empty and there is nobody to tell.
void TFrmVuskSupport::UploadNotify(WPARAM stage) {
    if (uploadPath_.empty()) return;
    const std::wstring name = classlib::ExtractFileName(uploadPath_);
    if (stage == 0) {
        // For shot.png the page gets the name and "png"; a name without a dot gives an empty
        // extension.
        const size_t dot = name.find_last_of(L'.');
        RunScript(ScriptCall(L"uploadBegain", {name, dot == std::wstring::npos ? L"" : name.substr(dot + 1)}));
        return;
    }
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(link_->Lock);
        // Takes the answer and leaves an empty one behind, so the same reply is not reported
        // twice.
        answer.swap(link_->Answer);
    }
    if (answer.empty()) return;
    // Encoded to plain ASCII, so the reply can hold any characters; the page has to decode it.
    const std::wstring encoded = Widen(HttpClient::UrlEncode(classlib::Utf8ToWide(answer)));
    RunScript(ScriptCall(L"uploadCallback", {name, encoded}));
    // Cleared last, because the name above comes from it; from here on another upload is accepted.
    uploadPath_.clear();
}

// Runs code in the page shown, or hands it to OnRunScript when that is set. Without a browser or a
// loaded document the call does nothing.
void TFrmVuskSupport::RunScript(const std::wstring& code) {
    if (OnRunScript) {
        OnRunScript(code);
        return;
    }
    if (!BrowserCreated()) return;
    IDispatch* docDisp = nullptr;
    if (FAILED(browser_->Browser()->get_Document(&docDisp)) || !docDisp) return;
    IHTMLDocument2* doc = nullptr;
    // Each interface is used only after its query succeeded and is released at the end of its own
    // block, so an early failure leaves no reference behind.
    if (SUCCEEDED(docDisp->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc))) && doc) {
        IHTMLWindow2* window = nullptr;
        if (SUCCEEDED(doc->get_parentWindow(&window)) && window) {
            BSTR c = SysAllocString(code.c_str());
            BSTR lang = SysAllocString(L"javascript");
            VARIANT result;
            VariantInit(&result);
            // The outcome is not looked at: a page without the called function changes nothing
            // here.
            window->execScript(c, lang, &result);
            VariantClear(&result);
            SysFreeString(c);
            SysFreeString(lang);
            window->Release();
        }
        doc->Release();
    }
    docDisp->Release();
}

void TFrmVuskSupport::WndProc(classlib::TMessage& m) {
    // Posted by the upload threads but handled on the window's own thread, where the browser and
    // the form may be used.
    if (m.Msg == WM_UPLOAD_NOTIFY) {
        UploadNotify(m.WParam);
        m.Result = 0;
        return;
    }
    TForm::WndProc(m);
}

TFrmVuskSupport* CreateSupportCenter(classlib::TComponent* owner, IPageHost& host, const std::wstring& guid,
                                     int productId, int vip, const std::wstring& version) {
    auto* form = new TFrmVuskSupport(owner, host);
    form->Identity.Guid = guid;
    form->Identity.ProductId = productId;
    form->Identity.Vip = vip;
    form->Identity.Version = version;
    form->ApplyLanguage();
    // Comes after the identity is set, because the poll builds its address from the guid at once.
    form->StartPoll();
    return form;
}

}  // namespace uSupport
