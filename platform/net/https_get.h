// One HTTPS GET of a small document, run on a thread of its own over libcurl, with the transport rules
// enforced there: no redirect followed, no cookies, no credentials, no client certificate (a request for
// one ends the transfer), server certificates verified, both timeouts, and the response and size checks,
// each stopping the transfer as soon as it fails. Constructing starts the transfer; `finished` then runs
// exactly once on the transfer thread. cancel() may be called from any thread; destruction cancels and
// waits for the thread (promptly: cancel wakes it).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zrv::platform::net {

struct GetRequest {
    std::string url;                                 // https only
    std::vector<std::string> headers;                // "Name: value"
    std::chrono::milliseconds idleTimeout{4500};     // no header or body bytes for this long
    std::chrono::milliseconds resourceTimeout{5000}; // the whole transfer
    std::size_t bodyLimit = 16384;
    std::string mimeType; // the one type accepted, lower case; parameters after ';' are ignored

    // Local test servers only; the shipped code never sets these. Trust exactly the certificates in this
    // PEM file instead of the system's store (when not empty), and connect without any proxy.
    std::string testTrustAnchorsFile;
    bool testNoProxy = false;
};

enum class Outcome {
    ok,
    cancelled,
    idleTimeout,
    resourceTimeout,
    transport,         // connection, TLS (including an untrusted or misnamed certificate) or protocol failure
    clientCertificate, // the server asked for a client certificate
    status,            // anything but 200, redirects included
    mimeType,
    contentLength, // declared longer than bodyLimit
    contentEncoding,
    bodyTooLarge,
};

const char* outcomeName(Outcome outcome);

struct GetResult {
    Outcome outcome = Outcome::transport;
    long status = 0;                  // HTTP status when a response arrived
    std::vector<std::uint8_t> body;   // complete only for Outcome::ok; never more than bodyLimit
    std::uint64_t bytesDelivered = 0; // body bytes the transport handed over, the refused ones included
};

class HttpsGet {
public:
    HttpsGet(GetRequest request, std::function<void(GetResult)> finished);
    ~HttpsGet();
    HttpsGet(const HttpsGet&) = delete;
    HttpsGet& operator=(const HttpsGet&) = delete;

    void cancel() noexcept;

    struct Transfer;

private:
    std::unique_ptr<Transfer> transfer_;
    std::thread thread_;
};

} // namespace zrv::platform::net
