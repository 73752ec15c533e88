// Running a laser job through quorvex-web: on the Virtual ACMER and on the simulated controller
// behind a pseudo-terminal, its refusals word for word, the record argument's reading, the
// transport event, and the laser job log read back by laser_jobs_recent.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/pty_peer.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "testing/web_process.h"

namespace quorvex::testing::laser_job_commands_tests {

// Sends G-code programs with an optional record to the server, waits for each accepted one to
// finish, and reads the results back from the transport log and the laser job log. The first test
// goes through the refusals in the order the preconditions are met: no connection, no travel
// limits, then programs that fail a check. The second runs twelve short jobs over a
// pseudo-terminal to test the row limit. A job must finish before the next is started, because a
// machine takes one at a time.
const std::map<std::string, std::string> hardware_allowed{{"QUORVEX_NO_HARDWARE", "0"},
                                                          {"DROVANELLE_NO_HARDWARE", "0"}};

// The layers are JSON text held inside a JSON string, hence the escaped quotes; the log must
// return that text unchanged.
constexpr const char* bed_record =
    R"({"onGarment":false,"garmentFabricJson":null,"layersJson":"[{\"name\":\"Cut\"}]"})";

// The program and the record are inserted as raw JSON, so callers pass an array literal for the
// program. The default "null" means a job without a record.
std::string run_body(const std::string& id, const std::string& gcode, const std::string& record = "null") {
    return R"({"machineId":")" + id + R"(","gcode":)" + gcode + R"(,"record":)" + record + "}";
}

// Polls until the job is COMPLETED (each poll also runs a streaming step).
// The job is acknowledged whole and the head has stopped: the controller takes the last line into
// its planner before its move ends, and the next job needs it Idle.
bool completes(const WebProcess& web, const std::string& id) {
    return wait_until([&] {
        const json::Value s = web.ok("machine_snapshot", R"({"machineId":")" + id + R"("})");
        // Job and status can each be null in a snapshot, so both are checked to be objects before
        // their state is read.
        return s["job"].is_object() && s["job"]["state"] == "COMPLETED" && s["status"].is_object() &&
               s["status"]["state"] == "Idle";
    });
}

TEST(LaserJobCommandsWeb, TheVirtualAcmerRunsAJobAndLogsIt) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const std::string id = "acmer-s2-virtual";
    EXPECT_EQ(web.refused("machine_run_job", run_body(id, R"(["G0 X1"])")),
              "Invalid input: Nothing is connected, so there is no machine to send this job to.");
    web.ok("machine_connect", R"({"machineId":"acmer-s2-virtual"})");
    // A connection alone is not enough: until the controller has been queried, its limits are
    // unknown and even a one-millimetre move is refused.
    EXPECT_EQ(web.refused("machine_run_job", run_body(id, R"(["G0 X1"])")),
              "Invalid input: This job was refused before anything was sent:\n\nThe machine has not reported "
              "its travel limits ($130/$131), so this job's extent CANNOT BE VERIFIED against the bed. Query "
              "the controller first. Streaming an unverified extent risks driving the head into the frame.");
    web.ok("machine_query_info", R"({"machineId":"acmer-s2-virtual"})");

    const std::map<std::string, std::string> refusals{
        {R"(["G0 X1", "", "G2 X5 Y5 I1 J0"])",
         "Invalid input: This job was refused before anything was sent:\n\nLine 3 uses an arc (G2/G3). This "
         "app cannot yet verify an arc's extent, so it will not claim the job fits. Convert arcs to line "
         "segments."},
        {R"(["G90 G91.1", "G0 X310 Y-2"])",
         "Invalid input: This job was refused before anything was sent:\n\nThe job does not fit the 300 x "
         "300 mm bed: 2.00 mm past the FRONT edge (Y min -2.00); 10.00 mm past the RIGHT edge (X max 310.00, "
         "bed 300.0)."},
        {R"(["G28.1"])",
         "Invalid input: This job was refused before anything was sent:\n\nLine 1 uses G28.1, which moves in "
         "machine coordinates, to a stored position or changes the work offset. This app cannot verify where "
         "that leaves the head, so it will not claim the job fits."},
        {R"(["", "G0 X1 ~"])",
         "Invalid input: line 2 of the program cannot be streamed to a GRBL controller — Invalid input: byte "
         "6 of \"G0 X1 ~\" (0x7E) is a GRBL real-time command; GRBL strips those out of the byte stream "
         "before the line buffer, so the controller would receive this line with that character missing. "
         "Send it with write_realtime instead. Nothing was sent and no job was started."},
        {R"(["M5", "; only words"])",
         "Invalid input: This job was refused before anything was sent:\n\nThe program contains no motion — "
         "there is nothing to cut or engrave."},
    };
    for (const auto& [gcode, text] : refusals) {
        // The record is valid in these calls, so the program alone causes the refusal. None of
        // them may reach the laser job log, which the row count at the end confirms.
        EXPECT_EQ(web.refused("machine_run_job", run_body(id, gcode, bed_record)), text) << gcode;
        const json::Value log = web.ok("list_transport_log", "{}");
        EXPECT_EQ(log.back()["result"], "ERROR: " + text);
        // A program refused by these checks is logged with the interface UNKNOWN, even though the
        // simulator is connected.
        EXPECT_EQ(log.back()["interface"], "UNKNOWN");
    }
    // A record the reader refuses stops the call before the worker: nothing is looked up or logged.
    const std::size_t logged = web.ok("list_transport_log", "{}").size();
    EXPECT_EQ(web.refused("machine_run_job", run_body(id, R"(["G0 X1"])", R"({"onGarment":false})")),
              "invalid args `record` for command `machine_run_job`: missing field `layersJson`");
    // A line count of 1.5 is not a whole number, so the record is refused although the program's
    // own count would be used anyway.
    EXPECT_EQ(
        web.refused("machine_run_job",
                    run_body(id, R"(["G0 X1"])", R"({"onGarment":false,"layersJson":"[]","lineCount":1.5})"))
            .rfind("invalid args `record` for command `machine_run_job`: ", 0),
        0u);
    EXPECT_EQ(web.ok("list_transport_log", "{}").size(), logged);

    const json::Value started = web.ok(
        "machine_run_job", run_body(id, R"(["G21", "G90", "", "G1 X10 Y10 F600 S100", "M5"])", bed_record));
    EXPECT_EQ(started["job"]["totalLines"], 5);  // the program's lines, the blank one included
    EXPECT_EQ(started["isSimulation"], true);
    // The job has to be complete and the head idle before the next one, or that one would be
    // refused.
    ASSERT_TRUE(completes(web, id));
    const json::Value log = web.ok("list_transport_log", "{}");
    bool found = false;
    for (const auto& e : log) {
        // No refused program above has five lines, so this text can match only the job that ran.
        if (e["operation"] == "machine_run_job machine=acmer-s2-virtual lines=5") {
            found = true;
            EXPECT_EQ(e["result"], "OK");
            EXPECT_EQ(e["interface"], "SIMULATOR");
            EXPECT_EQ(e["direction"], "OUT");
        }
    }
    EXPECT_TRUE(found);

    // The array form of the record: eight values, the program's own five ignored.
    web.ok("machine_run_job",
           run_body(id, R"(["G0 X2"])",
                    R"([7, "other", "then", 99, false, true, "{\"fibre\":\"COTTON\"}", "[]"])"));
    // The array gives an id of 7, the machine "other", 99 lines and a false simulation flag. The
    // row must show the real values instead: this machine, one line and true.
    ASSERT_TRUE(completes(web, id));
    const json::Value rows = web.ok("laser_jobs_recent", R"({"limit":null})");
    // Two accepted jobs give two rows, newest first, so rows[0] is the array-form job and rows[1]
    // the five-line one.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["machineId"], id);
    EXPECT_EQ(rows[0]["lineCount"], 1);
    EXPECT_EQ(rows[0]["isSimulation"], true);
    EXPECT_EQ(rows[0]["onGarment"], true);
    EXPECT_EQ(rows[0]["garmentFabricJson"], "{\"fibre\":\"COTTON\"}");
    EXPECT_EQ(rows[1]["lineCount"], 5);
    EXPECT_EQ(rows[1]["onGarment"], false);
    EXPECT_TRUE(rows[1]["garmentFabricJson"].is_null());
    EXPECT_EQ(rows[1]["layersJson"], "[{\"name\":\"Cut\"}]");
    // The newer row has the larger id, which also shows that the order is not accidental.
    EXPECT_GT(rows[0]["id"].get<std::int64_t>(), rows[1]["id"].get<std::int64_t>());
}

TEST(LaserJobCommandsWeb, AJobOnAPtyPeerAndTheRecentRowsLimits) {
    PtyPeer peer(grbl_simulator_peer());
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path(), hardware_allowed);
    ASSERT_TRUE(web.started());
    const std::string id = "acmer-s2";
    web.ok("machine_connect",
           R"({"machineId":"acmer-s2","portPath":")" + peer.path() + R"(","baud":115200})");
    web.ok("machine_query_info", R"({"machineId":"acmer-s2"})");
    // Twelve jobs are more than the default of ten rows, so the default limit and a large one give
    // different counts. Each program moves to its own X, from 1 to 12.
    for (int i = 0; i < 12; ++i) {
        const json::Value started =
            web.ok("machine_run_job",
                   run_body(id, R"(["G1 X)" + std::to_string(i + 1) + R"( Y1 F900"])", bed_record));
        // The peer only imitates a controller, but it is reached through a port as a real machine,
        // so the job is not marked as a simulation.
        EXPECT_EQ(started["isSimulation"], false);
        ASSERT_TRUE(completes(web, id)) << i;
    }
    // The last program arrived on the wire as written, with its newline.
    EXPECT_TRUE(peer.received().find("G1 X12 Y1 F900\n") != std::string::npos);

    struct Case {
        std::string body;
        std::size_t count;
    };
    // No limit gives ten rows, 1 gives one, 0 gives none, and 5000 gives the twelve that exist.
    for (const Case& c : std::vector<Case>{
             {"{}", 10}, {R"({"limit":1})", 1}, {R"({"limit":0})", 0}, {R"({"limit":5000})", 12}}) {
        const json::Value rows = web.ok("laser_jobs_recent", c.body);
        ASSERT_EQ(rows.size(), c.count) << c.body;
        // With a limit of 0 the list is empty and has no first row to read.
        if (c.count > 0) {
            EXPECT_EQ(rows[0]["isSimulation"], false);
            EXPECT_EQ(rows[0]["machineId"], id);
        }
    }
    // Zero is a valid limit, but a negative one is refused while the arguments are read.
    EXPECT_EQ(web.refused("laser_jobs_recent", R"({"limit":-1})")
                  .rfind("invalid args `limit` for command `laser_jobs_recent`: ", 0),
              0u);
}

}  // namespace quorvex::testing::laser_job_commands_tests
