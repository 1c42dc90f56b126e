// A small HTTP/1.1 server on 127.0.0.1 (a port Windows picks), run by the test process itself on
// Winsock threads. It records every request and answers by path:
//   /data?n=N[&chunk=C&delay=D]  200 with N pattern bytes (Content-Length), C bytes at a time with
//                                D ms between blocks
//   /nolength?n=N                200 with N bytes, no Content-Length, end by closing
//   /missing                     404
//   /hang                        reads the request and never answers
//   a path given to SetFile       200 with its bytes (Content-Length), in blocks with a pause
//   a path given to SetHandler    whatever the handler answers for the request
//   anything else                200 "ok"
#pragma once
#include <windows.h>

#include <cstdint>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httptest {

struct TRequest {
    std::string Method, Target;
    std::map<std::string, std::string> Headers;   // names lower-cased
    std::string Body;
};

// What a handler answers: the status (200 unless set), its body and content type.
struct TAnswer {
    int Status = 200;
    std::string Body;
    std::string ContentType = "text/plain";
    DWORD DelayMs = 0;   // wait before answering (a slow server)
};
using THandler = std::function<TAnswer(const TRequest&)>;

// The pattern byte at offset i of every /data answer.
inline char PatternByte(uint64_t i) { return static_cast<char>((i * 7 + 3) % 251); }

class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool Running() const { return listener_ != kNoSocket; }
    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    std::wstring Url(const std::string& path) const;
    std::vector<TRequest> Requests() const;
    // Serves Body at Path (exact, query ignored), Chunk bytes at a time with DelayMs between blocks.
    void SetFile(const std::string& path, std::string body, size_t chunk = 0, DWORD delayMs = 0);
    // Answers every request to Path (exact, query ignored) by calling Handler on a server thread.
    // A handler set for a path wins over a file set for it.
    void SetHandler(const std::string& path, THandler handler);
    size_t RequestCount() const;
    // The requests whose path (query ignored) is Path.
    std::vector<TRequest> RequestsTo(const std::string& path) const;

private:
    void AcceptLoop();
    using Socket = uintptr_t;   // a Winsock SOCKET
    static constexpr Socket kNoSocket = ~Socket{0};
    void Serve(Socket s);
    Socket listener_ = kNoSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    HANDLE stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread acceptThread_;
    mutable std::mutex lock_;
    std::vector<std::thread> workers_;
    std::vector<Socket> open_;
    std::vector<TRequest> requests_;
    struct TFile {
        std::string Body;
        size_t Chunk = 0;
        DWORD Delay = 0;
    };
    std::map<std::string, TFile> files_;
    std::map<std::string, THandler> handlers_;
};

// The fields of an application/x-www-form-urlencoded body, decoded, in order.
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body);

}  // namespace httptest
