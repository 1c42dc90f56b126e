// The requests of the software rating service: every one posts to a path of the statistics host
// on a worker thread that frees itself; its end handler runs on the main thread, and only while
// the window that asked still stands (a late answer to a closed window is dropped).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Thread.h"
#include "public/HttpClient.h"

namespace uSoftRateNet {

// The content type and user agent the rating service expects (the type with its trailing blank).
inline constexpr const wchar_t* kContentType = L"application/x-www-form-urlencoded ";
inline constexpr const wchar_t* kUserAgent = L"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; Maxthon)";
inline constexpr DWORD kReadTimeoutMs = 5000;
inline constexpr DWORD kUploadTimeoutMs = 10000;

// The statistics host followed by "/software_statistics/index.php?p=" and the action.
std::wstring ServiceUrl(const std::wstring& action);
// The request settings: the read limit given (also the connect limit), the user agent, small
// answers, "Cache-Control: no-cache" when asked for.
HttpClient::THttpOptions RequestOptions(DWORD readTimeoutMs, bool noCache);

// One request: a form post, or a multipart post when Parts is not empty. Failed is set when no
// whole 2xx answer came; Answer holds the answer's UTF-8 text as wide text.
class TServiceThread : public classlib::TThread {
public:
    TServiceThread(std::wstring url, std::vector<HttpClient::TFormField> fields, DWORD readTimeoutMs, bool noCache);
    ~TServiceThread() override;
    std::wstring Url;
    std::vector<HttpClient::TFormField> Fields;
    std::vector<HttpClient::TMultipartPart> Parts;
    DWORD ReadTimeoutMs;
    bool NoCache;
    bool Failed = false;
    std::wstring Answer;
    // Why the request failed (None when it did not, or when it threw).
    HttpClient::THttpError Error = HttpClient::THttpError::None;
    DWORD SystemError = 0;
    DWORD StatusCode = 0;

    // Starts the thread (it frees itself). Done runs on the main thread once it ended, unless Alive
    // has expired by then.
    void StartFor(std::weak_ptr<void> alive, std::function<void(TServiceThread&)> done);

protected:
    void Execute() override;
};

// The reason a request failed, in words for an error box: the kind of failure and the system's
// own text for its error code; for a request that got an answer, that the answer could not be read.
std::wstring FailureReason(const TServiceThread& thread);

// Asks the rating service for the related software of a program type ("post_ad"), giving the cached
// version of that type's answer ("0" when none).
class TADThread : public TServiceThread {
public:
    TADThread(int typeId, const std::wstring& adVersion);
    int TypeId;
};

// A picture download: the address is fetched (http and https only) and, when a PNG came, saved as
// FileName. Ok tells whether the file was written.
class TDownLoadImgThread : public classlib::TThread {
public:
    TDownLoadImgThread(std::wstring url, std::wstring fileName, int product);
    ~TDownLoadImgThread() override;
    std::wstring Url, FileName;
    int Product;
    bool Ok = false;
    void StartFor(std::weak_ptr<void> alive, std::function<void(TDownLoadImgThread&)> done);

protected:
    void Execute() override;
};

// Fetches Url and saves the PNG it answers as FileName; false when nothing, or no PNG, came.
bool DownloadPng(const std::wstring& url, const std::wstring& fileName);

// The last part of a picture's address (after the last "/", without query or fragment) when it is a
// plain file name that stays inside its folder; empty otherwise.
std::wstring UrlFileName(const std::wstring& url);

}  // namespace uSoftRateNet
