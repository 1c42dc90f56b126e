/*
 * Answers HTTP requests on a loopback socket from threads of the test process. One thread accepts
 * connections and gives each a worker, which reads a request, records it, chooses an answer by
 * path and goes round again while the connection is kept. The recorded requests, open sockets,
 * workers, files and handlers are shared under one mutex, and a stop event cuts the workers' timed
 * waits short. Shutdown has to end the accepting first, then close the connections, then join the
 * workers, as each step lets the next one finish. winsock2.h comes before the header below because
 * that one includes windows.h, which can bring in the older, conflicting winsock.h.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/support/TestHttpServer.h"

#include <algorithm>

namespace httptest {

namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative numbers,
    // which it does not accept.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Puts "&" before the query so that the first parameter is found like the later ones, and only by
// its whole name. For "/data?n=5&chunk=2" and key "n" the search runs over "&n=5&chunk=2", and
// stoull stops at the next "&" and gives 5. Without a query or the key the default is returned.
uint64_t QueryNumber(const std::string& target, const std::string& key, uint64_t def) {
    const size_t q = target.find('?');
    if (q == std::string::npos) return def;
    std::string rest = "&" + target.substr(q + 1);
    const size_t p = rest.find("&" + key + "=");
    if (p == std::string::npos) return def;
    return std::stoull(rest.substr(p + key.size() + 2));
}

// send may take fewer bytes than offered, so the rest is offered again until all are gone. At most
// 1 MiB goes into one call, which keeps the size within an int. False means the connection is no
// longer usable.
bool SendAll(SOCKET s, const char* data, size_t size) {
    while (size > 0) {
        int n = send(s, data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SendText(SOCKET s, const std::string& text) { return SendAll(s, text.data(), text.size()); }

}  // namespace

// Each early return leaves listener_ at kNoSocket, so Running() tells a test whether the server
// came up.
TestHttpServer::TestHttpServer() {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
    SOCKET l = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (l == INVALID_SOCKET) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets Windows pick a free port; getsockname then writes the chosen one back into addr.
    addr.sin_port = 0;
    int len = sizeof(addr);
    if (bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(l, 16) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closesocket(l);
        return;
    }
    port_ = ntohs(addr.sin_port);
    listener_ = l;
    // Started last, because the thread reads listener_ straight away.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    stopping_ = true;
    // The event is a manual-reset one, so it stays set and wakes every worker that waits on it,
    // now or later.
    SetEvent(stopEvent_);
    // Closing the listener makes the blocked accept fail, which ends AcceptLoop. Once that thread
    // is joined, no worker can be added to the list taken below.
    if (listener_ != kNoSocket) closesocket(listener_);
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Closing wakes a worker that waits in recv on a connection the client keeps.
        for (Socket s : open_) closesocket(s);
        // Emptied so that a worker on its way out does not find its socket here and close it a
        // second time.
        open_.clear();
        workers.swap(workers_);
    }
    // Joined without the lock: each worker takes lock_ at the end of Serve, so joining while
    // holding it would never finish.
    for (auto& t : workers) t.join();
    CloseHandle(stopEvent_);
    WSACleanup();
}

std::wstring TestHttpServer::Url(const std::string& path) const {
    // Widens the path byte by byte, which is right for ASCII only; other characters must arrive
    // percent-encoded.
    return L"http://127.0.0.1:" + std::to_wstring(port_) + std::wstring(path.begin(), path.end());
}

std::vector<TRequest> TestHttpServer::Requests() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

size_t TestHttpServer::RequestCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_.size();
}

void TestHttpServer::AcceptLoop() {
    for (;;) {
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        std::lock_guard<std::mutex> g(lock_);
        // A connection accepted while the server is stopping is closed at once and gets no worker.
        if (stopping_) {
            closesocket(s);
            return;
        }
        open_.push_back(s);
        workers_.emplace_back([this, s] { Serve(s); });
    }
}

// Serves one connection until the client closes it, a send fails, the server stops or the answer
// itself calls for closing. buf outlives the single request, since one recv may deliver the end of
// one request together with the start of the next.
void TestHttpServer::Serve(Socket s) {
    std::string buf;
    char chunk[65536];
    for (;;) {   // one request after another on a kept connection
        size_t headerEnd;
        while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos) {
            int n = recv(s, chunk, sizeof(chunk), 0);
            if (n <= 0) goto done;
            buf.append(chunk, static_cast<size_t>(n));
        }
        TRequest req;
        {
            const std::string head = buf.substr(0, headerEnd);
            size_t lineEnd = head.find("\r\n");
            const std::string first = head.substr(0, lineEnd);
            // The target lies between the first and the last space: in "GET /data?n=5 HTTP/1.1"
            // these are at 3 and 13, which leaves the nine characters "/data?n=5".
            const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
            req.Method = first.substr(0, sp1);
            req.Target = first.substr(sp1 + 1, sp2 - sp1 - 1);
            size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (pos < head.size()) {
                size_t e = head.find("\r\n", pos);
                if (e == std::string::npos) e = head.size();
                const std::string line = head.substr(pos, e - pos);
                const size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    size_t v = colon + 1;
                    while (v < line.size() && line[v] == ' ') ++v;
                    // Lower-cased names make the content-length lookup below work however the
                    // client writes it. A repeated header keeps its last value.
                    req.Headers[Lower(line.substr(0, colon))] = line.substr(v);
                }
                pos = e + 2;
            }
        }
        buf.erase(0, headerEnd + 4);
        // A request without Content-Length is taken to have no body. Part of the body may already
        // be in buf, so only the remainder is received.
        const size_t length = req.Headers.count("content-length") ? std::stoull(req.Headers["content-length"]) : 0;
        while (buf.size() < length) {
            int n = recv(s, chunk, sizeof(chunk), 0);
            if (n <= 0) goto done;
            buf.append(chunk, static_cast<size_t>(n));
        }
        req.Body = buf.substr(0, length);
        buf.erase(0, length);
        {
            std::lock_guard<std::mutex> g(lock_);
            // Recorded before any answer is sent, so a client that has its answer can rely on
            // finding the request in Requests().
            requests_.push_back(req);
        }
        const std::string path = req.Target.substr(0, req.Target.find('?'));
        if (path == "/hang") {
            WaitForSingleObject(stopEvent_, INFINITE);
            goto done;
        }
        // The handler is copied under the lock and called outside it, so it may itself use the
        // server's locking methods, and a slow one does not hold up other connections.
        THandler handler;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto h = handlers_.find(path);
            if (h != handlers_.end()) handler = h->second;
        }
        if (handler) {
            const TAnswer a = handler(req);
            // Waiting on the stop event instead of sleeping lets the destructor end a long delay
            // at once.
            if (a.DelayMs && WaitForSingleObject(stopEvent_, a.DelayMs) == WAIT_OBJECT_0) goto done;
            if (!SendText(s, "HTTP/1.1 " + std::to_string(a.Status) + (a.Status < 300 ? " OK" : " Error") +
                                 "\r\nContent-Type: " + a.ContentType + "\r\nContent-Length: " +
                                 std::to_string(a.Body.size()) + "\r\n\r\n" + a.Body))
                goto done;
            continue;
        }
        // A copy, so SetFile may replace the entry while this answer is still being sent.
        TFile file;
        bool served = false;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto f = files_.find(path);
            if (f != files_.end()) {
                file = f->second;
                served = true;
            }
        }
        if (served) {
            if (!SendText(s, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(file.Body.size()) + "\r\n\r\n"))
                goto done;
            // A Chunk of 0 means the whole body in one block. With 10 bytes and a Chunk of 4 the
            // blocks are 4, 4 and 2 bytes; an empty body never enters the loop.
            const size_t block = file.Chunk ? file.Chunk : file.Body.size();
            for (size_t i = 0; i < file.Body.size(); i += block) {
                if (!SendAll(s, file.Body.data() + i, std::min(block, file.Body.size() - i))) goto done;
                if (file.Delay && WaitForSingleObject(stopEvent_, file.Delay) == WAIT_OBJECT_0) goto done;
            }
            continue;
        }
        if (path == "/missing") {
            if (!SendText(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nContent-Type: text/plain\r\n\r\nnot found")) goto done;
            continue;
        }
        if (path == "/data" || path == "/nolength") {
            const uint64_t n = QueryNumber(req.Target, "n", 0);
            const uint64_t block = QueryNumber(req.Target, "chunk", 1 << 20);
            const DWORD delay = static_cast<DWORD>(QueryNumber(req.Target, "delay", 0));
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
            head += path == "/data" ? "Content-Length: " + std::to_string(n) + "\r\n\r\n" : "Connection: close\r\n\r\n";
            if (!SendText(s, head)) goto done;
            std::string data;
            for (uint64_t i = 0; i < n; i += block) {
                const uint64_t m = std::min(block, n - i);
                data.resize(m);
                // The byte depends on its offset in the whole answer, not in the block, so the
                // content is the same for every chunk size.
                for (uint64_t k = 0; k < m; ++k) data[k] = PatternByte(i + k);
                if (!SendAll(s, data.data(), data.size())) goto done;
                if (delay && WaitForSingleObject(stopEvent_, delay) == WAIT_OBJECT_0) goto done;
            }
            // Without a Content-Length only the closing of the connection tells the client that
            // the body is complete.
            if (path == "/nolength") goto done;
            continue;
        }
        if (!SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok")) goto done;
    }
done:
    std::lock_guard<std::mutex> g(lock_);
    auto it = std::find(open_.begin(), open_.end(), s);
    if (it != open_.end()) {   // else the destructor closed it already
        open_.erase(it);
        closesocket(s);
    }
}

void TestHttpServer::SetFile(const std::string& path, std::string body, size_t chunk, DWORD delayMs) {
    std::lock_guard<std::mutex> g(lock_);
    files_[path] = TFile{std::move(body), chunk, delayMs};
}

void TestHttpServer::SetHandler(const std::string& path, THandler handler) {
    std::lock_guard<std::mutex> g(lock_);
    // An empty handler stored here counts as none, and Serve goes on to the files and built-in
    // paths.
    handlers_[path] = std::move(handler);
}

std::vector<TRequest> TestHttpServer::RequestsTo(const std::string& path) const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<TRequest> out;
    for (const TRequest& r : requests_)
        if (r.Target.substr(0, r.Target.find('?')) == path) out.push_back(r);
    return out;
}

// Splits at "&" and then at the first "=", and decodes only afterwards, so an encoded "&" or "="
// stays part of its value. "a=x+y&b=%41" gives ("a", "x y") and ("b", "A"). A field without "="
// gets an empty value, an empty body gives no fields, and a trailing "&" adds one empty field.
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body) {
    auto decode = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') out += ' ';
            else if (s[i] == '%' && i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else out += s[i];
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> fields;
    size_t pos = 0;
    while (pos <= body.size() && !body.empty()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string::npos) amp = body.size();
        const std::string item = body.substr(pos, amp - pos);
        const size_t eq = item.find('=');
        fields.emplace_back(decode(item.substr(0, eq)), eq == std::string::npos ? "" : decode(item.substr(eq + 1)));
        pos = amp + 1;
    }
    return fields;
}

}  // namespace httptest
