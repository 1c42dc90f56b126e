// The local HTTP server of the HTTP client's tests, built into this program as well.
#include "tests/public/http/TestHttpServer.cpp"
