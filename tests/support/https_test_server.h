// A small HTTPS server on 127.0.0.1 for tests. A certificate authority and the server's certificate are
// made when it starts; the authority's certificate is written to a PEM file that clients trust through
// their test hook. Each connection runs the test's script on its own thread; every wait inside a script
// ends when the server is destroyed, so stalling scripts never hang a test.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::test {

class HttpsTestServer {
public:
    enum class Certificate {
        trusted,   // for 127.0.0.1, signed by the authority in trustAnchorsFile()
        otherName, // signed by that authority, but for another host name
        untrusted, // for 127.0.0.1, signed by an authority nobody trusts
    };
    enum class ClientCertificate { none, requested, required };
    struct Options {
        Certificate certificate = Certificate::trusted;
        ClientCertificate client = ClientCertificate::none;
    };

    class Connection {
    public:
        // The request head up to its blank line; empty when the peer closed or the server stops.
        virtual std::string readRequestHead() = 0;
        // False once the peer is gone or the server stops.
        virtual bool write(std::string_view bytes) = 0;
        virtual bool pause(std::chrono::milliseconds duration) = 0;
        // Waits until the peer closes the connection or the server stops.
        virtual void stall() = 0;

    protected:
        ~Connection() = default;
    };
    using Script = std::function<void(Connection&)>;

    explicit HttpsTestServer(Script script);
    HttpsTestServer(Script script, Options options);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    std::string origin() const; // "https://127.0.0.1:<port>"
    const std::string& trustAnchorsFile() const;

    std::vector<std::string> requestHeads() const;
    int connections() const;
    std::uint64_t bytesWritten() const; // by every script, as accepted by the socket

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The bytes of a complete response: status line, the given header lines, a Content-Length unless one of
// the headers sets the length or the transfer encoding, and the body.
std::string httpResponse(std::string_view status, std::vector<std::string> headers, std::string_view body);

// Scripts most tests need: answer every request with `response`; send `head`, then wait for the client
// to hang up (it must decide from the head alone).
HttpsTestServer::Script answer(std::string response);
HttpsTestServer::Script headThenStall(std::string head);
// One chunk of a chunked body.
std::string chunk(std::string_view data);

} // namespace zrv::test
