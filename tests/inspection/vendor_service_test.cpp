// The vendor scan's logging when the inspection itself fails. As root every folder can be
// listed, so the service runs in a child that has dropped to an unprivileged user, with its own
// database, and tells the parent what it saw.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "db/open.h"
#include "db/settings.h"
#include "inspection/service.h"
#include "printer/manager.h"
#include "printer/transport_log.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::inspection::vendor_service_tests {

namespace fs = std::filesystem;

// Runs `work` in a child as user 65534 (when this is root); returns what it wrote.
template <typename Work>
std::string as_unprivileged_child(Work work) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const std::string said = work();
        (void)!::write(fds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string said;
    char buf[1024];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return said;
}

TEST(VendorService, AnInspectionThatFailsIsLoggedTwiceAndStoresNothing) {
    testing::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path package = dir.path() / "pkg";
    fs::create_directories(package / "locked");
    std::ofstream(package / "a.ini") << "Channel=W1\n";
    fs::permissions(package / "locked", fs::perms(0700));
    const std::string said = as_unprivileged_child([&] {
        auto conn = db::open_database(dir.path() / "data/quorvex.db");
        if (!conn) return "database: " + conn.error().message();
        db::Database db(std::move(*conn));
        printer::TransportLog transport;
        printer::AdapterManager printers;
        state::ActivityLog activity;
        InspectionService service(db, transport, printers, activity, nullptr, {});
        const auto r = service.inspect_vendor_package(package.string());
        std::string out = r ? "inspected" : r.error().message();
        for (const auto& e : transport.entries()) out += "\n" + e.operation + " " + e.result;
        for (const auto& line : activity.lines()) out += "\n" + line.substr(line.find(' ') + 1);
        const auto stored = db::read_setting(db, vendor_report_setting);
        out += stored && !*stored ? "\nnothing stored" : "\nstored";
        return out;
    });
    const std::string error = "cannot read directory " + (package / "locked").string() + ": Permission denied";
    EXPECT_EQ(said, error + "\nvendor_package_scan ERROR: " + error + "\ninspect_vendor_package('" + package.string() +
                        "'): " + error + "\nnothing stored");
}

}  // namespace quorvex::inspection::vendor_service_tests
