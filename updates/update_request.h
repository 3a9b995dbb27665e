// One check for updates: an HTTPS GET of the release manifest, whose body goes to `select` with this
// build's identity and the running platform; the result code (2, 3 or 4) reaches `done` exactly once,
// through the main-queue dispatcher, even when the check is cancelled or the request destroyed first
// (a cancelled check gives 4). Create, start and cancel on the main thread; the transfer and the
// selection run on the request's own thread. Destruction cancels and waits briefly for that thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zrv::platform::net {
class HttpsGet;
}

namespace zrv::updates {

// Runs a closure later on the main thread; callable from any thread.
using MainQueueDispatch = std::function<void(std::function<void()>)>;

class ZRVTesselVST3View_IssueHeaderUpdateRequest {
public:
    // `format` is the plug-in format as the manifest names it ("vst3", "lv2").
    ZRVTesselVST3View_IssueHeaderUpdateRequest(MainQueueDispatch mainQueue, std::string format = "vst3");
    ~ZRVTesselVST3View_IssueHeaderUpdateRequest();
    ZRVTesselVST3View_IssueHeaderUpdateRequest(const ZRVTesselVST3View_IssueHeaderUpdateRequest&) = delete;
    ZRVTesselVST3View_IssueHeaderUpdateRequest&
    operator=(const ZRVTesselVST3View_IssueHeaderUpdateRequest&) = delete;

    // Starts the one fetch this object makes; later calls do nothing.
    void start(std::function<void(int)> done);
    void cancel();

    // The manifest address: https://<configured host>/updates/v1/tessel.json.
    static std::string manifestUrl();

    // Tests only, before start: fetch from `origin` ("https://127.0.0.1:port") instead of the configured
    // host, trusting only the certificates in the PEM file `trustAnchorsFile`.
    void useTestServer(std::string origin, std::string trustAnchorsFile);

private:
    struct Completion;

    MainQueueDispatch mainQueue_;
    std::string format_;
    std::shared_ptr<Completion> completion_;
    std::unique_ptr<platform::net::HttpsGet> session_;
    std::string testOrigin_, testTrustAnchors_;
};

} // namespace zrv::updates
