/*
 * Posts requests to the rating service and fetches product logos, each on a worker thread that
 * frees itself. A caller constructs a thread and calls StartFor with a lifetime token and a
 * callback; Execute stores the outcome in the thread's fields, and the callback reads them if the
 * token is still alive. FailureReason turns those same fields into a sentence for the user. For
 * logos, UrlFileName derives a plain file name from an address and DownloadPng stores the checked
 * picture.
 */
#include "app/dialogs/uSoftRateNet.h"

#include "app/online/uCheckUpdate.h"

#include <cwchar>

#include "classlib/PngImage.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/ProductInfo.h"
#include "public/ChangeDoor.h"

namespace uSoftRateNet {

std::wstring ServiceUrl(const std::wstring& action) {
    return ProductInfo::GetProductHost(ProductInfo::THost::Stats) + L"/software_statistics/index.php?p=" + action;
}

// The one timeout bounds connecting and reading separately, so a request can take longer than
// readTimeoutMs in total. Answers are capped at 1 MiB.
HttpClient::THttpOptions RequestOptions(DWORD readTimeoutMs, bool noCache) {
    HttpClient::THttpOptions o;
    o.ConnectTimeoutMs = readTimeoutMs;
    o.ReadTimeoutMs = readTimeoutMs;
    o.UserAgent = kUserAgent;
    o.MaxAnswerBytes = 1u << 20;
    if (noCache) o.ExtraHeaders = L"Cache-Control: no-cache\r\n";
    return o;
}

TServiceThread::TServiceThread(std::wstring url, std::vector<HttpClient::TFormField> fields, DWORD readTimeoutMs,
                               bool noCache)
    : Url(std::move(url)), Fields(std::move(fields)), ReadTimeoutMs(readTimeoutMs), NoCache(noCache) {}

TServiceThread::~TServiceThread() { Stop(); }

// The handler and FreeOnTerminate are set before Start because the thread may finish at once. The
// weak token does not keep its owner alive; once it has expired, done is skipped. The thread
// object frees itself, so done must copy what it needs and keep no pointer to it.
void TServiceThread::StartFor(std::weak_ptr<void> alive, std::function<void(TServiceThread&)> done) {
    FreeOnTerminate = true;
    OnTerminate = [alive = std::move(alive), done = std::move(done)](classlib::TThread& t) {
        if (!alive.expired() && done) done(static_cast<TServiceThread&>(t));
    };
    Start();
}

// TypeId is kept beside the posted field so that the finished thread still tells which kind of
// program its answer belongs to.
TADThread::TADThread(int typeId, const std::wstring& adVersion)
    : TServiceThread(ServiceUrl(L"post_ad"), {{L"type_id", std::to_wstring(typeId)}, {L"ad_ver", adVersion}},
                     kReadTimeoutMs, false),
      TypeId(typeId) {}

void TServiceThread::Execute() {
    try {
        const HttpClient::THttpOptions o = RequestOptions(ReadTimeoutMs, NoCache);
        // A non-empty Parts selects a multipart post, and Fields is then not sent.
        const HttpClient::THttpResponse r =
            Parts.empty() ? HttpClient::PostForm(Url, Fields, o, kContentType) : HttpClient::PostMultipart(Url, Parts, o);
        Failed = !r.Ok;
        Error = r.Error;
        SystemError = r.SystemError;
        StatusCode = r.StatusCode;
        // Answer is filled only on success; after a failure the error fields carry the result.
        if (r.Ok) Answer = classlib::Utf8ToWide(r.Body);
    } catch (...) {
        Failed = true;
    }
}

namespace {
// The system's text for an error code (WinINet's own codes from its library), one line.
std::wstring SystemErrorText(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE inet = nullptr;
    // GetModuleHandleW finds the library only if it is already loaded; otherwise inet stays null
    // and the system's own table is searched.
    if (code >= 12000 && code < 13000 && (inet = GetModuleHandleW(L"wininet.dll"))) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    else flags |= FORMAT_MESSAGE_FROM_SYSTEM;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in buf, hence the cast
    // and the LocalFree below.
    DWORD n = FormatMessageW(flags, inet, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    // The code is always part of the result: "Some text (5)" when a text was found, "error 5" when
    // not.
    return text.empty() ? L"error " + std::to_wstring(code) : text + L" (" + std::to_wstring(code) + L")";
}
}  // namespace

// None and Status return at once, without a system text; the other cases leave the switch and get
// the system's explanation appended when SystemError is set.
std::wstring FailureReason(const TServiceThread& t) {
    using HttpClient::THttpError;
    auto tr = [](const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"SoftRate", key, def); };
    std::wstring why;
    switch (t.Error) {
    case THttpError::None:
        // Without a transport error, Failed separates a request that broke off from an answer that
        // arrived but made no sense to the caller.
        return t.Failed ? tr(L"NetNoAnswer", L"The request could not be sent.")
                        : tr(L"NetBadAnswer", L"The service's answer could not be read.");
    case THttpError::Connect: why = tr(L"NetNoConnection", L"No connection to the service could be made."); break;
    case THttpError::Timeout: why = tr(L"NetTimeout", L"The service did not answer in time."); break;
    case THttpError::Status:
        // Status 0: no answer came at all (the wait for it ran out).
        if (t.StatusCode == 0) return tr(L"NetTimeout", L"The service did not answer in time.");
        return tr(L"NetStatus", L"The service answered with status") + L" " + std::to_wstring(t.StatusCode) + L".";
    case THttpError::BadAddress: why = tr(L"NetBadAddress", L"The service's address is not valid."); break;
    default: why = tr(L"NetFailed", L"The answer could not be received."); break;
    }
    if (t.SystemError) why += L" " + SystemErrorText(t.SystemError);
    return why;
}

TDownLoadImgThread::TDownLoadImgThread(std::wstring url, std::wstring fileName, int product)
    : Url(std::move(url)), FileName(std::move(fileName)), Product(product) {}

TDownLoadImgThread::~TDownLoadImgThread() { Stop(); }

void TDownLoadImgThread::StartFor(std::weak_ptr<void> alive, std::function<void(TDownLoadImgThread&)> done) {
    FreeOnTerminate = true;
    OnTerminate = [alive = std::move(alive), done = std::move(done)](classlib::TThread& t) {
        if (!alive.expired() && done) done(static_cast<TDownLoadImgThread&>(t));
    };
    Start();
}

void TDownLoadImgThread::Execute() {
    try {
        Ok = DownloadPng(Url, FileName);
    } catch (...) {
        Ok = false;
    }
}

// True only when the finished picture stands under fileName. The body must decode as a PNG of at
// most 512 by 512 pixels, and what is saved is the decoded picture, not the received bytes.
bool DownloadPng(const std::wstring& url, const std::wstring& fileName) {
    if (!HttpClient::IsWebAddress(url) || fileName.empty()) return false;
    HttpClient::THttpOptions o;
    o.UserAgent = L"";
    o.ExtraHeaders = L"Accept-Charset: utf-8\r\n";
    o.ConnectTimeoutMs = kReadTimeoutMs;
    o.ReadTimeoutMs = kUploadTimeoutMs;
    o.MaxAnswerBytes = 2u << 20;   // a logo is small; a larger answer is not one
    const HttpClient::THttpResponse r = HttpClient::Get(url, o);
    if (!r.Ok || r.Body.empty()) return false;
    classlib::TPngImage png;
    if (!png.LoadFromBytes(r.Body) || png.Width() > 512 || png.Height() > 512) return false;
    // Written beside the target and moved over it, so that a half-written logo is never listed.
    const std::wstring part = fileName + L".part";
    if (!png.SaveToFile(part)) {
        ChangeDoor::DeleteAsWritten(part);
        return false;
    }
    if (!ChangeDoor::MoveAsWritten(part, fileName, true)) {
        ChangeDoor::DeleteAsWritten(part);
        return false;
    }
    return true;
}

// Cuts the query and fragment first, since they may contain slashes: "/img/logo.png?v=a/b" becomes
// "/img/logo.png", then "logo.png". An empty result means no usable name, as for an address ending
// in a slash.
std::wstring UrlFileName(const std::wstring& url) {
    std::wstring s = url;
    const size_t cut = s.find_first_of(L"?#");
    if (cut != std::wstring::npos) s.resize(cut);
    // Backslashes count as separators too, so the name cannot carry a folder part.
    const size_t slash = s.find_last_of(L"/\\");
    std::wstring name = slash == std::wstring::npos ? s : s.substr(slash + 1);
    if (name.empty() || name == L"." || name == L".." || name.size() > 120) return {};
    for (wchar_t c : name)
        if (c < 32 || std::wcschr(L"<>\"|?*:%", c)) return {};
    // The system drops trailing points and blanks and would name another file.
    if (name.back() == L'.' || name.back() == L' ') return {};
    // Names the system keeps for devices are no file names.
    if (uCheckUpdate::IsDeviceName(name)) return {};
    return name;
}

}  // namespace uSoftRateNet
