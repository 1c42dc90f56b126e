/*
 * Sends blocking HTTP and HTTPS requests through WinINet and returns the outcome as a
 * THttpResponse instead of throwing errors of its own. The public calls turn their input into
 * headers and a list of Segments, then pass these to Perform, which opens the handles, streams the
 * body, checks the status and feeds the answer block by block to a sink. ToMemory supplies a sink
 * that collects the answer in a string, while GetToFile supplies one that writes to a side file
 * and moves it into place on success. No state is shared between requests; each opens and closes
 * its own session.
 */
#include "public/HttpClient.h"

#include <wininet.h>

#include <memory>

#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/ChangeDoor.h"

namespace HttpClient {

namespace {

// The largest piece passed to one read or write. Cancellation is checked between pieces, so a
// smaller block reacts sooner at the cost of more calls.
constexpr DWORD kBlock = 64 * 1024;

// A piece of a request body: bytes in memory or a file streamed from disk.
struct Segment {
    // Sent only when File is empty; a segment with a file name ignores this text.
    std::string Bytes;
    std::wstring File;
    // Must be set for both kinds, since the sum of the sizes is announced to the server before any
    // body byte is sent.
    uint64_t Size = 0;
};

// Owns one WinINet handle and closes it on scope exit. Copying is disabled because two owners
// would close the same handle twice. In Perform the locals are destroyed in reverse order:
// request, then connection, then session.
struct InetHandle {
    HINTERNET h = nullptr;
    explicit InetHandle(HINTERNET v = nullptr) : h(v) {}
    ~InetHandle() {
        if (h) InternetCloseHandle(h);
    }
    InetHandle(const InetHandle&) = delete;
    InetHandle& operator=(const InetHandle&) = delete;
};

// Works on a copy of the response, so StatusCode and BytesReceived gathered so far survive, while
// the body is emptied and never shows a partial answer.
THttpResponse Fail(THttpResponse r, THttpError e, DWORD sys = 0) {
    r.Ok = false;
    r.Error = e;
    r.SystemError = sys;
    r.Body.clear();
    return r;
}

// Codes without a case of their own count as connection trouble; callers pass the raw code along
// in SystemError for the details.
THttpError FromSystemError(DWORD err) {
    switch (err) {
    case ERROR_INTERNET_TIMEOUT: return THttpError::Timeout;
    case ERROR_INTERNET_OPERATION_CANCELLED: return THttpError::Cancelled;
    case ERROR_INTERNET_INVALID_URL:
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME: return THttpError::BadAddress;
    default: return THttpError::Connect;
    }
}

// A null Cancel means the request cannot be cancelled this way.
bool Cancelled(const THttpOptions& o) { return o.Cancel && o.Cancel->load(); }

std::string Utf8(const std::wstring& s) { return classlib::WideToUtf8(s); }

// A header parameter in double quotes: quotes and line ends cannot break out of it.
std::string QuotedParam(const std::wstring& s) {
    // The replacement works on UTF-8 bytes, where these three characters never occur inside a
    // longer sequence. The name a"b becomes "a_b" in its quotes.
    std::string u = Utf8(s);
    for (char& c : u)
        if (c == '"' || c == '\r' || c == '\n') c = '_';
    return "\"" + u + "\"";
}

using Sink = std::function<bool(const char* data, DWORD size)>;

// Runs one whole request. The sink gets the answer in order and returns false to stop, which is
// reported as a File error. It is called only after a 2xx status, but a later failure can still
// follow data it has already taken, so the callers must discard that data when Ok is false.
THttpResponse Perform(const wchar_t* method, const std::wstring& url, const std::wstring& headers,
                      const std::vector<Segment>& body, const Sink& sink, const THttpOptions& o) {
    THttpResponse r;
    if (!IsWebAddress(url)) return Fail(r, THttpError::BadAddress);
    URL_COMPONENTSW uc{};
    uc.dwStructSize = sizeof(uc);
    // Fixed room for the parts of the address. A part that does not fit makes InternetCrackUrlW
    // fail, and the request ends as BadAddress.
    wchar_t host[256] = {}, path[4096] = {}, extra[4096] = {};
    uc.lpszHostName = host;
    uc.dwHostNameLength = 256;
    uc.lpszUrlPath = path;
    uc.dwUrlPathLength = 4096;
    uc.lpszExtraInfo = extra;
    uc.dwExtraInfoLength = 4096;
    if (!InternetCrackUrlW(url.c_str(), 0, 0, &uc) || host[0] == L'\0')
        return Fail(r, THttpError::BadAddress, GetLastError());
    const bool secure = uc.nScheme == INTERNET_SCHEME_HTTPS;
    // The query comes back separately from the path and must be joined again: "/a" and "?b=1" give
    // "/a?b=1". An address with neither asks for "/".
    std::wstring object = std::wstring(path) + extra;
    if (object.empty()) object = L"/";

    InetHandle session(InternetOpenW(o.UserAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session.h) return Fail(r, THttpError::Connect, GetLastError());
    // Kept in variables because InternetSetOptionW takes a pointer to the value. The timeouts are
    // in milliseconds, and the read timeout serves for sending too.
    DWORD connectMs = o.ConnectTimeoutMs, readMs = o.ReadTimeoutMs, retries = 1;
    InternetSetOptionW(session.h, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof(connectMs));
    InternetSetOptionW(session.h, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof(retries));
    for (DWORD opt : {INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                      INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
        InternetSetOptionW(session.h, opt, &readMs, sizeof(readMs));

    InetHandle connection(InternetConnectW(session.h, host, uc.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection.h) return Fail(r, FromSystemError(GetLastError()), GetLastError());
    // Bypasses the cache in both directions, so the answer comes from the server and is not
    // stored, and keeps WinINet from showing dialogs.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION;
    if (secure) flags |= INTERNET_FLAG_SECURE;
    const wchar_t* accept[] = {L"*/*", nullptr};
    InetHandle request(HttpOpenRequestW(connection.h, method, object.c_str(), nullptr,
                                        o.Referer.empty() ? nullptr : o.Referer.c_str(), accept, flags, 0));
    if (!request.h) return Fail(r, FromSystemError(GetLastError()), GetLastError());
    for (HINTERNET h : {request.h}) {
        InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &readMs, sizeof(readMs));
        InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &readMs, sizeof(readMs));
    }
    // The header texts passed in by this code's callers are empty or end in CR LF, so ExtraHeaders
    // starts on a line of its own. A new header text must keep that ending.
    std::wstring allHeaders = headers + o.ExtraHeaders;
    if (!allHeaders.empty() &&
        !HttpAddRequestHeadersW(request.h, allHeaders.c_str(), static_cast<DWORD>(allHeaders.size()),
                                HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE))
        return Fail(r, THttpError::Connect, GetLastError());

    if (body.empty()) {
        if (!HttpSendRequestW(request.h, nullptr, 0, nullptr, 0))
            return Fail(r, FromSystemError(GetLastError()), GetLastError());
    } else {
        uint64_t total = 0;
        for (const Segment& s : body) total += s.Size;
        // dwBufferTotal has 32 bits, so a body above 4294967295 bytes is refused before sending
        // rather than announced with a truncated length.
        if (total > 0xFFFFFFFFull) return Fail(r, THttpError::File);
        INTERNET_BUFFERSW buffers{};
        buffers.dwStructSize = sizeof(buffers);
        buffers.dwBufferTotal = static_cast<DWORD>(total);
        if (!HttpSendRequestExW(request.h, &buffers, nullptr, 0, 0))
            return Fail(r, FromSystemError(GetLastError()), GetLastError());
        // Sends one run of bytes and returns 0 or an error code. WinINet may accept less than
        // offered, so it advances by the accepted count; 150000 bytes go as 65536, 65536 and 18928
        // when each block is taken whole. A write that accepts nothing counts as an error,
        // otherwise the loop would never end.
        auto write = [&](const char* data, DWORD size) -> DWORD {
            while (size > 0) {
                if (Cancelled(o)) return ERROR_INTERNET_OPERATION_CANCELLED;
                DWORD done = 0;
                if (!InternetWriteFile(request.h, data, std::min(size, kBlock), &done) || done == 0) {
                    DWORD e = GetLastError();
                    // A failed write with no recorded error still needs a nonzero code, because 0
                    // tells the caller that the data was sent.
                    return e ? e : ERROR_INTERNET_CONNECTION_ABORTED;
                }
                data += done;
                size -= done;
            }
            return 0;
        };
        std::vector<char> buf(kBlock);
        for (const Segment& s : body) {
            DWORD err = 0;
            if (s.File.empty()) {
                err = write(s.Bytes.data(), static_cast<DWORD>(s.Bytes.size()));
            } else {
                // Sharing for reading only keeps others from opening the file for writing while it
                // is being sent.
                HANDLE f = CreateFileW(s.File.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
                if (f == INVALID_HANDLE_VALUE) return Fail(r, THttpError::File, GetLastError());
                // Exactly the announced size is sent. A file that has grown since it was measured
                // is cut there, and one that has shrunk runs out early and fails.
                uint64_t left = s.Size;
                while (left > 0 && !err) {
                    DWORD got = 0;
                    if (!ReadFile(f, buf.data(), static_cast<DWORD>(std::min<uint64_t>(left, kBlock)), &got, nullptr) ||
                        got == 0) {
                        // Used as the mark for trouble with the local file, whether the read
                        // failed or the data ended, so that it is told apart from network errors
                        // below.
                        err = ERROR_HANDLE_EOF;
                        break;
                    }
                    err = write(buf.data(), got);
                    left -= got;
                }
                CloseHandle(f);
                // Checked after the file is closed, so leaving here does not leak the handle.
                if (err == ERROR_HANDLE_EOF) return Fail(r, THttpError::File, err);
            }
            // A cancelled upload is reported with SystemError 0, unlike real network errors.
            if (err == ERROR_INTERNET_OPERATION_CANCELLED) return Fail(r, THttpError::Cancelled);
            if (err) return Fail(r, FromSystemError(err), err);
        }
        // A request begun with HttpSendRequestExW has to be completed by this call before its
        // status and answer can be read.
        if (!HttpEndRequestW(request.h, nullptr, 0, 0)) return Fail(r, FromSystemError(GetLastError()), GetLastError());
    }

    DWORD status = 0, size = sizeof(status);
    if (!HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return Fail(r, THttpError::Io, GetLastError());
    // Stored before the check, so the caller can still see a code such as 404 along with the
    // Status error. The text of such an answer is not read.
    r.StatusCode = status;
    if (status < 200 || status > 299) return Fail(r, THttpError::Status);

    // Stays 0 when the server gives no usable length, as with chunked answers. Then the early size
    // check passes, the progress callback gets 0 as the total and the final completeness check is
    // skipped.
    uint64_t announced = 0;
    wchar_t lengthText[32] = {};
    size = sizeof(lengthText);
    if (HttpQueryInfoW(request.h, HTTP_QUERY_CONTENT_LENGTH, lengthText, &size, nullptr))
        announced = static_cast<uint64_t>(classlib::StrToInt64Def(lengthText, 0));
    if (announced > o.MaxAnswerBytes) return Fail(r, THttpError::TooLarge);

    std::vector<char> buf(kBlock);
    for (;;) {
        if (Cancelled(o)) return Fail(r, THttpError::Cancelled);
        DWORD got = 0;
        if (!InternetReadFile(request.h, buf.data(), kBlock, &got)) {
            DWORD e = GetLastError();
            return Fail(r, e == ERROR_INTERNET_TIMEOUT ? THttpError::Timeout : THttpError::Io, e);
        }
        if (got == 0) break;
        r.BytesReceived += got;
        // The limit is tested before the sink runs, so the block that crosses it is never stored.
        // With a limit of 100000 and two full blocks, the first 65536 bytes are passed on and the
        // second brings the count to 131072, which ends in TooLarge.
        if (r.BytesReceived > o.MaxAnswerBytes) return Fail(r, THttpError::TooLarge);
        if (!sink(buf.data(), got)) return Fail(r, THttpError::File, GetLastError());
        // A callback that returns false cancels the download; the block it was told about has
        // already gone to the sink.
        if (o.OnProgress && !o.OnProgress(r.BytesReceived, announced)) return Fail(r, THttpError::Cancelled);
    }
    // A connection that closes early can look like a normal end of data, so a count below the
    // announced length is treated as a failure.
    if (announced && r.BytesReceived < announced) return Fail(r, THttpError::Io);
    r.Ok = true;
    return r;
}

// Collects the answer in a local string and moves it into Body only on success.
THttpResponse ToMemory(const wchar_t* method, const std::wstring& url, const std::wstring& headers,
                       const std::vector<Segment>& body, const THttpOptions& o) {
    std::string data;
    THttpResponse r = Perform(method, url, headers, body, [&](const char* p, DWORD n) {
        data.append(p, n);
        return true;
    }, o);
    if (r.Ok) r.Body = std::move(data);
    return r;
}

}  // namespace

bool IsWebAddress(const std::wstring& url) {
    const std::wstring lower = classlib::LowerCase(classlib::Trim(url));
    return (lower.rfind(L"http://", 0) == 0 && lower.size() > 7) || (lower.rfind(L"https://", 0) == 0 && lower.size() > 8);
}

std::string UrlEncode(const std::wstring& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: with a signed char, a value from 0x80 up would shift to a
    // negative index into the hex table.
    for (unsigned char c : Utf8(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            // A plus for a space is the form-encoding convention. "a b&é" becomes "a+b%26%C3%A9",
            // the last letter taking two UTF-8 bytes.
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string EncodeForm(const std::vector<TFormField>& fields) {
    std::string out;
    for (const TFormField& f : fields) {
        // Even a field with empty name and value leaves "=" behind, so a nonempty text reliably
        // means that a separator is due. The pairs a, 1 and b, "x y" give "a=1&b=x+y".
        if (!out.empty()) out += '&';
        out += UrlEncode(f.first) + "=" + UrlEncode(f.second);
    }
    return out;
}

THttpResponse Get(const std::wstring& url, const THttpOptions& options) {
    return ToMemory(L"GET", url, L"", {}, options);
}

THttpResponse GetToFile(const std::wstring& url, const std::wstring& fileName, const THttpOptions& options) {
    THttpResponse r;
    // Perform tests this too, but checking here avoids creating a side file for an address that
    // cannot work.
    if (!IsWebAddress(url)) return Fail(r, THttpError::BadAddress);
    // The answer goes to a side file first, so a failed download never replaces what was there.
    const std::wstring part = fileName + L".part";
    // Overwrites a side file left from before, and sharing 0 keeps others from opening it during
    // the download.
    HANDLE f = classlib::CreateFileForWriting(part, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (f == INVALID_HANDLE_VALUE) return Fail(r, THttpError::File, GetLastError());
    r = Perform(L"GET", url, L"", {}, [&](const char* p, DWORD n) {
        DWORD written = 0;
        // A short write, as on a full disk, counts as a failure and stops the transfer.
        return WriteFile(f, p, n, &written, nullptr) && written == n;
    }, options);
    // Must come before the move and the delete, which the unshared handle would otherwise block.
    CloseHandle(f);
    if (r.Ok && !ChangeDoor::MoveAsWritten(part, fileName, true))
        r = Fail(r, THttpError::File, GetLastError());
    // Also reached when the move itself failed, so the side file is cleared away in that case too.
    if (!r.Ok) ChangeDoor::DeleteAsWritten(part);
    return r;
}

THttpResponse PostForm(const std::wstring& url, const std::vector<TFormField>& fields, const THttpOptions& options,
                       const std::wstring& contentType) {
    Segment s;
    s.Bytes = EncodeForm(fields);
    // Taken before the segment is moved into the body, which would leave Bytes unspecified.
    s.Size = s.Bytes.size();
    std::vector<Segment> body;
    if (s.Size) body.push_back(std::move(s));
    const std::wstring headers = L"Content-Type: " + contentType + L"\r\n";
    if (body.empty()) {
        // An empty form still goes as a POST with a zero length.
        Segment empty;
        // One segment of size 0 makes the list nonempty, which leads Perform into its
        // HttpSendRequestExW branch with a total of 0.
        body.push_back(empty);
    }
    return ToMemory(L"POST", url, headers, body, options);
}

// Builds the body as text segments around file segments, so files are read from disk only while
// being sent. A part with FilePath sends that file, one with only FileName sends Value as if it
// were a file, and one with neither is a plain field.
THttpResponse PostMultipart(const std::wstring& url, const std::vector<TMultipartPart>& parts,
                            const THttpOptions& options) {
    // A boundary that no part is likely to hold: fixed text, the counter and the thread.
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const std::string boundary = "----CorvaneFormBoundary" + classlib::WideToUtf8(classlib::IntToHex(
                                     static_cast<unsigned long long>(counter.QuadPart), 16)) +
                                 std::to_string(GetCurrentThreadId());

    std::vector<Segment> body;
    auto text = [&](std::string s) {
        Segment seg;
        seg.Size = s.size();
        seg.Bytes = std::move(s);
        body.push_back(std::move(seg));
    };
    for (const TMultipartPart& p : parts) {
        std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=" + QuotedParam(p.Name);
        if (!p.FilePath.empty()) {
            // Measures the file without opening it; Perform opens it later and sends this many
            // bytes. A folder or a missing file fails here, before any connection is made.
            WIN32_FILE_ATTRIBUTE_DATA fa{};
            if (!GetFileAttributesExW(p.FilePath.c_str(), GetFileExInfoStandard, &fa) ||
                (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                return Fail(THttpResponse{}, THttpError::File, GetLastError());
            // Only the last path component is sent, so the server does not learn the local folder.
            const std::wstring name = classlib::ExtractFileName(p.FileName.empty() ? p.FilePath : p.FileName);
            head += "; filename=" + QuotedParam(name) + "\r\nContent-Type: " +
                    Utf8(p.ContentType.empty() ? L"application/octet-stream" : p.ContentType) + "\r\n\r\n";
            text(head);
            Segment file;
            file.File = p.FilePath;
            // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
            file.Size = (static_cast<uint64_t>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow;
            body.push_back(std::move(file));
            // This line end belongs to the delimiter that follows, not to the file's content.
            text("\r\n");
        } else if (!p.FileName.empty()) {
            head += "; filename=" + QuotedParam(classlib::ExtractFileName(p.FileName)) + "\r\nContent-Type: " +
                    Utf8(p.ContentType.empty() ? L"application/octet-stream" : p.ContentType);
            text(head + "\r\n\r\n" + p.Value + "\r\n");
        } else {
            if (!p.ContentType.empty()) head += "\r\nContent-Type: " + Utf8(p.ContentType);
            text(head + "\r\n\r\n" + p.Value + "\r\n");
        }
    }
    // The two extra dashes at the end mark the last delimiter; without them the receiver would
    // expect another part.
    text("--" + boundary + "--\r\n");
    // The header names the bare boundary, while each delimiter in the body puts two more dashes in
    // front of it.
    const std::wstring headers = L"Content-Type: multipart/form-data; boundary=" + classlib::Utf8ToWide(boundary) + L"\r\n";
    return ToMemory(L"POST", url, headers, body, options);
}

}  // namespace HttpClient
