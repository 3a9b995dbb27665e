/*
 * Runs one libcurl transfer on its own thread and hands a single result to a callback. The
 * constructor starts run(), which steps a multi handle in a loop; inside curl_multi_perform,
 * libcurl calls onHeader, onBody and the TLS hooks. A callback that finds a broken rule records it
 * in `failure`, which the loop reads after each step. The handles are then released and finish()
 * delivers the result. The callbacks run on the transfer thread, so they need no lock; other
 * threads only set the stop flag and wake the multi handle.
 */
#include "platform/net/https_get.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>

namespace zrv::platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// Lower-cases ASCII letters only, so the locale has no effect. Blank text gives an empty string,
// and " Identity \r\n" gives "identity".
std::string lowerTrimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

// One slot number for the whole process, reserved on first use. It is negative when OpenSSL cannot
// reserve one, which onSslContext checks.
int transferIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// libcurl's global setup must come before any handle is made, and objects may be constructed on
// several threads at once.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// There is no default case, so a compiler can warn when a new outcome lacks a name; "?" is left
// for values outside the enum.
const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::ok:
        return "ok";
    case Outcome::cancelled:
        return "cancelled";
    case Outcome::idleTimeout:
        return "idle timeout";
    case Outcome::resourceTimeout:
        return "resource timeout";
    case Outcome::transport:
        return "transport";
    case Outcome::clientCertificate:
        return "client certificate";
    case Outcome::status:
        return "status";
    case Outcome::mimeType:
        return "MIME type";
    case Outcome::contentLength:
        return "content length";
    case Outcome::contentEncoding:
        return "content encoding";
    case Outcome::bodyTooLarge:
        return "body too large";
    }
    return "?";
}

// Held by pointer so that its address stays fixed: the thread, libcurl's callbacks and the SSL_CTX
// slot all keep a raw pointer to it.
struct HttpsGet::Transfer {
    GetRequest request;
    std::function<void(GetResult)> finished;
    CURLM* multi = nullptr; // lives as long as the HttpsGet, so cancel() can always wake the thread
    std::atomic<bool> stop{false};

    // Transfer thread only.
    CURL* easy = nullptr;
    GetResult result;
    std::optional<Outcome> failure; // the first rule broken, decided by a callback
    // Set only once every header check has passed; run() reports ok only when it is true.
    bool responseChecked = false;
    Clock::time_point lastActivity;

    void run();
    void finish(Outcome outcome) noexcept;
    bool checkResponse();

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static CURLcode onSslContext(CURL*, void* context, void* self);
    static int onClientCertificateRequest(SSL* ssl, X509**, EVP_PKEY**);
};

// Judges the final response's headers before any body byte is kept. The first rule broken is
// stored in `failure` and false is returned, which makes the calling callback return 0.
bool HttpsGet::Transfer::checkResponse() {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.status = status;
    if (status != 200) return failure = Outcome::status, false;

    char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    const std::string_view full = type != nullptr ? type : "";
    // "Text/HTML; charset=utf-8" is compared as "text/html". A response without a type is refused
    // even if the request's type is empty.
    if (type == nullptr || lowerTrimmed(full.substr(0, full.find(';'))) != request.mimeType)
        return failure = Outcome::mimeType, false;

    curl_off_t length = -1; // unknown until the body ends, e.g. for chunked bodies
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // An unknown length of -1 passes here; onBody then enforces the limit on the bytes that really
    // arrive.
    if (length >= 0 && static_cast<std::uint64_t>(length) > request.bodyLimit)
        return failure = Outcome::contentLength, false;

    // No decoding is asked for, so anything but the identity would hand over encoded bytes.
    for (size_t i = 0;; ++i) {
        // Repeated headers are walked one by one, since each may name a different encoding;
        // `amount` tells how many there are.
        curl_header* header = nullptr;
        if (curl_easy_header(easy, "Content-Encoding", i, CURLH_HEADER, -1, &header) != CURLHE_OK) break;
        if (lowerTrimmed(header->value) != "identity") return failure = Outcome::contentEncoding, false;
        if (i + 1 >= header->amount) break;
    }
    responseChecked = true;
    return true;
}

size_t HttpsGet::Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t length = size * count;
    t.lastActivity = Clock::now();
    // Returning less than the given length makes libcurl abort the transfer.
    if (t.failure) return 0;
    const std::string_view line(data, length);
    // The blank line ends a header block, so the status and all headers are known by then.
    if (line != "\r\n" && line != "\n") return length;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return length; // an interim response; the real one follows
    return t.checkResponse() ? length : 0;
}

size_t HttpsGet::Transfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t length = size * count;
    t.lastActivity = Clock::now();
    t.result.bytesDelivered += length;
    // Covers the case where body bytes come before a header block has been checked.
    if (t.failure || (!t.responseChecked && !t.checkResponse())) return 0;
    // Subtracting avoids overflow, and cannot wrap because the body never exceeds the limit. With
    // a limit of 16384 and 16000 bytes held, 384 more fit and 385 are refused.
    if (length > t.request.bodyLimit - t.result.body.size()) {
        t.failure = Outcome::bodyTooLarge;
        return 0;
    }
    t.result.body.insert(t.result.body.end(), data, data + length);
    return length;
}

// libcurl calls this with the context it is about to use. The transfer is stored in it because
// OpenSSL's certificate callback has no user pointer; failing here stops the connection.
CURLcode HttpsGet::Transfer::onSslContext(CURL*, void* context, void* self) {
    auto* ctx = static_cast<SSL_CTX*>(context);
    if (transferIndex() < 0 || SSL_CTX_set_ex_data(ctx, transferIndex(), self) != 1)
        return CURLE_SSL_CONNECT_ERROR;
    SSL_CTX_set_client_cert_cb(ctx, &Transfer::onClientCertificateRequest);
    return CURLE_OK;
}

// Runs when the server asks for a client certificate: none is offered, and the transfer ends.
int HttpsGet::Transfer::onClientCertificateRequest(SSL* ssl, X509**, EVP_PKEY**) {
    auto* t = static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), transferIndex()));
    if (t != nullptr && !t->failure) t->failure = Outcome::clientCertificate;
    // Zero tells OpenSSL to go on without a certificate; the loop in run() sees `failure` and ends
    // the transfer.
    return 0;
}

// Only a successful result keeps its body. Exceptions from the callback stop here, since one
// leaving the thread would end the program, and dropping the callback releases what it captured.
void HttpsGet::Transfer::finish(Outcome outcome) noexcept {
    result.outcome = outcome;
    if (outcome != Outcome::ok) result.body.clear();
    try {
        if (finished) finished(std::move(result));
    } catch (...) {
    }
    finished = nullptr;
}

void HttpsGet::Transfer::run() {
    easy = multi != nullptr ? curl_easy_init() : nullptr;
    curl_slist* headers = nullptr;
    bool headersOk = true;
    for (const std::string& header : request.headers) {
        // A failed append returns null but leaves the old list intact, so that list is kept and
        // can still be freed.
        curl_slist* grown = curl_slist_append(headers, header.c_str());
        if (grown == nullptr)
            headersOk = false;
        else
            headers = grown;
    }
    if (easy == nullptr || !headersOk) {
        if (easy != nullptr) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        finish(Outcome::transport);
        return;
    }

    bool set = true;
    auto opt = [&](CURLoption option, auto value) {
        // After one option fails the rest are skipped and the handle is never added, so no
        // transfer runs with a rule missing.
        set = set && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    opt(CURLOPT_URL, request.url.c_str());
    opt(CURLOPT_PROTOCOLS_STR, "https");
    opt(CURLOPT_HTTPGET, 1L);
    opt(CURLOPT_FOLLOWLOCATION, 0L); // a redirect is the final response, and fails the status check
    opt(CURLOPT_HTTPHEADER, headers);
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_QUICK_EXIT, 1L); // a pending name lookup never holds up a cancelled transfer
    opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // No credentials of any kind: none from the address, none from ~/.netrc, no client certificate.
    opt(CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
    opt(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    opt(CURLOPT_SSL_VERIFYPEER, 1L);
    opt(CURLOPT_SSL_VERIFYHOST, 2L);
    opt(CURLOPT_SSL_CTX_FUNCTION, &Transfer::onSslContext);
    opt(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
    if (!request.testTrustAnchorsFile.empty()) {
        opt(CURLOPT_CAINFO, request.testTrustAnchorsFile.c_str());
        // Clears the default certificate directory, so that only the file above supplies trust
        // anchors.
        opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (request.testNoProxy) opt(CURLOPT_PROXY, "");
    // Cookies stay off: no cookie file or jar is ever named, so the cookie engine never starts.
    opt(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    opt(CURLOPT_HEADERDATA, static_cast<void*>(this));
    opt(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    opt(CURLOPT_WRITEDATA, static_cast<void*>(this));

    // Both timeouts are kept here on the steady clock, so neither ends a transfer early.
    bool added = set && curl_multi_add_handle(multi, easy) == CURLM_OK;
    const auto start = Clock::now();
    // The idle clock starts now, so name lookup, connecting and the TLS handshake count against it
    // until the first header arrives.
    lastActivity = start;
    std::optional<CURLcode> completed;
    while (added && !completed && !failure) {
        if (stop.load()) {
            failure = Outcome::cancelled;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            failure = Outcome::transport;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE) completed = message->data.result;
        // Checked before the clocks, so a transfer that finished in this step is not reported as
        // timed out.
        if (completed || failure) break;

        const auto now = Clock::now();
        const auto idleEnd = lastActivity + request.idleTimeout,
                   resourceEnd = start + request.resourceTimeout;
        // Idle wins when both limits have passed.
        if (now >= idleEnd)
            failure = Outcome::idleTimeout;
        else if (now >= resourceEnd)
            failure = Outcome::resourceTimeout;
        if (failure) break;
        // Rounded up so the poll does not wake just short of the deadline: 299.7 ms left waits
        // 300. With the default limits and last activity at 1000 ms, the idle end is 5500 and the
        // resource end 5000, so the wait runs to 5000.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(idleEnd, resourceEnd) - now);
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(1, wait.count())), nullptr);
    }
    // The order matters: the easy handle leaves the multi handle before its cleanup, and the
    // header list, which libcurl does not copy, is freed last.
    if (added) curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    easy = nullptr;
    curl_slist_free_all(headers);

    // A recorded failure comes first, because libcurl's own code for an aborted callback would
    // only say that a write failed.
    if (failure)
        finish(*failure);
    else if (!added || !completed)
        finish(Outcome::transport);
    else if (*completed != CURLE_OK || !responseChecked)
        finish(Outcome::transport);
    else
        finish(Outcome::ok);
}

HttpsGet::HttpsGet(GetRequest request, std::function<void(GetResult)> finished)
    : transfer_(std::make_unique<Transfer>()) {
    initialiseOnce();
    transfer_->request = std::move(request);
    transfer_->finished = std::move(finished);
    transfer_->multi = curl_multi_init();
    try {
        thread_ = std::thread([t = transfer_.get()] { t->run(); });
    } catch (const std::system_error&) {
        // No thread exists in this case, so the callback runs here, before the constructor
        // returns.
        transfer_->finish(Outcome::transport);
    }
}

// The multi handle is freed only after the join, as the thread uses it until then. Must not run
// inside the callback, where the thread would join itself.
HttpsGet::~HttpsGet() {
    cancel();
    if (thread_.joinable()) thread_.join();
    if (transfer_->multi != nullptr) curl_multi_cleanup(transfer_->multi);
}

void HttpsGet::cancel() noexcept {
    // The flag is set before the wake-up, so the woken loop finds it. A wake-up sent between polls
    // makes the next poll return at once.
    transfer_->stop.store(true);
    if (transfer_->multi != nullptr) curl_multi_wakeup(transfer_->multi);
}

} // namespace zrv::platform::net
