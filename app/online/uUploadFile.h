// The support centre's upload: one multipart POST of files on a worker thread of its own. The thread
// object frees itself when its work is done; its handlers run on the worker thread, so they only
// store results and post messages.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "public/HttpClient.h"

namespace uUploadFile {

// The MIME type the server sees for a file name, by its extension ("application/octet-stream" for
// unknown ones).
std::wstring MimeTypeOf(const std::wstring& fileName);

class TUploadThread {
public:
    // Made suspended: nothing runs before Start.
    TUploadThread();
    TUploadThread(const TUploadThread&) = delete;
    TUploadThread& operator=(const TUploadThread&) = delete;

    // The file's content is sent under FieldName, with the file's plain name and the MIME type of
    // its extension.
    void AddFile(const std::wstring& fieldName, const std::wstring& fileName);
    // Starts the worker: OnBegin, the POST, OnError when it failed, OnEnd; then the object frees
    // itself (do not touch it after Start returns, except from its handlers).
    void Start(const std::wstring& url);
    // The server's answer as text (UTF-8 bytes); empty when the POST failed.
    const std::string& GetResponseText() const { return response_; }
    const HttpClient::THttpResponse& Response() const { return result_; }

    // Files removed after the POST, whatever its outcome (temporary captures).
    std::vector<std::wstring> RemoveAfterwards;
    // Read time-out 10 s; the connect time-out is as short, so a dead server never keeps an upload
    // waiting long.
    HttpClient::THttpOptions Options;
    std::function<void(TUploadThread&)> OnBegin, OnError, OnEnd;

private:
    ~TUploadThread() = default;
    void Execute();
    std::wstring url_;
    std::vector<HttpClient::TMultipartPart> parts_;
    HttpClient::THttpResponse result_;
    std::string response_;
};

}  // namespace uUploadFile
