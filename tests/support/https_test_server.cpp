/*
 * Runs a scripted TLS server on a loopback port. The constructor makes keys and certificates,
 * writes the authority to a file, opens the listener and starts an acceptor thread, which gives
 * each connection a worker that does the handshake and runs the script. Sockets are non-blocking,
 * and waits go through poll together with a stop pipe. The destructor writes one byte to that
 * pipe, which wakes every waiting thread, then joins them before it releases what they use.
 */
#include "tests/support/https_test_server.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zrv::test {

namespace {

// Prints OpenSSL's queued errors first, since the exception text names only the step that failed.
[[noreturn]] void fail(const char* what) {
    ERR_print_errors_fp(stderr);
    throw std::runtime_error(std::string("https test server: ") + what);
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key makeKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) fail("key generation");
    return key;
}

// A version 3 certificate for `key`, signed by `issuer` (itself when null).
Cert makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority,
                     const char* subjectAltName) {
    // Gives each certificate in the process its own serial; atomic because servers may be built on
    // several threads.
    static std::atomic<long> serial{1};
    Cert cert(X509_new());
    if (!cert) fail("certificate");
    X509* x = cert.get();
    // The version field counts from zero, so 2 means version 3, which extensions need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Valid from an hour ago, so a small clock difference does not reject it, until 24 hours from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // A self-signed certificate copies its own subject here, so the common name must already be
    // set.
    X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The key identifier extensions are derived from these two certificates; a self-signed one is
    // its own issuer.
    X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (extension == nullptr || X509_add_ext(x, extension, -1) != 1) fail("certificate extension");
        // X509_add_ext stores a copy, so the original is still ours to free.
        X509_EXTENSION_free(extension);
    };
    add(NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add(NID_key_usage, authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    // Hashes the public key set above. It must come before the authority identifier, which for a
    // self-signed certificate refers to this one.
    add(NID_subject_key_identifier, "hash");
    add(NID_authority_key_identifier, "keyid:always");
    if (!authority) add(NID_ext_key_usage, "serverAuth");
    if (subjectAltName != nullptr) add(NID_subject_alt_name, subjectAltName);
    // Signing comes last because the signature covers every field and extension set before it.
    if (X509_sign(x, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) fail("signing");
    return cert;
}

} // namespace

// Shared by the acceptor, the workers and the owner. The constructor fills in the script, options,
// context, descriptors and port before any thread starts, and the threads only read them.
struct HttpsTestServer::State {
    Script script;
    Options options;
    std::string anchorsFile;
    SSL_CTX* context = nullptr;
    int listener = -1;
    // The stop byte is never read out, so the read end stays readable and every later wait returns
    // at once.
    int stopPipe[2] = {-1, -1};
    int port = 0;
    std::thread acceptor;

    // Guards workers, heads and connections while the threads run.
    mutable std::mutex mutex;
    std::vector<std::thread> workers;
    std::vector<std::string> heads;
    int connections = 0;
    // Workers add to this without taking the mutex.
    std::atomic<std::uint64_t> written{0};

    // Waits until `fd` is ready for `events`; false when the server stops first.
    bool wait(int fd, short events) const {
        pollfd fds[2] = {{fd, events, 0}, {stopPipe[0], POLLIN, 0}};
        for (;;) {
            const int ready = poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            // A stop wins even when fd is ready too, so a busy connection cannot delay shutdown.
            if (ready < 0 || (fds[1].revents & POLLIN) != 0) return false;
            return true;
        }
    }

    // Repeats op until it succeeds, waiting for whichever direction OpenSSL asks for; a write may
    // need a read first, and the reverse. Returns op's positive result, or -1 when the peer
    // closed, an error occurred or the server stops. As op may run several times, it must pass the
    // same arguments each time.
    template <class Op> int io(SSL* ssl, int fd, Op op) const {
        for (;;) {
            const int result = op();
            if (result > 0) return result;
            const int error = SSL_get_error(ssl, result);
            if (error == SSL_ERROR_WANT_READ) {
                if (!wait(fd, POLLIN)) return -1;
            } else if (error == SSL_ERROR_WANT_WRITE) {
                if (!wait(fd, POLLOUT)) return -1;
            } else {
                return -1;
            }
        }
    }

    void serve(int fd);
    void accept();
};

namespace {

class SocketConnection final : public HttpsTestServer::Connection {
public:
    SocketConnection(HttpsTestServer::State& server, SSL* ssl, int fd)
        : server_(server), ssl_(ssl), fd_(fd) {}

    std::string readRequestHead() override {
        std::string head;
        char buffer[4096];
        // The size bound ends the loop for a peer that never sends a blank line.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const int n = server_.io(ssl_, fd_, [&] { return SSL_read(ssl_, buffer, sizeof buffer); });
            // A head cut short is neither returned nor recorded in heads.
            if (n <= 0) return {};
            head.append(buffer, static_cast<std::size_t>(n));
        }
        std::lock_guard lock(server_.mutex);
        server_.heads.push_back(head);
        return head;
    }

    bool write(std::string_view bytes) override {
        while (!bytes.empty()) {
            // Sends at most one full TLS record per call: 40000 bytes go out as 16384, 16384 and
            // 7232. The chunk stays fixed while io retries, as SSL_write requires.
            const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 16384));
            const int n = server_.io(ssl_, fd_, [&] { return SSL_write(ssl_, bytes.data(), chunk); });
            if (n <= 0) return false;
            // Added after each chunk, so a write that fails later still counts what went out
            // before.
            server_.written += static_cast<std::uint64_t>(n);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Sleeps on the stop pipe alone. True when the full duration passed, false when the server
    // stops.
    bool pause(std::chrono::milliseconds duration) override {
        pollfd fds[1] = {{server_.stopPipe[0], POLLIN, 0}};
        const auto end = std::chrono::steady_clock::now() + duration;
        for (;;) {
            // Rounds up, so 0.4 ms left waits 1 ms instead of spinning on a zero timeout. An
            // interrupted poll comes back here and waits only for the remainder.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            const int ready = poll(fds, 1, static_cast<int>(left.count()));
            if (ready > 0) return false;
        }
    }

    void stall() override { server_.wait(fd_, POLLIN); }

private:
    HttpsTestServer::State& server_;
    SSL* ssl_;
    int fd_;
};

} // namespace

// Runs on a worker thread and owns fd. Workers share one script object, so state that a script
// captures must stand concurrent calls.
void HttpsTestServer::State::serve(int fd) {
    SSL* ssl = SSL_new(context);
    if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && io(ssl, fd, [&] { return SSL_accept(ssl); }) > 0) {
        SocketConnection connection(*this, ssl, fd);
        try {
            script(connection);
        } catch (...) {
        }
        SSL_shutdown(ssl); // one close_notify, not waiting for the peer's
    }
    // SSL_free accepts null, and SSL_set_fd leaves the descriptor to its caller, hence the
    // separate close.
    SSL_free(ssl);
    close(fd);
}

void HttpsTestServer::State::accept() {
    while (wait(listener, POLLIN)) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The client may have gone between poll and accept; the non-blocking listener then returns
        // an error instead of hanging here beyond the reach of a stop.
        if (fd < 0) continue;
        std::lock_guard lock(mutex);
        // Counted before the handshake, so clients that reject the certificate are included.
        ++connections;
        workers.emplace_back([this, fd] { serve(fd); });
    }
}

HttpsTestServer::HttpsTestServer(Script script) : HttpsTestServer(std::move(script), Options{}) {}

HttpsTestServer::HttpsTestServer(Script script, Options options) : state_(std::make_unique<State>()) {
    signal(SIGPIPE, SIG_IGN); // a client that hangs up must not end the test process
    State& s = *state_;
    s.script = std::move(script);
    s.options = options;

    const Key authorityKey = makeKey(), strangerKey = makeKey(), serverKey = makeKey();
    const Cert authority =
        makeCertificate(authorityKey.get(), "ZRV test authority", nullptr, nullptr, true, nullptr);
    const Cert stranger = makeCertificate(strangerKey.get(), "ZRV stranger", nullptr, nullptr, true, nullptr);
    // otherName changes only the names in the leaf, untrusted only its signer, so each option
    // gives a client one reason to refuse.
    const bool ownName = options.certificate != Certificate::otherName;
    X509* issuer = options.certificate == Certificate::untrusted ? stranger.get() : authority.get();
    EVP_PKEY* issuerKey =
        options.certificate == Certificate::untrusted ? strangerKey.get() : authorityKey.get();
    // The address goes in as an IP entry because clients match a numeric host against those, not
    // against DNS names.
    const Cert leaf =
        makeCertificate(serverKey.get(), ownName ? "127.0.0.1" : "other.example.invalid", issuer, issuerKey,
                        false, ownName ? "IP:127.0.0.1" : "DNS:other.example.invalid");

    std::string pattern = (std::filesystem::temp_directory_path() / "zrv-test-anchors-XXXXXX").string();
    // mkstemp replaces the X characters in place, so pattern then holds the real path, unique to
    // this server.
    const int anchorsFd = mkstemp(pattern.data());
    if (anchorsFd < 0) fail("anchors file");
    FILE* anchors = fdopen(anchorsFd, "w");
    // Only the authority is written, never the stranger, so a leaf signed by the stranger has no
    // trusted root.
    if (anchors == nullptr || PEM_write_X509(anchors, authority.get()) != 1) fail("anchors file");
    fclose(anchors);
    s.anchorsFile = pattern;

    s.context = SSL_CTX_new(TLS_server_method());
    if (s.context == nullptr || SSL_CTX_use_certificate(s.context, leaf.get()) != 1 ||
        SSL_CTX_use_PrivateKey(s.context, serverKey.get()) != 1)
        fail("server context");
    // With none, the server does not ask for a client certificate at all.
    if (options.client != ClientCertificate::none) {
        const int mode =
            SSL_VERIFY_PEER |
            (options.client == ClientCertificate::required ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0);
        // The callback accepts whatever certificate the client presents; with required, a client
        // that sends none still fails the handshake.
        SSL_CTX_set_verify(s.context, mode, [](int, X509_STORE_CTX*) { return 1; });
    }

    if (pipe2(s.stopPipe, O_CLOEXEC) != 0) fail("pipe");
    s.listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one and getsockname reads it back; servers
    // can run side by side.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s.listener < 0 || bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s.listener, 16) != 0 ||
        getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("listening socket");
    s.port = ntohs(address.sin_port);
    // Started last, once everything it reads is set. Clients that connect earlier wait in the
    // listen queue.
    s.acceptor = std::thread([&s] { s.accept(); });
}

// Blocks until every script has returned, so a script must finish once its connection calls report
// failure.
HttpsTestServer::~HttpsTestServer() {
    State& s = *state_;
    const char stop = 1;
    // Without the stop byte the joins below could wait forever.
    if (::write(s.stopPipe[1], &stop, 1) != 1) std::abort();
    // Joined first: after this nothing adds to workers, so the loop needs no lock.
    s.acceptor.join();
    for (std::thread& worker : s.workers)
        worker.join();
    // Closed only after the joins, so no thread polls a descriptor that is already closed.
    close(s.listener);
    close(s.stopPipe[0]);
    close(s.stopPipe[1]);
    SSL_CTX_free(s.context);
    std::filesystem::remove(s.anchorsFile);
}

std::string HttpsTestServer::origin() const {
    return "https://127.0.0.1:" + std::to_string(state_->port);
}

const std::string& HttpsTestServer::trustAnchorsFile() const {
    return state_->anchorsFile;
}

// Returns a copy, as workers may append while the caller reads.
std::vector<std::string> HttpsTestServer::requestHeads() const {
    std::lock_guard lock(state_->mutex);
    return state_->heads;
}

int HttpsTestServer::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

std::uint64_t HttpsTestServer::bytesWritten() const {
    return state_->written.load();
}

// For the body "hello" and no headers it adds Content-Length: 5. Header lines are passed without
// their line ends.
std::string httpResponse(std::string_view status, std::vector<std::string> headers, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::string(status) + "\r\n";
    bool length = false;
    for (const std::string& header : headers) {
        out += header + "\r\n";
        const std::string lower = [&] {
            // Lowercases the part before the colon, because header names ignore case.
            std::string l = header.substr(0, header.find(':'));
            for (char& c : l)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return l;
        }();
        length = length || lower == "content-length" || lower == "transfer-encoding";
    }
    if (!length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Matches serve, which closes the connection when the script returns.
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

HttpsTestServer::Script answer(std::string response) {
    // Captures a copy, since the script runs long after this call returns. It answers one request
    // per connection.
    return [response](HttpsTestServer::Connection& c) {
        if (!c.readRequestHead().empty()) c.write(response);
    };
}

HttpsTestServer::Script headThenStall(std::string head) {
    return [head](HttpsTestServer::Connection& c) {
        if (!c.readRequestHead().empty() && c.write(head)) c.stall();
    };
}

// The size is in hexadecimal: 26 bytes start with "1a". Empty data gives "0" and a blank line,
// which ends a chunked body.
std::string chunk(std::string_view data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
}

} // namespace zrv::test
