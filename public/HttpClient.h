// The one HTTP client of the suite (update checks, skin and theme downloads, promotion, ratings,
// support upload, statistics), on WinINet: GET into memory or a file with progress and cancel,
// form POST, multipart POST with files streamed from disk, connect and read time-outs, the status
// code, and a cap on the size of an answer.
//
// Only "http:" and "https:" addresses are opened. Nothing here throws; every call answers a
// THttpResponse whose Ok is true only for a complete 2xx answer within the cap.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace HttpClient {

enum class THttpError {
    None,
    BadAddress,   // not an http(s) address, or it does not parse
    Connect,      // no connection, or the request could not be sent
    Timeout,      // connect, send or read took longer than allowed
    Status,       // the server answered with a status outside 200..299
    TooLarge,     // the answer is larger than MaxAnswerBytes
    Cancelled,    // the caller cancelled (flag or progress callback)
    Io,           // reading the answer failed
    File,         // a file to send or to write could not be opened or written
};

struct THttpOptions {
    DWORD ConnectTimeoutMs = 15000;
    DWORD ReadTimeoutMs = 30000;         // also the limit for sending
    uint64_t MaxAnswerBytes = 64ull << 20;
    std::wstring UserAgent = L"Corvane Helmstrand";
    std::wstring Referer;                // sent as the Referer header when not empty
    std::wstring ExtraHeaders;           // "Name: value\r\n" lines
    // Called after each block of the answer with the bytes so far and the announced size (0 when
    // unknown); returning false cancels.
    std::function<bool(uint64_t done, uint64_t total)> OnProgress;
    // Set from any thread to cancel between blocks.
    const std::atomic<bool>* Cancel = nullptr;
};

struct THttpResponse {
    bool Ok = false;
    DWORD StatusCode = 0;                // 0 when no answer came
    THttpError Error = THttpError::None;
    DWORD SystemError = 0;               // the WinINet or Windows error behind Error
    std::string Body;                    // empty for downloads into a file and for failed answers
    uint64_t BytesReceived = 0;
};

// One field of a form: name and value as text (sent in UTF-8).
using TFormField = std::pair<std::wstring, std::wstring>;

struct TMultipartPart {
    std::wstring Name;
    std::string Value;                   // the part's bytes when FilePath is empty
    std::wstring FilePath;               // a file streamed as the part's content
    std::wstring FileName;               // the file name the server sees (a plain name); with an
                                         // empty FilePath, Value is sent as that file's content
    std::wstring ContentType;            // "application/octet-stream" for files when empty
};

bool IsWebAddress(const std::wstring& url);
// UTF-8 percent-encoding of a form name or value (unreserved characters kept, blank as "+").
std::string UrlEncode(const std::wstring& text);
// "name=value&name=value" in the given order, always encoded.
std::string EncodeForm(const std::vector<TFormField>& fields);

THttpResponse Get(const std::wstring& url, const THttpOptions& options = {});
// Downloads into fileName (replaced); a failed or cancelled download leaves no file behind.
THttpResponse GetToFile(const std::wstring& url, const std::wstring& fileName, const THttpOptions& options = {});
THttpResponse PostForm(const std::wstring& url, const std::vector<TFormField>& fields, const THttpOptions& options = {},
                       const std::wstring& contentType = L"application/x-www-form-urlencoded");
THttpResponse PostMultipart(const std::wstring& url, const std::vector<TMultipartPart>& parts,
                            const THttpOptions& options = {});

}  // namespace HttpClient
