/*
 * Exercises the quit protocol with a hand-driven clock and real threads. A menu event goes to the
 * front end through the event sink; for the quit item a watchdog then sleeps on the clock and asks
 * the shell to exit unless the front end has acknowledged. The tests place the acknowledgement
 * before the clock is released, then join the threads and read the recorded exits. The last test
 * reaches the same shell through the exit_app command instead.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/call.h"
#include "lib/quit.h"

#include "commands/dispatcher.h"

namespace quorvex::lib {
namespace {

// Records the event before answering, so a send that is reported as failed still appears in the
// list. Setting deliver to false plays a front end that cannot be reached.
struct Events : state::EventSink {
    bool deliver = true;
    std::vector<std::pair<std::string, std::string>> sent;
    bool emit(std::string_view event, std::string payload) override {
        sent.emplace_back(event, payload);
        return deliver;
    }
};

// Exit requests arrive from watchdog threads while the test thread reads them, so both sides take
// the mutex and seen() hands out a copy.
struct Shell : state::ShellControl {
    std::mutex mutex;
    std::vector<int> exits;
    void request_exit(int status) override {
        std::lock_guard lock(mutex);
        exits.push_back(status);
    }
    std::vector<int> seen() {
        std::lock_guard lock(mutex);
        return exits;
    }
};

// A clock whose sleepers wake only when the test lets the time pass.
class ManualClock {
public:
    QuitProtocol::Sleep sleeper() {
        // The requested duration is only recorded, never waited for. The predicate makes a sleeper
        // that starts after pass_time() return at once, so no wake-up can be missed.
        return [this](std::chrono::milliseconds d) {
            std::unique_lock lock(mutex_);
            asked_.push_back(d);
            wake_.wait(lock, [&] { return passed_; });
        };
    }
    void pass_time() {
        std::lock_guard lock(mutex_);
        passed_ = true;
        wake_.notify_all();
    }
    std::vector<std::chrono::milliseconds> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool passed_ = false;
    std::vector<std::chrono::milliseconds> asked_;
};

class Quit : public ::testing::Test {
protected:
    Quit() {
        app.events = &events;
        app.shell = &shell;
    }
    // Joins the watchdogs even when an assertion leaves a test early; destroying a std::thread
    // that is still joinable would terminate the process.
    ~Quit() override { finish(); }
    QuitProtocol protocol() {
        return QuitProtocol(app, clock.sleeper(),
                            [this](std::function<void()> work) { threads.emplace_back(std::move(work)); });
    }
    void finish() {
        // Time must pass before the joins, or they would wait for sleepers that nobody wakes.
        // Clearing the list afterwards lets the destructor call this a second time without harm.
        clock.pass_time();
        for (auto& t : threads) t.join();
        threads.clear();
    }
    void quit_ack() { app.quit_acknowledged.exchange(true); }

    state::App app;
    Events events;
    Shell shell;
    ManualClock clock;
    std::vector<std::thread> threads;
};

TEST_F(Quit, AnOrdinaryItemIsForwardedAndNothingElseHappens) {
    auto p = protocol();
    // Set beforehand to show that an ordinary item does not reset it, as a quit request does.
    app.quit_acknowledged = true;
    p.handle_menu_event("view.zoomIn");
    p.handle_menu_event("mode.TECHNICIAN");
    finish();
    EXPECT_EQ(events.sent, (std::vector<std::pair<std::string, std::string>>{
                               {"menu", "\"view.zoomIn\""}, {"menu", "\"mode.TECHNICIAN\""}}));
    EXPECT_TRUE(threads.empty());
    EXPECT_TRUE(app.quit_acknowledged);
    EXPECT_TRUE(shell.seen().empty());
}

TEST_F(Quit, AFrontEndThatNeverAnswersIsEndedAfterThreeSeconds) {
    auto p = protocol();
    app.quit_acknowledged = true;  // an old acknowledgement does not count for a new request
    p.handle_menu_event("app.quit");
    EXPECT_FALSE(app.quit_acknowledged);
    EXPECT_EQ(events.sent.back(), (std::pair<std::string, std::string>{"menu", "\"app.quit\""}));
    EXPECT_TRUE(shell.seen().empty()) << "nothing happens before the time has passed";
    finish();
    // One sleep of 3000 ms was asked for, so the limit is checked without the test taking that
    // long.
    EXPECT_EQ(clock.asked(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(3000)});
    EXPECT_EQ(shell.seen(), std::vector<int>{0});
}

TEST_F(Quit, AnAcknowledgedQuitIsLeftToTheFrontEnd) {
    auto p = protocol();
    p.handle_menu_event("app.quit");
    quit_ack();
    finish();
    EXPECT_TRUE(shell.seen().empty());
}

TEST_F(Quit, AQuitThatCouldNotBeSentEndsTheApplicationWhateverTheAnswer) {
    events.deliver = false;
    auto p = protocol();
    p.handle_menu_event("app.quit");
    // The acknowledgement comes too late to matter: once sending has failed, the exit must happen
    // regardless of the flag.
    quit_ack();
    finish();
    EXPECT_EQ(shell.seen(), std::vector<int>{0});
}

TEST_F(Quit, ASecondQuitDoesNotLetTheFirstWatchdogEndAFrontEndAskingAboutUnsavedWork) {
    auto p = protocol();
    p.handle_menu_event("app.quit");
    quit_ack();  // the front end is asking about unsaved work
    p.handle_menu_event("app.quit");
    // Both watchdogs wake here. If each looked only at the shared flag, which the second request
    // has reset, the result would be two exits, {0, 0}, instead of one.
    finish();
    // Only the second request went unanswered: one exit, from its own watchdog.
    EXPECT_EQ(shell.seen(), std::vector<int>{0});
}

TEST_F(Quit, AnAcknowledgementAfterTheSecondQuitAnswersBoth) {
    auto p = protocol();
    p.handle_menu_event("app.quit");
    p.handle_menu_event("app.quit");
    // A single acknowledgement after both requests has to satisfy both watchdogs, so no exit is
    // recorded at all.
    quit_ack();
    finish();
    EXPECT_TRUE(shell.seen().empty());
}

TEST_F(Quit, ExitAppEndsTheApplicationWithStatusZero) {
    std::optional<commands::Reply> reply;
    commands::Call call("exit_app", json::Document{}, &app, [&](commands::Reply r) { reply = std::move(r); });
    commands::Executor executor;
    commands::HandlerTable table;
    commands::register_all_handlers(table);
    commands::Dispatcher(table, executor).dispatch(std::move(call));
    // The reply must already be there when dispatch returns, since nothing here waits for it. The
    // assertion also guards the dereference that follows.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "null");
    EXPECT_EQ(shell.seen(), std::vector<int>{0});
}

}  // namespace
}  // namespace quorvex::lib
