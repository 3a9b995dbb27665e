/*
 * Runs the update request against a local HTTPS server and checks which code it delivers, how
 * often and on which thread. A Case gives the server a script for its side of the connection;
 * check() starts a request against it, and the request hands its result to MainQueue as a closure
 * that the test thread runs. The codes are 3 for a confirmed build, 2 for a newer release and 4
 * for a refusal, failure or cancellation. The later tests cover the format, cancelling,
 * destruction, a second start and the address. The queue and whatever the callbacks refer to must
 * outlive the request, since destroying it can still dispatch a result.
 */
#include "updates/update_request.h"

#include "tests/support/https_test_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zrv::test::answer;
using zrv::test::chunk;
using zrv::test::headThenStall;
using zrv::test::httpResponse;
using Request = zrv::updates::ZRVTesselVST3View_IssueHeaderUpdateRequest;
using Server = zrv::test::HttpsTestServer;
using Connection = Server::Connection;

// The main queue of these tests: closures run when the test thread asks for them.
class MainQueue {
public:
    // The returned function keeps a pointer to this queue and may be called from the request's
    // thread, hence the lock. The queue must therefore outlive the request that holds the
    // function.
    zrv::updates::MainQueueDispatch dispatcher() {
        return [this](std::function<void()> closure) {
            std::lock_guard lock(mutex_);
            closures_.push_back(std::move(closure));
            ready_.notify_all();
        };
    }
    // Waits up to the guard for a closure and returns false if none came. With a guard of zero it
    // just looks, which lets a loop drain the queue.
    bool runNext(std::chrono::seconds guard) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, guard, [&] { return !closures_.empty(); })) return false;
        auto closure = std::move(closures_.front());
        closures_.pop_front();
        // The closure is moved out and the lock released before it runs. If it dispatched another
        // closure while the lock was held, the test thread would lock the same mutex twice.
        lock.unlock();
        closure();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> closures_;
};

// Keeps a list of codes rather than the last one, so that a second delivery or a missing one fails
// the comparison.
struct Checked {
    std::vector<int> codes;
    bool onMainThread = true;
};

// One check against `server`: waits (with a guard far above any timeout) for the first delivery, destroys
// the request, which joins its thread, then runs whatever else was dispatched.
Checked check(const Server& server, const std::function<void(Request&)>& whileRunning = nullptr,
              const std::string& format = "vst3") {
    // Declared outside the inner block so that both are still there when closures run after the
    // request is gone.
    MainQueue main;
    Checked checked;
    const auto mainThread = std::this_thread::get_id();
    {
        Request request(main.dispatcher(), format);
        // Has to come before start(), so that the request goes to the test server and accepts its
        // certificate authority.
        request.useTestServer(server.origin(), server.trustAnchorsFile());
        request.start([&](int code) {
            checked.codes.push_back(code);
            // Once false it stays false, so one delivery on the wrong thread is enough to fail.
            checked.onMainThread = checked.onMainThread && std::this_thread::get_id() == mainThread;
        });
        // Runs on the test thread after start() and before any closure has run, so the hook can
        // cancel or start again while no result has been delivered yet.
        if (whileRunning) whileRunning(request);
        EXPECT_TRUE(main.runNext(60s));
    }
    // Empties the queue after the request's thread has been joined. Nothing can be added by then,
    // so a surplus delivery is sure to be counted.
    while (main.runNext(0s)) {
    }
    return checked;
}

// The version and minimum system are raw JSON arrays such as "[2,1,0]"; the architecture and the
// channel are fixed.
std::string release(const char* os, int sequence, const char* version, const char* minOs,
                    const char* format = "vst3") {
    return std::string("{\"os\":\"") + os + "\",\"format\":\"" + format + "\",\"arch\":\"x86_64\",\"channel\":\"stable\"," +
           "\"sequence\":" + std::to_string(sequence) + ",\"version\":" + version + ",\"min_os\":" + minOs +
           "}";
}

std::string manifest(const std::string& releases) {
    return "{\"schema\":1,\"product\":\"tessel\",\"releases\":[" + releases + "]}";
}

// Sequence 2 and version 2.0.0 match this build, and a minimum of 0.0.0 is met by any kernel.
const std::string upToDate = manifest(release("linux", 2, "[2,0,0]", "[0,0,0]"));
const std::string newer = manifest(release("linux", 3, "[2,1,0]", "[3,0,0]"));
// The first part is the largest 32-bit number, which no real kernel version reaches, so the
// release is newer but cannot be used here.
const std::string newerThanThisKernel = manifest(release("linux", 3, "[2,1,0]", "[4294967295,0,0]"));
const std::string forMacOnly = manifest(release("macos", 2, "[2,0,0]", "[0,0,0]"));
const std::string json = "Content-Type: application/json";

// Declares no length, so the receiver learns the size of the body only while reading it.
const std::string chunkedHead = "HTTP/1.1 200 OK\r\n" + json + "\r\nTransfer-Encoding: chunked\r\n\r\n";

std::string padded(const std::string& body, std::size_t size) {
    return body + std::string(size - body.size(), ' ');
}

// Cases that leave out the options use the server's defaults; the Tls table changes one option at
// a time.
struct Case {
    const char* name;
    Server::Script script;
    int expected;
    Server::Options options = {};
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class UpdateRequest : public testing::TestWithParam<Case> {};

// Every refusal below carries a manifest that would otherwise confirm this build (3).
TEST_P(UpdateRequest, DeliversItsCodeOnceOnTheMainQueue) {
    const Case& c = GetParam();
    Server server(c.script, c.options);
    const Checked checked = check(server);
    EXPECT_EQ(checked.codes, std::vector<int>{c.expected});
    EXPECT_TRUE(checked.onMainThread);
    EXPECT_LE(server.connections(), 1); // no redirect followed, nothing retried
    // Checks the request heads the server recorded. If there are none, the loop checks nothing, so
    // the code above remains the main evidence.
    for (const std::string& head : server.requestHeads())
        EXPECT_EQ(head.rfind("GET /updates/v1/tessel.json ", 0), 0u);
}

auto name = [](const auto& info) { return std::string(info.param.name); };

// Status, headers and framing are judged as well as the body. The limit holds for both framings: a
// declared length of 16385 is refused, and so are chunks of 16000 + 385 = 16385 bytes, while a
// body of exactly 16384 gives 3. The redirects carry a good manifest too, so a 4 shows that
// neither the body nor the new location was used.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateRequest,
    testing::Values(
        Case{"UpToDate", answer(httpResponse("200 OK", {json}, upToDate)), 3},
        Case{"NewerRelease", answer(httpResponse("200 OK", {json}, newer)), 2},
        Case{"NewerReleaseNeedsNewerKernel", answer(httpResponse("200 OK", {json}, newerThanThisKernel)), 4},
        Case{"OnlyOtherPlatforms", answer(httpResponse("200 OK", {json}, forMacOnly)), 4},
        Case{"CharsetParameter",
             answer(httpResponse("200 OK", {"Content-Type: application/json; charset=utf-8"}, upToDate)), 3},
        Case{"BodyAtLimit", answer(httpResponse("200 OK", {json}, padded(upToDate, 16384))), 3},
        Case{"MovedPermanently",
             answer(httpResponse("301 Moved Permanently", {json, "Location: /updates/v1/tessel.json"},
                                 upToDate)),
             4},
        Case{"Found", answer(httpResponse("302 Found", {json, "Location: /other.json"}, upToDate)), 4},
        Case{"NotFound", answer(httpResponse("404 Not Found", {json}, upToDate)), 4},
        Case{"Html", answer(httpResponse("200 OK", {"Content-Type: text/html"}, upToDate)), 4},
        Case{"Gzip", answer(httpResponse("200 OK", {json, "Content-Encoding: gzip"}, upToDate)), 4},
        Case{"DeclaredLengthOverLimit",
             headThenStall("HTTP/1.1 200 OK\r\n" + json + "\r\nContent-Length: 16385\r\n\r\n"), 4},
        Case{"ChunkedBodyPastLimit",
             answer(chunkedHead + chunk(padded(upToDate, 16000)) + chunk(std::string(385, ' ')) + chunk("")),
             4},
        Case{"EmptyBody", answer(httpResponse("200 OK", {json}, "")), 4},
        Case{"ClosedMidBody",
             [](Connection& c) {
                 // The header promises 10 bytes more than are sent. What does arrive is a complete
                 // manifest that would give 3, so the expected 4 shows that a cut-off body is
                 // refused even when it can be parsed.
                 if (!c.readRequestHead().empty())
                     c.write("HTTP/1.1 200 OK\r\n" + json + "\r\nContent-Length: " +
                             std::to_string(upToDate.size() + 10) + "\r\n\r\n" + upToDate);
             },
             4},
        Case{"ClosedMidChunkedBody",
             [](Connection& c) {
                 // The closing empty chunk is left out, so the body never ends properly although
                 // the whole manifest has arrived.
                 if (!c.readRequestHead().empty()) c.write(chunkedHead + chunk(upToDate));
             },
             4}),
    name);

// The server would answer with a good manifest each time, so a 4 comes from the handshake. A
// server that merely requests a client certificate is refused just like one that requires it.
INSTANTIATE_TEST_SUITE_P(Tls, UpdateRequest,
                         testing::Values(Case{"ClientCertificateRequested",
                                              answer(httpResponse("200 OK", {json}, upToDate)),
                                              4,
                                              {.client = Server::ClientCertificate::requested}},
                                         Case{"ClientCertificateRequired",
                                              answer(httpResponse("200 OK", {json}, upToDate)),
                                              4,
                                              {.client = Server::ClientCertificate::required}},
                                         Case{"CertificateForOtherName",
                                              answer(httpResponse("200 OK", {json}, upToDate)),
                                              4,
                                              {.certificate = Server::Certificate::otherName}},
                                         Case{"CertificateFromUnknownAuthority",
                                              answer(httpResponse("200 OK", {json}, upToDate)),
                                              4,
                                              {.certificate = Server::Certificate::untrusted}}),
                         name);

// These take the real 4.5 s and 5 s; each is its own test so that they run side by side.
INSTANTIATE_TEST_SUITE_P(Timeouts, UpdateRequest,
                         testing::Values(Case{"ServerStalls", headThenStall(""), 4},
                                         Case{"ServerTricklesPastFiveSeconds",
                                              [](Connection& c) {
                                                  if (c.readRequestHead().empty() || !c.write(chunkedHead))
                                                      return;
                                                  // A space every 250 ms keeps data flowing, so a
                                                  // limit on silence would not fire. Five seconds
                                                  // bring about 20 bytes, far below the size limit,
                                                  // which leaves the total time as the reason to stop.
                                                  // The loop ends when pause() or write() returns
                                                  // false.
                                                  while (c.pause(250ms) && c.write(chunk(" "))) {
                                                  }
                                              },
                                              4}),
                         name);

// The script keeps a reference to the promise, so the promise must be declared before the server
// and outlive it.
Server::Script stallAfterRequest(std::promise<void>& asked) {
    return [&asked](Connection& c) {
        if (c.readRequestHead().empty()) return;
        // Set after the request head has been read, which tells the test that the request is truly
        // waiting for an answer. A promise can be set once, so this script serves a single
        // request.
        asked.set_value();
        c.stall();
    };
}

// The LV2 editor asks for its own format: next to this VST3 build's entry, a newer LV2 release.
TEST(UpdateRequestFormat, EachFormatReadsItsOwnRelease) {
    const std::string both =
        manifest(release("linux", 2, "[2,0,0]", "[0,0,0]") + "," + release("linux", 3, "[2,1,0]", "[0,0,0]", "lv2"));
    // The same manifest gives 3 for "vst3", whose entry has this build's sequence 2, and 2 for
    // "lv2", whose entry has sequence 3.
    for (const auto& [format, expected] : {std::pair<std::string, int>{"vst3", 3}, {"lv2", 2}}) {
        Server server(answer(httpResponse("200 OK", {json}, both)));
        EXPECT_EQ(check(server, nullptr, format).codes, std::vector<int>{expected}) << format;
    }
}

TEST(UpdateRequestLifetime, CancelDeliversFourOnce) {
    std::promise<void> asked;
    Server server(stallAfterRequest(asked));
    const Checked checked = check(server, [&](Request& request) {
        // A failing ASSERT leaves just this lambda; check() then carries on and waits for the
        // delivery.
        ASSERT_EQ(asked.get_future().wait_for(60s), std::future_status::ready);
        request.cancel();
        // The second call must have no effect: two deliveries would make the list {4, 4}.
        request.cancel();
    });
    EXPECT_EQ(checked.codes, std::vector<int>{4});
    EXPECT_TRUE(checked.onMainThread);
}

TEST(UpdateRequestLifetime, DestroyingARunningRequestDeliversFourOnce) {
    std::promise<void> asked;
    Server server(stallAfterRequest(asked));
    MainQueue main;
    std::vector<int> codes;
    {
        // No format is passed, so this also uses the constructor's default.
        Request request(main.dispatcher());
        request.useTestServer(server.origin(), server.trustAnchorsFile());
        request.start([&](int code) { codes.push_back(code); });
        // Without this wait the request could be destroyed before it had reached the server, and
        // the test would not cover a running one.
        ASSERT_EQ(asked.get_future().wait_for(60s), std::future_status::ready);
    }
    EXPECT_TRUE(codes.empty()); // nothing runs before the main queue does
    while (main.runNext(0s)) {
    }
    // The closure runs after the request has been destroyed, so it must not depend on the request
    // object.
    EXPECT_EQ(codes, std::vector<int>{4});
}

TEST(UpdateRequestLifetime, StartsOnlyOnce) {
    Server server(answer(httpResponse("200 OK", {json}, upToDate)));
    int second = 0;
    // The hook calls start() again on a request that is already started; the second callback must
    // be dropped without replacing the first.
    const Checked checked = check(server, [&](Request& request) { request.start([&](int) { ++second; }); });
    EXPECT_EQ(checked.codes, std::vector<int>{3});
    EXPECT_EQ(second, 0);
    // Exactly one connection shows that the second start() did not contact the server either.
    EXPECT_EQ(server.connections(), 1);
}

TEST(UpdateRequestAddress, IsTheManifestPathOnTheConfiguredHost) {
    // The host is a string literal supplied by the build, joined to its neighbours at compile
    // time. No test server is set here, so this is the address for normal use.
    EXPECT_EQ(Request::manifestUrl(), "https://" ZRV_TEST_UPDATE_HOST "/updates/v1/tessel.json");
}

} // namespace
