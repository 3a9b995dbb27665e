/*
 * Fetches the manifest once and passes the result code to the caller through the main queue. The
 * transfer callback holds the shared Completion and its own copy of the format, never the request
 * object, so it can still run after that object is destroyed. The test server must be set before
 * start, which reads it while building the request.
 */
#include "updates/update_request.h"

#include "platform/net/https_get.h"
#include "platform/os_version.h"
#include "updates/release_selection.h"

#include <string_view>
#include <utility>

namespace zrv::updates {

namespace {

constexpr std::string_view manifestPath = "/updates/v1/tessel.json";

// This build, as the manifest names it.
constexpr Identity buildIdentity{"tessel", {2, 0, 0}, 2, false};

int resultOf(const platform::net::GetResult& got, std::string_view format) {
    if (got.outcome != platform::net::Outcome::ok || got.body.empty()) return resultFailed;
    const Target target{"linux", format, "x86_64", platform::osVersion()};
    // The view borrows the body in `got`, which outlives the synchronous select call.
    const std::string_view bytes(reinterpret_cast<const char*>(got.body.data()), got.body.size());
    return select(bytes, buildIdentity, target);
}

} // namespace

// Shared with the transfer thread, which may finish after the request object is gone.
struct ZRVTesselVST3View_IssueHeaderUpdateRequest::Completion {
    std::mutex mutex;
    std::function<void(int)> done;
    MainQueueDispatch mainQueue;

    void deliver(int code) noexcept {
        std::function<void(int)> taken;
        {
            std::lock_guard lock(mutex);
            // Taking `done` out under the lock lets just one caller have it; a second deliver
            // finds it empty and returns. The lock is released before dispatching, so no outside
            // code runs while it is held.
            taken = std::exchange(done, nullptr);
        }
        if (!taken) return;
        try {
            mainQueue([taken = std::move(taken), code] { taken(code); });
        } catch (...) {
        }
    }
};

ZRVTesselVST3View_IssueHeaderUpdateRequest::ZRVTesselVST3View_IssueHeaderUpdateRequest(
    MainQueueDispatch mainQueue, std::string format)
    : mainQueue_(std::move(mainQueue)), format_(std::move(format)) {}

ZRVTesselVST3View_IssueHeaderUpdateRequest::~ZRVTesselVST3View_IssueHeaderUpdateRequest() {
    // Ends the transfer while the other members still exist; the callback keeps its own reference
    // to the Completion.
    session_.reset();
}

std::string ZRVTesselVST3View_IssueHeaderUpdateRequest::manifestUrl() {
    return std::string("https://") + ZRV_UPDATE_HOST + std::string(manifestPath);
}

void ZRVTesselVST3View_IssueHeaderUpdateRequest::useTestServer(std::string origin,
                                                               std::string trustAnchorsFile) {
    testOrigin_ = std::move(origin);
    testTrustAnchors_ = std::move(trustAnchorsFile);
}

void ZRVTesselVST3View_IssueHeaderUpdateRequest::start(std::function<void(int)> done) {
    // `completion_` is never cleared, so it also marks the object as started. An empty `done`
    // returns before that mark, leaving a later start possible.
    if (completion_ || !done) return;
    completion_ = std::make_shared<Completion>();
    completion_->done = std::move(done);
    completion_->mainQueue = mainQueue_;

    platform::net::GetRequest request;
    request.url = testOrigin_.empty() ? manifestUrl() : testOrigin_ + std::string(manifestPath);
    request.testTrustAnchorsFile = testTrustAnchors_;
    request.testNoProxy = !testOrigin_.empty();
    // Identity encoding asks for an uncompressed body, since the bytes go to the JSON parser as
    // received.
    request.headers = {"Accept: application/json", "Accept-Encoding: identity"};
    request.idleTimeout = std::chrono::milliseconds(4500);
    request.resourceTimeout = std::chrono::milliseconds(5000);
    request.bodyLimit = manifestByteLimit;
    request.mimeType = "application/json";
    try {
        session_ = std::make_unique<platform::net::HttpsGet>(
            std::move(request),
            [completion = completion_, format = format_](platform::net::GetResult got) {
                completion->deliver(resultOf(got, format));
            });
    } catch (...) {
        // If the transfer cannot be created, the failure takes the same route as a normal result.
        completion_->deliver(resultFailed);
    }
}

void ZRVTesselVST3View_IssueHeaderUpdateRequest::cancel() {
    // Before start there is no session, so this does nothing and does not prevent a later start.
    if (session_) session_->cancel();
}

} // namespace zrv::updates
