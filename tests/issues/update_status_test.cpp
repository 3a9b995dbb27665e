// The update check as the help popover shows it, against a local HTTPS server: the states of the three
// controls, the texts, fonts and colours of each outcome, stale completions and the watchdog.
#include "issues/zrv_tessel_vst3_view_issue_header.h"

#include "platform/ui/button.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/text_field.h"
#include "tests/support/https_test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zrv::issues::Format;
using zrv::issues::Product;
using zrv::monodial::editor::ZRVTesselVST3View_IssueHeader;
using zrv::test::httpResponse;
using Server = zrv::test::HttpsTestServer;
using Connection = Server::Connection;
using namespace zrv::platform;

constexpr const char* kIdle = "Check for Updates";
constexpr const char* kChecking = "Checking\u2026";
constexpr const char* kUpToDate = "You\u2019re up to date.";
constexpr const char* kNewer = "A new version is available.";
constexpr const char* kFailed = "Could not check for updates.";

// `version` is pasted in unquoted, so it must already be a JSON array such as "[2,1,0]".
std::string manifest(int sequence, const char* version) {
    return "{\"schema\":1,\"product\":\"tessel\",\"releases\":[{\"os\":\"linux\",\"format\":\"vst3\","
           "\"arch\":\"x86_64\",\"channel\":\"stable\",\"sequence\":" +
           std::to_string(sequence) + ",\"version\":" + version + ",\"min_os\":[0,0,0]}]}";
}

// Carries 2.0.0, the version the fixture gives the bar, so the check finds nothing newer; the next
// response raises both sequence and version.
const std::string upToDate =
    httpResponse("200 OK", {"Content-Type: application/json"}, manifest(2, "[2,0,0]"));
const std::string newer = httpResponse("200 OK", {"Content-Type: application/json"}, manifest(3, "[2,1,0]"));
const std::string notFound = httpResponse("404 Not Found", {"Content-Type: application/json"}, "{}");

// The response is captured by value because the script runs after this function has returned.
Server::Script answer(std::string response) {
    return [response](Connection& c) {
        if (!c.readRequestHead().empty()) c.write(response);
    };
}

void expectFont(const Font& font, const Font& expected) {
    EXPECT_EQ(font.face, expected.face);
    EXPECT_EQ(font.weight, expected.weight);
    EXPECT_EQ(font.size, expected.size);
}

// Puts a bar into a headless window and lets it talk to a local server. A test calls serve()
// first, then openMenu(), then presses the button. Two clocks are involved: the server works in
// real time, while the watchdog follows the clock of `ui`, which moves only through advance().
class UpdateStatus : public ::testing::Test {
protected:
    void SetUp() override {
        host = ui.makeHostWindow({157, 159}, {200, 300});
        // 133 + 26 = 159, so the bar spans the full width of the 157 by 159 window and ends at its
        // edge.
        bar = ZRVTesselVST3View_IssueHeader::initWithFrame({0, 133, 157, 26}, Product::Tessel, "2.0.0",
                                                           Format::VST3);
        host->contentView()->addSubview(bar);
    }

    void serve(Server::Script script) {
        // Each call replaces the previous server, and the bar is then given the new origin and
        // trust file, so serve() must come before the check that should use them.
        server = std::make_unique<Server>(std::move(script));
        bar->useUpdateServerForTesting(server->origin(), server->trustAnchorsFile());
    }
    void openMenu() {
        bar->showMenu();
        // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper.
        ASSERT_TRUE(bar->menu() && bar->menu()->isShown());
    }
    // Looked up on each call, so the accessors still work after the popover has been closed and
    // reopened.
    Button& check() { return *dynamic_cast<Button*>(ui.findView("zrv-issue-check-updates")); }
    Button& download() { return *dynamic_cast<Button*>(ui.findView("zrv-issue-update-download")); }
    TextField& status() { return *dynamic_cast<TextField*>(ui.findView("zrv-issue-update-status")); }

    // Runs the main loop (without moving its clock) until `done` holds; the real-time limit only guards
    // against a hang.
    bool runUntil(const std::function<bool()>& done) {
        // Real time is used because the clock of `ui` stands still here. `done` is tested before
        // the limit, so a result arriving in the last pass still counts; the short sleep leaves
        // time to the server.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            ui.runPending();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(2ms);
        }
    }
    // Since the loop does not move the clock, the watchdog cannot end the check here: a true
    // result means the transfer itself completed.
    bool runUntilAnswered() {
        return runUntil([&] { return !bar->updateInFlight(); });
    }

    // The empty status and hidden download button also prove that the outcome of an earlier check
    // has been cleared.
    void expectChecking() {
        EXPECT_FALSE(check().isEnabled());
        EXPECT_EQ(check().title(), kChecking);
        EXPECT_EQ(status().stringValue(), "");
        EXPECT_TRUE(download().isHidden());
        EXPECT_TRUE(bar->updateInFlight());
    }
    // Leaves out the download button, whose visibility depends on the outcome.
    void expectIdleWith(const char* text) {
        EXPECT_TRUE(check().isEnabled());
        EXPECT_EQ(check().title(), kIdle);
        EXPECT_EQ(status().stringValue(), text);
        EXPECT_FALSE(bar->updateInFlight());
    }

    // Members are destroyed in reverse order: the bar first, then the server and the window, and
    // `ui` last.
    Headless ui;
    std::shared_ptr<Window> host;
    std::unique_ptr<Server> server; // outlives the bar, whose request it answers
    std::shared_ptr<ZRVTesselVST3View_IssueHeader> bar;
};

TEST_F(UpdateStatus, EachOutcomeHasItsTextFontColourAndDownloadButton) {
    const struct Case {
        const char* name;
        std::string response;
        const char* text;
        Font font;
        Color colour;
        bool download;
    } cases[] = {
        {"up to date",
         upToDate,
         kUpToDate,
         Font::system(14, FontWeight::semibold),
         {151, 241, 136, 255},
         false},
        {"newer", newer, kNewer, Font::system(14, FontWeight::semibold), {255, 203, 123, 255}, true},
        {"failed", notFound, kFailed, Font::system(12), {198, 212, 202, 255}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(answer(c.response));
        openMenu();
        ui.click(check());
        expectChecking();
        ASSERT_TRUE(runUntilAnswered());
        expectIdleWith(c.text);
        expectFont(status().font(), c.font);
        EXPECT_EQ(status().textColor(), c.colour);
        EXPECT_EQ(download().isHidden(), !c.download);
        // The watchdog of a finished check does nothing.
        ui.advance(5);
        expectIdleWith(c.text);
        // Closing the popover and replacing the address come before the server is destroyed, so
        // the next turn starts with a closed popover and its own server.
        bar->dismissMenuIfShown();
        bar->useUpdateServerForTesting("", "");
        server.reset();
    }
}

TEST_F(UpdateStatus, DownloadOpensTheProductPage) {
    serve(answer(newer));
    openMenu();
    ui.click(check());
    ASSERT_TRUE(runUntilAnswered());
    ASSERT_FALSE(download().isHidden());
    ui.click(download());
    // Comparing the whole list also proves that only one address was opened.
    EXPECT_EQ(ui.openedAddresses().opened(), std::vector<std::string>{ZRV_TEST_WEB_SITE "#/plugins/tessel"});
}

TEST_F(UpdateStatus, ASecondPressWhileCheckingDoesNothing) {
    serve(answer(upToDate));
    openMenu();
    ui.click(check());
    ui.click(check());
    // The direct call goes around the disabled button, so the method itself must refuse a second
    // check.
    bar->checkForUpdates();
    expectChecking();
    ASSERT_TRUE(runUntilAnswered());
    expectIdleWith(kUpToDate);
    // A second transfer would have raised this count even if its result had been ignored.
    EXPECT_EQ(server->connections(), 1);
}

TEST_F(UpdateStatus, NothingStartsWhileThePopoverIsClosed) {
    serve(answer(upToDate));
    // Covers a popover that was never opened; the call further down covers one opened and closed
    // again.
    bar->checkForUpdates();
    EXPECT_FALSE(bar->updateInFlight());
    openMenu();
    bar->dismissMenuIfShown();
    bar->checkForUpdates();
    EXPECT_FALSE(bar->updateInFlight());
    EXPECT_EQ(server->connections(), 0);
}

// The first check's connection stalls; closing the popover cancels it. Its completion, already queued,
// must not touch the second check, whose answer waits until that completion has run.
TEST_F(UpdateStatus, ClosingThePopoverCancelsAndTheOldResultIsIgnored) {
    // Atomic because the server script increments it while the test thread reads it.
    std::atomic<int> connections{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    serve([&connections, released](Connection& c) {
        // The index tells the two checks apart: the first connection stalls, the second waits for
        // `released` before it answers.
        const int index = ++connections;
        if (c.readRequestHead().empty()) return;
        if (index == 1)
            c.stall();
        else if (released.wait_for(60s) == std::future_status::ready)
            c.write(upToDate);
    });
    openMenu();
    ui.click(check());
    ASSERT_TRUE(runUntil([&] { return connections.load() == 1; }));
    bar->dismissMenuIfShown();
    // Closing resets the state at once, before the cancelled transfer's completion has run.
    EXPECT_FALSE(bar->updateInFlight());

    openMenu();
    EXPECT_TRUE(check().isEnabled());
    EXPECT_EQ(check().title(), kIdle);
    ui.click(check());
    ui.runPending(); // the first check's completion runs here
    expectChecking();

    // Only now can the second answer be sent, so the state checked above cannot have come from it.
    release.set_value();
    ASSERT_TRUE(runUntilAnswered());
    expectIdleWith(kUpToDate);
}

TEST_F(UpdateStatus, WatchdogGivesUpAfterFiveSeconds) {
    std::promise<void> asked, hungUp;
    serve([&](Connection& c) {
        // Without a request the promises stay untouched; setting one twice would throw.
        if (c.readRequestHead().empty()) return;
        asked.set_value();
        c.stall();
        hungUp.set_value();
    });
    openMenu();
    ui.click(check());
    // Makes sure the request has reached the server before the clock moves. The main loop does not
    // run during this wait, so the transfer must progress without it.
    ASSERT_EQ(asked.get_future().wait_for(60s), std::future_status::ready);
    // 4.9 seconds must leave the check running; the 0.1 that follows reaches the limit of five.
    ui.advance(4.9);
    expectChecking();
    ui.advance(0.1);
    expectIdleWith(kFailed);
    expectFont(status().font(), Font::system(12));
    EXPECT_EQ(hungUp.get_future().wait_for(60s), std::future_status::ready); // the transfer was cancelled
    ui.runPending(); // the cancelled check's own completion finds nothing to do
    expectIdleWith(kFailed);
}

TEST_F(UpdateStatus, RemovalWhileCheckingCancelsTheTransfer) {
    // Dismissal goes first because the other turn gives up the bar, which serve() and openMenu()
    // need.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "dismissed");
        std::promise<void> asked, hungUp;
        serve([&](Connection& c) {
            if (c.readRequestHead().empty()) return;
            asked.set_value();
            c.stall();
            hungUp.set_value();
        });
        openMenu();
        ui.click(check());
        ASSERT_EQ(asked.get_future().wait_for(60s), std::future_status::ready);
        if (destroy) {
            bar->removeFromSuperview();
            // The bar can no longer be queried after this, so the hang-up seen by the server is
            // the evidence that the transfer was cancelled.
            bar.reset();
        } else {
            bar->dismiss();
            EXPECT_FALSE(bar->updateInFlight());
        }
        EXPECT_EQ(hungUp.get_future().wait_for(60s), std::future_status::ready);
        ui.runPending(); // the cancelled completion finds the bar gone or idle
        // The script holds references to this turn's promises, so the server must go before they
        // do at the end of the turn.
        server.reset();
    }
}

} // namespace
