// The desktop save dialog as a worker asks it: the request reaches the chooser on the "main"
// thread, the worker waits for the chooser to close, and each way it can close becomes its answer.
#include "shell/save_dialog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace quorvex::shell {
namespace {

// A main thread of the test's own: runs posted work in order until stopped.
class MainLoop {
public:
    // The thread starts running run() at once, so thread_ is declared last: the mutex, condition
    // and queue it uses are already constructed by then.
    MainLoop() : thread_([this] { run(); }) {}
    ~MainLoop() {
        // An empty function is the stop signal. It joins the back of the queue, so work posted
        // earlier still runs first; without it run() would never return and the join would hang.
        post({});
        thread_.join();
    }
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        ready_.notify_one();
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    void run() {
        for (;;) {
            std::function<void()> work;
            {
                // The lock covers only taking the item and is released before work() runs, so work
                // may itself call post() without deadlocking.
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!work) return;
            work();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::thread thread_;
};

TEST(SaveDialog, EachWayTheChooserClosesIsOneAnswer) {
    using Kind = state::SaveDialogAnswer::Kind;
    struct Case {
        const char* what;
        ChooserResult chooser;
        Kind kind;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"dismissed", {false, std::nullopt, ""}, Kind::Cancelled, "", ""},
        {"a local file",
         {true, "/home/shop/reports/r.json", "file:///home/shop/reports/r.json"},
         Kind::Chosen,
         "/home/shop/reports/r.json",
         ""},
        {"a share without a local path",
         {true, std::nullopt, "smb://nas/reports/r.json"},
         Kind::Failed,
         "",
         "The chosen location is not a file on this computer: smb://nas/reports/r.json"},
        {"an empty local path",
         {true, "", "mtp://phone/r.json"},
         Kind::Failed,
         "",
         "The chosen location is not a file on this computer: mtp://phone/r.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the dialog and so destroyed after it: the loop can take posted work for
        // as long as the dialog exists.
        MainLoop main;
        state::SaveDialogRequest seen;
        std::thread::id chooser_thread;
        DesktopSaveDialog dialog(
            [&](std::function<void()> work) { main.post(std::move(work)); },
            [&](const state::SaveDialogRequest& request, std::function<void(ChooserResult)> done) {
                // Both values are stored before done() is called, because the answer lets ask()
                // return and the test thread then reads them without a lock.
                seen = request;
                chooser_thread = std::this_thread::get_id();
                done(c.chooser);
            });
        const state::SaveDialogAnswer answer = dialog.ask({"quorvex-printer-report.json", "JSON", {"json"}});
        EXPECT_EQ(chooser_thread, main.id());
        EXPECT_EQ(seen.proposed_name, "quorvex-printer-report.json");
        EXPECT_EQ(seen.filter_name, "JSON");
        EXPECT_EQ(seen.extensions, std::vector<std::string>{"json"});
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.path.string(), c.path);
        EXPECT_EQ(answer.error, c.error);
    }
}

// The chooser may close long after it opened, from another thread: the worker waits for it.
TEST(SaveDialog, TheWorkerWaitsUntilTheChooserCloses) {
    MainLoop main;
    // Carries the done callback from the loop's thread to the test, which decides when the chooser
    // closes.
    std::promise<std::function<void(ChooserResult)>> opened;
    DesktopSaveDialog dialog([&](std::function<void()> work) { main.post(std::move(work)); },
                             [&](const state::SaveDialogRequest&, std::function<void(ChooserResult)> done) {
                                 opened.set_value(std::move(done));
                             });
    // std::launch::async is required: a deferred call would start only at answer.get(), and the
    // wait for `opened` on the next line would never end.
    auto answer = std::async(std::launch::async, [&] { return dialog.ask({"a.json", "JSON", {"json"}}); });
    auto close = opened.get_future().get();  // the chooser is open; the worker is still waiting
    // A zero wait only looks at the state: timeout means ask() has started but not returned.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // The callback runs on a third thread, neither the loop's nor the worker's.
    std::thread([close] { close({true, "/tmp/a.json", "file:///tmp/a.json"}); }).join();
    const state::SaveDialogAnswer got = answer.get();
    EXPECT_EQ(got.kind, state::SaveDialogAnswer::Kind::Chosen);
    EXPECT_EQ(got.path, "/tmp/a.json");
}

}  // namespace
}  // namespace quorvex::shell
