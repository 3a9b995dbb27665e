/*
 * Runs single HTTPS transfers against a test server whose script decides what a connection gets,
 * and checks the result that comes back. A Case pairs a script with the expected outcome and body;
 * fetch starts the transfer, waits for the callback and reports the result, the number of calls
 * and the time taken. The tables cover status, headers, length and TLS, and the single tests cover
 * the headers sent, the size limit, both timeouts, cancelling and destruction. Callbacks and
 * scripts share promises and counters with the test body, so these are declared before the object
 * that uses them.
 */
#include "platform/net/https_get.h"

#include "tests/support/https_test_server.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace {

using namespace std::chrono_literals;
using zrv::platform::net::GetRequest;
using zrv::platform::net::GetResult;
using zrv::platform::net::HttpsGet;
using zrv::platform::net::Outcome;
using zrv::test::answer;
using zrv::test::chunk;
using zrv::test::headThenStall;
using zrv::test::httpResponse;
using Server = zrv::test::HttpsTestServer;
using Connection = Server::Connection;
using Clock = std::chrono::steady_clock;

constexpr std::size_t limit = 16384;

GetRequest requestFor(const Server& server) {
    GetRequest request;
    request.url = server.origin() + "/manifest.json";
    // The body is asked for uncompressed; an answer marked as gzip all the same must end in
    // contentEncoding, as the Gzip case checks.
    request.headers = {"Accept: application/json", "Accept-Encoding: identity"};
    request.bodyLimit = limit;
    request.mimeType = "application/json";
    // These anchors let the server's normal certificate pass. The otherName and untrusted cases
    // must fail in spite of them.
    request.testTrustAnchorsFile = server.trustAnchorsFile();
    request.testNoProxy = true;
    return request;
}

struct Fetched {
    GetResult result;
    int calls = 0;
    Clock::duration elapsed{};
};

// Runs one transfer to its end. The wait is only a guard against a hang, far above any timeout.
Fetched fetch(const Server& server, std::function<void(HttpsGet&)> whileRunning = nullptr) {
    std::promise<GetResult> promise;
    auto future = promise.get_future();
    std::atomic<int> calls{0};
    const auto start = Clock::now();
    // Needs no atomic: the callback writes it before set_value, and it is read after the future is
    // ready.
    Clock::duration elapsed{};
    {
        HttpsGet get(requestFor(server), [&](GetResult result) {
            elapsed = Clock::now() - start;
            // Calls after the first are counted but not passed on, because a second set_value
            // would throw.
            if (calls++ == 0) promise.set_value(std::move(result));
        });
        if (whileRunning) whileRunning(get);
        // ASSERT needs a void function, so a timeout is only recorded here. Leaving the block then
        // destroys get, which has to end the transfer with a callback, and that gives future.get()
        // below its value. Reading calls after the block also catches a late second callback.
        EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
    }
    return {future.get(), calls.load(), elapsed};
}

const std::string json = "application/json";
// Left without the closing blank line so that a case can add headers; chunkedHead adds the blank
// line itself.
const std::string okHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
const std::string chunkedHead = okHead + "Transfer-Encoding: chunked\r\n\r\n";

// The body defaults to empty, so the failing cases also check that no part of a body is handed
// over.
struct Case {
    const char* name;
    Server::Script script;
    Outcome expected;
    std::string body = "";
    Server::Options options = {};
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class HttpsGetRules : public testing::TestWithParam<Case> {};

TEST_P(HttpsGetRules, EndsWithTheOutcome) {
    const Case& c = GetParam();
    Server server(c.script, c.options);
    const Fetched got = fetch(server);
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.result.outcome, c.expected) << outcomeName(got.result.outcome);
    EXPECT_EQ(std::string(got.result.body.begin(), got.result.body.end()), c.body);
    EXPECT_LE(server.connections(), 1); // nothing retried, no redirect followed
}

// Exactly 16384 bytes, the largest body that still passes; ChunkedToLimit sends it as 10000 +
// 6384.
const std::string atLimit = std::string(limit, ' ');

// Several rows fix the order and strictness of the rules. Unauthorized has no content type and
// still ends in status, so the status is judged first. Gzip declares 20 bytes and offers none, and
// DeclaredLengthOverLimit does the same with 16385, one over the limit, so both must be settled
// from the head alone. JsonLikeType begins like the wanted type but is a different one, and
// IdentityThenGzip shows that a first harmless Content-Encoding line does not excuse the second.
INSTANTIATE_TEST_SUITE_P(
    Responses, HttpsGetRules,
    testing::Values(
        Case{"Ok", answer(httpResponse("200 OK", {"Content-Type: " + json}, "{}")), Outcome::ok, "{}"},
        Case{"CharsetParameter",
             answer(httpResponse("200 OK", {"Content-Type: application/json; charset=utf-8"}, "[1]")),
             Outcome::ok, "[1]"},
        Case{"MimeTypeCase", answer(httpResponse("200 OK", {"Content-Type: Application/JSON"}, "[]")),
             Outcome::ok, "[]"},
        Case{"IdentityEncoding",
             answer(httpResponse("200 OK", {"Content-Type: " + json, "Content-Encoding: Identity"}, "{}")),
             Outcome::ok, "{}"},
        Case{"EmptyBody", answer(httpResponse("200 OK", {"Content-Type: " + json}, "")), Outcome::ok, ""},
        Case{"DeclaredLengthAtLimit", answer(httpResponse("200 OK", {"Content-Type: " + json}, atLimit)),
             Outcome::ok, atLimit},
        Case{"ChunkedToLimit",
             answer(chunkedHead + chunk(atLimit.substr(0, 10000)) + chunk(atLimit.substr(10000)) + chunk("")),
             Outcome::ok, atLimit},
        Case{"MovedPermanently",
             headThenStall("HTTP/1.1 301 Moved Permanently\r\nLocation: /manifest.json\r\nContent-Type: " +
                           json + "\r\nContent-Length: 2\r\n\r\n{}"),
             Outcome::status},
        Case{"Found",
             headThenStall("HTTP/1.1 302 Found\r\nLocation: /elsewhere.json\r\nSet-Cookie: a=b\r\n"
                           "Content-Length: 0\r\n\r\n"),
             Outcome::status},
        Case{"NotFound", answer(httpResponse("404 Not Found", {"Content-Type: " + json}, "{}")),
             Outcome::status},
        Case{"Unauthorized",
             answer(httpResponse("401 Unauthorized", {"WWW-Authenticate: Basic realm=\"x\""}, "")),
             Outcome::status},
        Case{"Html", headThenStall(httpResponse("200 OK", {"Content-Type: text/html"}, "")),
             Outcome::mimeType},
        Case{"JsonLikeType", answer(httpResponse("200 OK", {"Content-Type: application/json-seq"}, "{}")),
             Outcome::mimeType},
        Case{"NoContentType", answer(httpResponse("200 OK", {}, "{}")), Outcome::mimeType},
        Case{"Gzip", headThenStall(okHead + "Content-Encoding: gzip\r\nContent-Length: 20\r\n\r\n"),
             Outcome::contentEncoding},
        Case{"IdentityThenGzip",
             answer(httpResponse(
                 "200 OK", {"Content-Type: " + json, "Content-Encoding: identity", "Content-Encoding: gzip"},
                 "{}")),
             Outcome::contentEncoding},
        Case{"DeclaredLengthOverLimit", headThenStall(okHead + "Content-Length: 16385\r\n\r\n"),
             Outcome::contentLength},
        Case{"ClosedMidBody",
             [](Connection& c) {
                 // Declares 100 bytes, writes 11 and returns. The part received must not pass as a
                 // body.
                 if (!c.readRequestHead().empty())
                     c.write(okHead + "Content-Length: 100\r\n\r\n{\"schema\":1");
             },
             Outcome::transport},
        Case{"ClosedMidChunkedBody",
             [](Connection& c) {
                 // The closing zero-length chunk is left out, and its absence is what marks a
                 // chunked body as incomplete.
                 if (!c.readRequestHead().empty()) c.write(chunkedHead + chunk("{\"schema\":1"));
             },
             Outcome::transport}),
    [](const auto& info) { return std::string(info.param.name); });

// These servers have a good 200 answer ready, yet none of it may be delivered. A server that
// merely requests a client certificate ends the transfer just like one that requires it.
INSTANTIATE_TEST_SUITE_P(Tls, HttpsGetRules,
                         testing::Values(Case{"ClientCertificateRequested",
                                              answer(httpResponse("200 OK", {"Content-Type: " + json}, "{}")),
                                              Outcome::clientCertificate,
                                              "",
                                              {.client = Server::ClientCertificate::requested}},
                                         Case{"ClientCertificateRequired",
                                              answer(httpResponse("200 OK", {"Content-Type: " + json}, "{}")),
                                              Outcome::clientCertificate,
                                              "",
                                              {.client = Server::ClientCertificate::required}},
                                         Case{"CertificateForOtherName",
                                              answer(httpResponse("200 OK", {"Content-Type: " + json}, "{}")),
                                              Outcome::transport,
                                              "",
                                              {.certificate = Server::Certificate::otherName}},
                                         Case{"CertificateFromUnknownAuthority",
                                              answer(httpResponse("200 OK", {"Content-Type: " + json}, "{}")),
                                              Outcome::transport,
                                              "",
                                              {.certificate = Server::Certificate::untrusted}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpsGet, SendsOnlyTheGivenHeadersAndNoCredentials) {
    Server server(answer(httpResponse("200 OK", {"Content-Type: " + json}, "{}")));
    ASSERT_EQ(fetch(server).result.outcome, Outcome::ok);
    const auto heads = server.requestHeads();
    ASSERT_EQ(heads.size(), 1u);
    const std::string& head = heads[0];
    // With position 0, rfind can match only at the very start, so this is a prefix test.
    EXPECT_EQ(head.rfind("GET /manifest.json HTTP/1.1\r\n", 0), 0u) << head;
    // The leading line break ties the match to the start of a header line.
    EXPECT_NE(head.find("\r\nAccept: application/json\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nAccept-Encoding: identity\r\n"), std::string::npos) << head;
    for (const char* absent : {"\r\nCookie:", "\r\nAuthorization:", "\r\nAccept: */*"})
        EXPECT_EQ(head.find(absent), std::string::npos) << absent << " in " << head;
}

// A chunked body that keeps growing: the transfer stops at the first chunk past the limit.
TEST(HttpsGet, StopsReadingAsSoonAsTheBodyPassesTheLimit) {
    // The offer is 64 MiB, so a client that read on to the end would show up in bytesWritten.
    constexpr std::size_t piece = 1000, offered = std::size_t{64} << 20;
    Server server([](Connection& c) {
        if (c.readRequestHead().empty() || !c.write(chunkedHead)) return;
        const std::string data = chunk(std::string(piece, ' '));
        for (std::size_t sent = 0; sent < offered; sent += piece)
            if (!c.write(data)) return;
        c.write(chunk(""));
    });
    const Fetched got = fetch(server);
    EXPECT_EQ(got.result.outcome, Outcome::bodyTooLarge);
    EXPECT_TRUE(got.result.body.empty());
    // Sixteen pieces make 16000 bytes and fit; the 17th brings 17000, past 16384. One piece of
    // overshoot is allowed because the excess shows only once it has arrived.
    EXPECT_GT(got.result.bytesDelivered, limit);
    EXPECT_LE(got.result.bytesDelivered, limit + piece);
    EXPECT_LT(server.bytesWritten(), offered);
}

TEST(HttpsGet, ServerSilentAfterTheRequestEndsInTheIdleTimeout) {
    Server server([](Connection& c) {
        if (!c.readRequestHead().empty()) c.stall();
    });
    const Fetched got = fetch(server);
    EXPECT_EQ(got.result.outcome, Outcome::idleTimeout) << outcomeName(got.result.outcome);
    // Only a lower bound is checked: a busy machine may take longer, but the timeout must not
    // strike early.
    EXPECT_GE(got.elapsed, 4500ms);
}

// Data every 250 ms keeps the idle timeout away; the whole transfer still ends at 5 s.
TEST(HttpsGet, TrickleEndsInTheResourceTimeout) {
    Server server([](Connection& c) {
        if (c.readRequestHead().empty() || !c.write(chunkedHead)) return;
        // The condition does the work: wait, then send one space. It goes on until a pause or a
        // write reports failure.
        while (c.pause(250ms) && c.write(chunk(" "))) {
        }
    });
    // Five seconds hold about 20 such bytes, far below the body limit, so size cannot end this
    // transfer.
    const Fetched got = fetch(server);
    EXPECT_EQ(got.result.outcome, Outcome::resourceTimeout) << outcomeName(got.result.outcome);
    EXPECT_GE(got.elapsed, 5000ms);
    EXPECT_GE(got.result.bytesDelivered, 10u); // bytes kept arriving past the 4.5 s idle limit
}

TEST(HttpsGet, CancelEndsAWaitingTransfer) {
    // Set once the server has read the request, so that cancel meets a transfer waiting for its
    // answer and not one still connecting. Declared before the server because the script refers to
    // it.
    std::promise<void> asked;
    Server server([&](Connection& c) {
        if (c.readRequestHead().empty()) return;
        asked.set_value();
        c.stall();
    });
    const Fetched got = fetch(server, [&](HttpsGet& get) {
        ASSERT_EQ(asked.get_future().wait_for(60s), std::future_status::ready);
        get.cancel();
        // A second cancel must change nothing: the callback still runs once.
        get.cancel();
    });
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.result.outcome, Outcome::cancelled) << outcomeName(got.result.outcome);
}

TEST(HttpsGet, DestroyingARunningTransferFinishesItOnce) {
    std::promise<void> asked;
    Server server([&](Connection& c) {
        if (c.readRequestHead().empty()) return;
        asked.set_value();
        c.stall();
    });
    std::atomic<int> calls{0};
    // Starts as ok, a value the test does not accept, so a callback that never ran would be
    // noticed.
    Outcome outcome = Outcome::ok;
    {
        // Nothing calls cancel here. The destructor at the end of the block has to end the
        // transfer and must not return before the callback has run, since calls and outcome are
        // read straight afterwards.
        HttpsGet get(requestFor(server), [&](GetResult r) {
            outcome = r.outcome;
            ++calls;
        });
        ASSERT_EQ(asked.get_future().wait_for(60s), std::future_status::ready);
    }
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(outcome, Outcome::cancelled);
}

} // namespace
