/*
 * Sends calls through the real dispatcher and handler table and compares the replies, down to the
 * exact error texts that callers see. Tests that need one call at a time use Harness, which builds
 * a dispatcher per call over one executor, handler table and app, so a test can swap a handler by
 * its CommandId and then call it. Replies arrive through a callback that fills a promise or an
 * optional, possibly on another thread. A dispatcher has to be idle before it, and whatever its
 * callbacks refer to, goes out of scope. The concurrency tests hold a call inside its handler or
 * on a fake printer link and look at what other calls do meanwhile.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/services.gen.h"
#include "machine/link.h"
#include "printer3d/service.h"
#include "state/app.h"

namespace quorvex::commands {
namespace {

// Runs one call through a dispatcher and waits for its one reply.
struct Harness {
    // Members are destroyed in reverse, so the app and the table go before the executor. run() and
    // raw() settle before they return, which keeps a running call from using either one after
    // that.
    Executor executor;
    HandlerTable table;
    state::App app;

    // Only handlers are registered here, and no Services reach the dispatcher. A command that
    // needs a started service therefore answers "state not managed".
    Harness() { register_all_handlers(table); }

    // The payload has to be valid JSON, because the parsed node is used right away. The call gets
    // no callback here, since run() builds a second call with its own.
    Reply call(const std::string& name, const std::string& payload_json) {
        auto node = json::parse_node(payload_json);
        EXPECT_TRUE(node) << node.error();
        return run(Call(name, std::move(*node), &app, nullptr));
    }
    // Sends a call whose body is raw bytes instead of JSON, to see how a handler that asks for a
    // named argument answers it.
    Reply raw(const std::string& name) {
        // The callback holds its own share of the promise, so set_value can finish on a live
        // object even if get() has already returned on this thread.
        auto promise = std::make_shared<std::promise<Reply>>();
        auto future = promise->get_future();
        Dispatcher d(table, executor);
        d.dispatch(Call::raw_body(name, &app, [promise](Reply r) { promise->set_value(std::move(r)); }));
        Reply reply = future.get();
        settle(d);
        return reply;
    }

    Reply run(Call&& c) {
        auto promise = std::make_shared<std::promise<Reply>>();
        auto future = promise->get_future();
        // The name, payload and app are taken over from the given call; only the callback is new,
        // as the reply has to end up in this function's promise.
        Call call(c.command(), c.payload(), c.app(),
                  [promise](Reply r) { promise->set_value(std::move(r)); });
        Dispatcher d(table, executor);
        d.dispatch(std::move(call));
        // A reply slower than ten seconds is marked as a failure, but the function does not leave:
        // get() goes on waiting, because the callback still has to find its dispatcher alive.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        Reply reply = future.get();
        settle(d);
        return reply;
    }

    // The reply leaves before the worker has counted its call out: the dispatcher outlives that.
    static void settle(Dispatcher& d) { EXPECT_TRUE(d.wait_until_idle(std::chrono::seconds(30))); }
};

// Put in place of a real handler, it reads "v" as the type that "kind" names. With
// {"kind":"u32","v":5} it reads an unsigned 32-bit number and replies 5. An absent kind becomes an
// empty string and ends at the last line.
Reply read_every_kind(Call& call) {
    // One handler reading the argument named after the kind under test.
    const std::string kind =
        call.payload().find("kind") ? std::string(call.payload().find("kind")->string()) : "";
    // Writes the value back as JSON, so the test sees what was read rather than what was sent: 3
    // read as a double returns as 3.0. A read error goes out unchanged, as it already holds the
    // whole "invalid args" text.
    auto show = [](auto r) -> Reply {
        if (!r) return Reply::error(r.error());
        return Reply::json_text(json::to_text(*r));
    };
    if (kind == "text") return show(call.read<std::string>("v"));
    if (kind == "opt_text") return show(call.read_optional<std::string>("v"));
    if (kind == "bool") return show(call.read<bool>("v"));
    if (kind == "u32") return show(call.read<std::uint32_t>("v"));
    if (kind == "u64") return show(call.read<std::uint64_t>("v"));
    if (kind == "f64") return show(call.read<double>("v"));
    if (kind == "bytes") return show(call.read<std::vector<std::uint8_t>>("v"));
    if (kind == "text_list") return show(call.read<std::vector<std::string>>("v"));
    return Reply::error("no kind");
}

TEST(Dispatcher, NamesMatchExactly) {
    Harness h;
    // The right spelling is tried first, so that the refusals below are known to come from the
    // names and not from the set-up.
    EXPECT_EQ(h.call("quit_ack", "{}").body, "null");
    for (const char* name : {"Quit_ack", "quit_ack ", " quit_ack", "quit_ac", "six_by",
                             "a_name_of_thirty_one_bytes_xxxx", "", "plugin:dialog|open"}) {
        SCOPED_TRACE(name);
        Reply r = h.call(name, "{}");
        EXPECT_EQ(r.kind, Reply::Kind::Error);
        // The name is repeated exactly as it was sent, spaces included. For the empty name the
        // text has two spaces in a row: "Command  not found".
        EXPECT_EQ(r.body, std::string("Command ") + name + " not found");
    }
}

// A name one byte, one letter's case or one byte's length away from a command finds the command
// spelt exactly so, or nothing: never the command it was derived from.
TEST(Dispatcher, NearMissesOfEveryNameFindOnlyTheirExactSpelling) {
    // A plain scan of the name table, used as the yardstick for find_command: it compares whole
    // strings, so it cannot mistake a near miss for a match.
    const auto exact = [](const std::string& name) -> std::optional<CommandId> {
        for (const auto& [n, id] : command_names_sorted) {
            if (n == name) return id;
        }
        return std::nullopt;
    };
    for (const auto& [name, id] : command_names_sorted) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(find_command(name), id);
        // For "rip_job" these are "rip_job_", "ip_job", "rip_jo" and the name followed by a zero
        // byte. The last one needs the string built with a length, as a C string would end before
        // the zero.
        std::vector<std::string> misses{std::string(name) + "_", std::string(name.substr(1)),
                                        std::string(name.substr(0, name.size() - 1)),
                                        std::string(name) + std::string(1, '\0')};
        // The first, middle and last byte are changed in turn, at 0, 3 and 6 for the seven bytes
        // of "rip_job". Flipping 0x20 switches the case of a letter, so 'r' becomes 'R'.
        for (std::size_t at : {std::size_t{0}, name.size() / 2, name.size() - 1}) {
            for (char to : {'_', 'A', '\0', static_cast<char>(name[at] ^ 0x20)}) {
                std::string changed(name);
                changed[at] = to;
                // A replacement can give the name back: byte 3 of "rip_job" is already '_'. That
                // is no miss, so it is left out.
                if (changed != name) misses.push_back(changed);
            }
        }
        for (const auto& miss : misses) {
            // Compared with the scan and not with "nothing found", because a changed name may
            // happen to be another command's correct name.
            EXPECT_EQ(find_command(miss), exact(miss)) << miss;
        }
    }
}

// Every command of the program, written out by hand with its class (after the colon: "W" blocking
// worker, "T" task, "I" answered by the dispatcher itself, none synchronous) and "N" for the few
// that the front end's client never calls.
constexpr std::string_view expected_commands = R"(
    exit_app quit_ack:I get_setting set_setting deep_preflight:W delete_artwork:T export_texture_file:W
    import_artwork:T import_flattened_design:W import_texture_image:W list_artwork:T
    measure_artwork_pure_white:W process_artwork:W read_brush_mask:W read_texture_image:W
    save_brush_mask:W save_texture_mask:W delete_icc_profile:T get_rip_info import_icc_profile:T
    rip_job:W rip_preview:W soft_proof_artwork:T create_job:I delete_job delete_preset export_preset
    import_preset list_history_entries list_jobs:I list_presets queue_action:W reorder_queue
    reprint_history save_preset set_preset_locked update_job delete_customer delete_design:N
    delete_order delete_order_item delete_platen:N delete_substrate get_design:N list_customers
    list_designs list_icc_profiles list_maintenance_events:I list_order_items list_orders list_platens
    list_printer_profiles list_substrates log_maintenance_event save_customer save_design save_order
    save_order_item save_platen:N save_printer_profile save_substrate set_icc_profile_links
    set_order_status add_gt3_queue:W check_printer_setup:W export_print_page:W get_system_print_plan:W
    list_system_print_queues:W open_printer_settings remember_printer_model:W spooler_status:W
    switch_queue_printer:W system_print_job:W build_candidate_stream:W build_channel_identity_probe:W
    documents_folder list_candidate_streams:W list_channel_map:W list_channel_observations:N native_job_plan
    native_print_pass:W native_send_test:W native_setup_get:I native_setup_record native_setup_save
    open_print_page page_render_dpi record_channel_observation compose_registration_target
    inspect_mat_job:W render_mat_preview:W connect_printer:W disconnect_printer:W get_printer_status:W
    list_adapters list_printer_commands:W run_printer_command:W simulator_control ink_reading_history:W
    latest_probe_evidence:T list_transport_log preview_status_probe:W read_usb_device_id:W
    run_status_probe:W check_network_printer_address:W discover_hardware:W export_diagnostics:W
    forget_network_printer_address:T get_diagnostics:W read_network_printer_status:W
    scan_network_printers:W set_network_printer_credential:T laser_jobs_recent list_grbl_presets:TN
    list_serial_ports:W machine_abort_job:W machine_capability_report:WN machine_connect:W
    machine_disconnect:W machine_frame:W machine_home:W machine_jog:W machine_pause_job:W
    machine_query_info:W machine_resume_job:W machine_run_job:W machine_send_console:W
    machine_snapshot:W machine_stop:W printer3d_connect:W printer3d_control_act:W
    printer3d_control_connect:W printer3d_control_disconnect:W printer3d_control_snapshot
    printer3d_disconnect:W printer3d_heat_plan:W printer3d_snapshot export_hardware_inspection:W
    export_transport_log:W export_vendor_package_report:W import_vendor_icc:W inspect_vendor_package:W
    run_hardware_inspection:W delete_printer_draft export_compatibility_report forget_device_fingerprint
    get_add_printer_form get_compatibility_report get_profile_catalog identify_device:W
    list_device_fingerprints list_printer_drafts match_profile_catalog:N printer_report_payload:I
    save_printer_draft write_printer_report:W cut_model:W export_plate_stl:W inspect_sliced_gcode:W
    inspect_stl:W load_gcode_toolpath:W load_mesh_geometry:W load_print3d_project:T model_part_count:W
    render_stl_preview:WN repair_model:W save_print3d_project:T split_model:W build_gang_sheet:W
    build_tile_set:W load_project save_project delete_craft_material delete_craft_project
    delete_owned_machine get_craft_project get_craft_project_version inspect_stitch_file:W
    list_craft_materials list_craft_project_versions list_craft_projects list_owned_machines
    read_text_file:W save_craft_material save_craft_project save_owned_machine write_cricut_export:W
    write_cricut_print_then_cut:W write_export_file:W ai_cancel ai_connect_openai_key:W
    ai_disconnect_openai_key:W ai_generate:W ai_read_fill_picture:W ai_remove_model:W ai_setup_check:W
    ai_setup_run:W ai_status:W plan_upscale:W upscale_artwork:W analyze_nozzle_photo:W
    attach_maintenance_photo:W delete_handoff_folder handoff_job list_external_apps:T
    list_handoff_deliveries list_handoff_folders open_artwork_in_external_app:W open_external_url
    open_in_external_app:T open_mailto:N reveal_file_in_finder:T save_handoff_folder
    write_camera_snapshot:W
)";

// The defaults stand for a word without marks: a synchronous command that the front end calls.
struct Expected {
    CommandClass cls = CommandClass::Sync;
    bool frontend = true;
};

TEST(Dispatcher, TheTableHoldsExactlyTheExpectedCommandsOnceEach) {
    std::map<std::string, Expected> expected;
    std::istringstream words{std::string(expected_commands)};
    // Words are split at any white space, so the line breaks in the list mean nothing.
    // "list_grbl_presets:TN" gives the marks "TN", hence a task that the front end does not call.
    // "get_setting" has no colon; its marks are empty and substr(0, npos) keeps the whole word.
    for (std::string word; words >> word;) {
        const auto colon = word.find(':');
        const std::string marks = colon == std::string::npos ? "" : word.substr(colon + 1);
        Expected e;
        if (marks.find('W') != std::string::npos) e.cls = CommandClass::Worker;
        if (marks.find('T') != std::string::npos) e.cls = CommandClass::Task;
        if (marks.find('I') != std::string::npos) e.cls = CommandClass::Inline;
        e.frontend = marks.find('N') == std::string::npos;
        // emplace reports false for a name already present. Without this check a repeated word
        // would be dropped silently and its second set of marks lost.
        ASSERT_TRUE(expected.emplace(word.substr(0, colon), e).second) << "listed twice here: " << word;
    }
    // The size of the hand-written list is pinned apart from the table's own count below. Adding
    // or removing a command means changing the list and both numbers.
    ASSERT_EQ(expected.size(), 214u);

    EXPECT_EQ(command_count, 214u);
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < command_specs.size(); ++i) {
        const auto& spec = command_specs[i];
        SCOPED_TRACE(std::string(spec.name));
        EXPECT_TRUE(seen.insert(spec.name).second) << "a second table entry of that name";
        const auto it = expected.find(std::string(spec.name));
        // Stops the test here, since the next lines read through the iterator and end() must not
        // be dereferenced.
        ASSERT_NE(it, expected.end()) << "not a command of this program";
        EXPECT_EQ(spec.cls, it->second.cls);
        EXPECT_EQ(spec.frontend, it->second.frontend);
        // The label opens the reply when a worker's handler throws, as in "RIP worker failed: task
        // panicked: ...". An empty one would not tell the user which work failed.
        if (spec.cls == CommandClass::Worker) {
            EXPECT_FALSE(spec.what.empty());
        }
        // The name finds its own entry, not another one.
        const auto found = find_command(spec.name);
        ASSERT_TRUE(found.has_value());
        // A CommandId's number is its index in command_specs. Reordering the table without the
        // enumeration, or the other way round, fails here.
        EXPECT_EQ(static_cast<std::size_t>(*found), i);
    }
    // Each entry was found in the list and no name came twice, so equal sizes prove that no
    // expected command is absent from the table.
    EXPECT_EQ(seen.size(), expected.size());
}

TEST(Dispatcher, ArgumentKindsAcceptAndRefuseWithExactTexts) {
    Harness h;
    // get_setting serves as a slot for the test handler, which is why its name appears in each
    // refusal although no setting is read.
    h.table.set(CommandId::get_setting, &read_every_kind);
    // For an accepted value, reply is the whole body. For a refused one it is only the ending, and
    // the shared beginning in pre is put before it.
    struct Case {
        const char* kind;
        const char* value;  // JSON of "v", or nullptr for absent
        bool ok;
        const char* reply;
    };
    const std::string pre = "invalid args `v` for command `get_setting`: ";
    // Several values sit on an edge: 4294967295 is the largest u32 and the next number is refused,
    // 18446744073709551615 is the largest u64, and 255 fits a byte where 256 does not. 1.0 is
    // refused as a u32 although it is whole, while the integer 3 is accepted as a double. Absent
    // and null both pass for the optional text, but the required text has a separate message for
    // each.
    const Case cases[] = {
        {"text", "\"abc\"", true, "\"abc\""},
        {"text", nullptr, false, "command get_setting missing required key v"},
        {"text", "null", false, "invalid type: null, expected a string"},
        {"text", "5", false, "invalid type: integer `5`, expected a string"},
        {"opt_text", nullptr, true, "null"},
        {"opt_text", "null", true, "null"},
        {"opt_text", "\"x\"", true, "\"x\""},
        {"opt_text", "[]", false, "invalid type: sequence, expected a string"},
        {"bool", "true", true, "true"},
        {"bool", "1", false, "invalid type: integer `1`, expected a boolean"},
        {"u32", "4294967295", true, "4294967295"},
        {"u32", "4294967296", false, "invalid value: integer `4294967296`, expected u32"},
        {"u32", "-1", false, "invalid value: integer `-1`, expected u32"},
        {"u32", "1.0", false, "invalid type: floating point `1.0`, expected u32"},
        {"u32", "1e400", false, ""},  // refused by the JSON reader itself
        {"u64", "18446744073709551615", true, "18446744073709551615"},
        {"u64", "-5", false, "invalid value: integer `-5`, expected u64"},
        {"f64", "3", true, "3.0"},
        {"f64", "-0.5", true, "-0.5"},
        {"f64", "\"3\"", false, "invalid type: string \"3\", expected f64"},
        {"bytes", "[0,255,7]", true, "[0,255,7]"},
        {"bytes", "[]", true, "[]"},
        {"bytes", "[1,256]", false, "invalid value: integer `256`, expected u8"},
        {"bytes", "[1,-1]", false, "invalid value: integer `-1`, expected u8"},
        {"bytes", "\"AAEC\"", false, "invalid type: string \"AAEC\", expected a sequence"},
        {"text_list", "[\"a\",\"b\"]", true, "[\"a\",\"b\"]"},
        {"text_list", "[\"a\",1]", false, "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + (c.value ? c.value : "<absent>"));
        // Builds for example {"kind":"u32","v":-1,"extra":{"ignored":true}}. The additional key
        // shows that arguments nobody asks for do not disturb the reading, and an absent "v" is
        // left out altogether rather than sent as null.
        std::string payload = std::string("{\"kind\":\"") + c.kind + "\"";
        if (c.value) payload += std::string(",\"v\":") + c.value;
        payload += ",\"extra\":{\"ignored\":true}}";
        auto node = json::parse_node(payload);
        // 1e400 is too large for a double, so the text does not even parse and there is no call to
        // make. Such a row has to be marked as refused, and its reply text is not compared.
        if (!node) {
            EXPECT_FALSE(c.ok);
            continue;
        }
        Reply r = h.call("get_setting", payload);
        if (c.ok) {
            EXPECT_EQ(r.kind, Reply::Kind::Json);
            EXPECT_EQ(r.body, c.reply);
        } else {
            EXPECT_EQ(r.kind, Reply::Kind::Error);
            EXPECT_EQ(r.body, pre + c.reply);
        }
    }
}

TEST(Dispatcher, PayloadsThatAreNotObjectsAndRawBodies) {
    Harness h;
    h.table.set(CommandId::get_setting, &read_every_kind);
    // Asks for one required text and echoes it, so a payload that wrongly passed would show up as
    // a JSON reply.
    h.table.set(CommandId::set_setting, [](Call& call) -> Reply {
        auto key = call.read<std::string>("key");
        if (!key) return Reply::error(key.error());
        return Reply::json_text(json::to_text(*key));
    });
    // A payload that is an array, null, a string or a number reads like an object without the key.
    // Even the string "key" does not count as having it.
    for (const char* payload : {"[]", "null", "\"key\"", "7"}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(
            h.call("set_setting", payload).body,
            "invalid args `key` for command `set_setting`: command set_setting missing required key key");
    }
    // A raw body gets a text of its own, which tells the caller that the form of the call was
    // wrong and not merely its keys.
    EXPECT_EQ(h.raw("set_setting").body,
              "invalid args `key` for command `set_setting`: command set_setting expected a value for key "
              "key but the IPC call used a bytes payload");
    // Keys are compared exactly: neither the capital in "Key" nor the trailing space in "key " is
    // forgiven.
    EXPECT_EQ(h.call("set_setting", R"({"Key":"x","key ":"y"})").body,
              "invalid args `key` for command `set_setting`: command set_setting missing required key key");
}

TEST(Dispatcher, ContextThatIsNotManagedIsRefused) {
    // No start-up step ran, so the settings command has no service.
    Harness h;
    // The argument is present and of the right type, so the refusal can only come from the absent
    // service.
    EXPECT_EQ(h.call("get_setting", R"({"key":"a"})").body,
              "state not managed for field `state` on command `get_setting`. You must call `.manage()` "
              "before using this command");
}

TEST(Dispatcher, WorkerFailuresBecomeMessagesWithTheirWhat) {
    Harness h;
    // rip_job runs on a worker thread, where an escaping exception would end the process if
    // nothing caught it. Here its text must come back after the command's label and "task
    // panicked:".
    h.table.set(CommandId::rip_job, [](Call&) -> Reply { throw std::runtime_error("plane count mismatch"); });
    EXPECT_EQ(h.call("rip_job", R"({"id":"j"})").body,
              "RIP worker failed: task panicked: plane count mismatch");
    // An error that the handler returns is an ordinary reply. It must arrive without the "RIP
    // worker failed" beginning, which is kept for exceptions.
    h.table.set(CommandId::rip_job, [](Call& call) -> Reply {
        auto id = call.read<std::string>("id");
        if (!id) return Reply::error(id.error());
        return Reply::json_text(json::to_text(*id));
    });
    EXPECT_EQ(h.call("rip_job", R"({"id":7})").body,
              "invalid args `id` for command `rip_job`: invalid type: integer `7`, expected a string");
}

TEST(Dispatcher, EveryEscapingExceptionFailsItsCallAloneWithTheCommandsText) {
    Harness h;
    const Handler throws = [](Call&) -> Reply { throw std::runtime_error("Is a directory"); };
    // An int has no what(), so the reply has to fall back to "unknown exception".
    const Handler throws_other = [](Call&) -> Reply { throw 7; };
    struct Case {
        CommandId id;
        const char* name;
        Handler handler;
        const char* reply;
    };
    // The wording follows the way a command runs. The first three are synchronous or inline and
    // answer with their name, "failed:" and the exception's text. Workers and tasks add "task
    // panicked:", after a label of their own or, as for import_artwork, after the command's name
    // and "worker failed:".
    const Case cases[] = {
        {CommandId::import_preset, "import_preset", throws, "import_preset failed: Is a directory"},
        {CommandId::list_jobs, "list_jobs", throws, "list_jobs failed: Is a directory"},
        {CommandId::get_setting, "get_setting", throws_other, "get_setting failed: unknown exception"},
        {CommandId::export_print_page, "export_print_page", throws,
         "export task failed: task panicked: Is a directory"},
        {CommandId::import_artwork, "import_artwork", throws,
         "import_artwork worker failed: task panicked: Is a directory"},
        // The picture stores' and the G-code reader's commands name their work in the manifest.
        {CommandId::import_texture_image, "import_texture_image", throws,
         "The texture image import failed: task panicked: Is a directory"},
        {CommandId::save_texture_mask, "save_texture_mask", throws,
         "The texture mask writer failed: task panicked: Is a directory"},
        {CommandId::read_texture_image, "read_texture_image", throws,
         "The texture image reader failed: task panicked: Is a directory"},
        {CommandId::export_texture_file, "export_texture_file", throws,
         "The texture export failed: task panicked: Is a directory"},
        {CommandId::read_brush_mask, "read_brush_mask", throws,
         "The white mask reader failed: task panicked: Is a directory"},
        {CommandId::save_brush_mask, "save_brush_mask", throws,
         "The white mask writer failed: task panicked: Is a directory"},
        {CommandId::load_gcode_toolpath, "load_gcode_toolpath", throws,
         "G-code reader failed: task panicked: Is a directory"},
        {CommandId::printer3d_heat_plan, "printer3d_heat_plan", throws,
         "G-code reader failed: task panicked: Is a directory"},
        {CommandId::printer3d_control_act, "printer3d_control_act", throws,
         "3D printer control worker failed: task panicked: Is a directory"},
        // The snapshots answer on the calling thread and keep the text they had on the pool.
        {CommandId::printer3d_snapshot, "printer3d_snapshot", throws,
         "3D printer link worker failed: task panicked: Is a directory"},
        {CommandId::printer3d_control_snapshot, "printer3d_control_snapshot", throws,
         "3D printer control worker failed: task panicked: Is a directory"},
        {CommandId::printer3d_snapshot, "printer3d_snapshot", throws_other,
         "3D printer link worker failed: task panicked: unknown exception"},
        // The AI studio's: a "… failed" label, and one that is the reply's whole beginning.
        {CommandId::ai_status, "ai_status", throws, "AI status failed: task panicked: Is a directory"},
        {CommandId::ai_read_fill_picture, "ai_read_fill_picture", throws,
         "The picture could not be read: task panicked: Is a directory"},
        {CommandId::write_printer_report, "write_printer_report", throws,
         "The report could not be written: task panicked: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A replaced handler stays in the table for the rows that follow. That is why
        // printer3d_snapshot can appear twice: the second row puts in the handler that throws an
        // int.
        h.table.set(c.id, c.handler);
        auto reply = h.call(c.name, "{}");
        EXPECT_EQ(reply.kind, Reply::Kind::Error);
        EXPECT_EQ(reply.body, c.reply);
    }
    // The dispatcher lives on: the next call is answered as usual.
    h.table.set(CommandId::get_setting, [](Call&) -> Reply { return Reply::json_text("\"ok\""); });
    // The same harness is used, and get_setting had thrown in the loop, so a failure must not
    // leave a command marked as broken.
    EXPECT_EQ(h.call("get_setting", "{}").body, "\"ok\"");
}

TEST(Dispatcher, CommandsNotBuiltYetReadTheirArgumentsThenSaySo) {
    Harness h;
    // Every command of the manifest is built; a table with no handler registered answers each one
    // as a build without it would.
    h.table = HandlerTable();
    struct Case {
        const char* command;
        const char* payload;
        const char* reply;
    };
    // The rows fix the order of the checks. load_gcode_toolpath reads its argument first, so a
    // wrong or absent filePath is reported before the command says that it is not available. The
    // last two need a service, and its absence is reported before anything else, even though one
    // of them was sent an argument.
    const Case cases[] = {
        {"load_gcode_toolpath", R"({"filePath":"/tmp/part.gcode"})",
         "Unsupported: load_gcode_toolpath is not available in this build yet"},
        {"load_gcode_toolpath", R"({"filePath":2})",
         "invalid args `filePath` for command `load_gcode_toolpath`: invalid type: integer `2`, expected a "
         "string"},
        {"load_gcode_toolpath", "{}",
         "invalid args `filePath` for command `load_gcode_toolpath`: command load_gcode_toolpath missing "
         "required key filePath"},
        {"printer3d_control_disconnect", R"({"force":1})",
         "state not managed for field `state` on command `printer3d_control_disconnect`. You must call "
         "`.manage()` before using this command"},
        {"list_craft_projects", "{}",
         "state not managed for field `state` on command `list_craft_projects`. You must call `.manage()` "
         "before using this command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        Reply r = h.call(c.command, c.payload);
        EXPECT_EQ(r.kind, Reply::Kind::Error);
        EXPECT_EQ(r.body, c.reply);
    }
    // On the wire an error is a JSON string, so its inner quotes must be escaped: a "b" is sent as
    // "a \"b\"".
    EXPECT_EQ(Reply::error("a \"b\"").wire_json(), "\"a \\\"b\\\"\"");
}

TEST(Dispatcher, AsynchronousCallsRunConcurrently) {
    // Two worker calls that each wait for the other can only both finish if they run at once.
    static std::mutex m;
    static std::condition_variable cv;
    static int arrived = 0;
    Harness h;
    h.table.set(CommandId::rip_job, [](Call&) -> Reply {
        // The lock guards the counter, and wait_for gives it up while waiting, so that the second
        // call can get in.
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        // The first call counts to 1 and waits; the second counts to 2 and its notify wakes the
        // first. Were they run one after the other, the first would wait its five seconds in vain
        // and reply "alone", failing the test instead of hanging it.
        bool both = cv.wait_for(lock, std::chrono::seconds(5), [] { return arrived >= 2; });
        return both ? Reply::null() : Reply::error("alone");
    });
    // Both calls share one dispatcher and are sent before either reply is awaited. Harness::call
    // would not do, as it waits for the first reply before the second call could be sent.
    Dispatcher d(h.table, h.executor);
    std::promise<Reply> a, b;
    d.dispatch(Call("rip_job", json::Document{}, &h.app, [&](Reply r) { a.set_value(r); }));
    d.dispatch(Call("rip_job", json::Document{}, &h.app, [&](Reply r) { b.set_value(r); }));
    EXPECT_EQ(a.get_future().get().body, "null");
    EXPECT_EQ(b.get_future().get().body, "null");
    // The callbacks refer to the promises on this stack, which are destroyed before the
    // dispatcher, so the calls must be counted out first.
    Harness::settle(d);
}

TEST(Dispatcher, OnceClosedItTakesNoCallAndWaitsForTheRunningOnes) {
    // A worker call held until the test lets it go; once calls are no longer taken, a new one of
    // each class is answered at once and never runs, and the wait ends only when the held one has.
    static std::promise<void> go;
    static std::atomic<int> ran{0};
    Harness h;
    // Counts itself before it blocks, so the final count also shows whether a refused call got as
    // far as its handler.
    h.table.set(CommandId::rip_job, [](Call&) -> Reply {
        ++ran;
        go.get_future().wait();
        return Reply::null();
    });
    h.table.set(CommandId::get_setting, [](Call&) -> Reply {
        ++ran;
        return Reply::null();
    });
    Dispatcher d(h.table, h.executor);
    std::promise<Reply> held;
    d.dispatch(Call("rip_job", json::Document{}, &h.app, [&](Reply r) { held.set_value(r); }));
    // Checked straight after dispatch, when the worker may not have begun, so a call must be
    // counted in on the calling thread. Counting it later would let a closing dispatcher look idle
    // with a call still on its way.
    EXPECT_EQ(d.running_calls(), 1u);
    d.stop_taking_calls();
    // One command of each kind: rip_job is a worker, get_setting is synchronous and quit_ack is
    // answered by the dispatcher itself.
    for (const char* name : {"rip_job", "get_setting", "quit_ack"}) {
        SCOPED_TRACE(name);
        std::optional<Reply> refused;
        // The callback writes to a local variable that is read on the next line without any
        // waiting. This holds because a refusal is answered before dispatch returns, even for a
        // worker command.
        d.dispatch(Call(name, json::Document{}, &h.app, [&](Reply r) { refused = r; }));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind, Reply::Kind::Error);
        EXPECT_EQ(refused->body, Dispatcher::closed_text);
    }
    // A wait of zero only asks for the present state. The held call still runs, so the answer is
    // false, and closing alone has not ended it.
    EXPECT_FALSE(d.wait_until_idle(std::chrono::milliseconds(0)));
    go.set_value();
    EXPECT_TRUE(d.wait_until_idle(std::chrono::seconds(30)));
    // The call accepted before closing still delivers its own reply, not the closed text.
    EXPECT_EQ(held.get_future().get().body, "null");
    EXPECT_EQ(d.running_calls(), 0u);
    // Only the held rip_job ran; the second rip_job and get_setting would have raised the count to
    // 2 or 3.
    EXPECT_EQ(ran.load(), 1);
    // quit_ack has no handler here that counts, so the untouched flag is the proof that it was
    // refused without taking effect.
    EXPECT_FALSE(h.app.quit_acknowledged.load());
}

TEST(Dispatcher, QuitAckSetsTheFlag) {
    Harness h;
    EXPECT_EQ(h.call("quit_ack", "{}").body, "null");
    // The command takes no arguments, so a payload that is not an object makes no difference.
    EXPECT_EQ(h.call("quit_ack", "[1,2]").body, "null");
    EXPECT_TRUE(h.app.quit_acknowledged.load());
}

}  // namespace
// A printer link whose next write, once armed, waits until the test lets it go: a write stuck on a
// port that takes no bytes, with the caller's locks held. The wait has a long safety release, so a
// snapshot that wrongly waits for the write comes back late and fails instead of hanging the run.
class HeldLink final : public machine::MachineLink {
public:
    // Shared by the test and the link, because the link is handed to the service while the test
    // still has to steer it. The flags go from false to true and not back, so one Hold stops one
    // write; a further test needs a new one.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool armed = false;
        bool writing = false;  // an armed write is waiting
        bool released = false;
        // Until this is called writes pass straight through, which lets a test open a connection
        // first and stop a later write.
        void arm() {
            const std::lock_guard lock(mutex);
            armed = true;
        }
        // Returns once a write is stuck, and therefore once its caller holds its locks. Taking a
        // snapshot before that would prove nothing, as the locks might still be free.
        void wait_until_writing() {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return writing; });
        }
        bool still_writing() {
            const std::lock_guard lock(mutex);
            return writing && !released;
        }
        void release() {
            const std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
    };

    // The simulation flag is what the control session reports as its mode: with true the test
    // below expects "SIMULATION".
    HeldLink(std::shared_ptr<Hold> hold, bool simulation) : hold_(std::move(hold)), simulation_(simulation) {}
    // All three kinds of write go through held(), so the test need not know which one a connect or
    // an action makes first.
    Status write_line(std::string_view) override { return held(); }
    Status write_marlin_line(std::string_view) override { return held(); }
    Status write_realtime(std::uint8_t) override { return held(); }
    // No line from a printer arrives on this link, so a caller gets an empty list at once and is
    // held up by its writes alone.
    Result<std::vector<std::string>> take_lines() override { return std::vector<std::string>{}; }
    bool is_simulation() const override { return simulation_; }
    std::string describe() const override { return "held link"; }

private:
    // An unarmed write returns at once, as does one that comes after the first armed write has set
    // writing. So just one write waits, and the rest of a connect runs on after release(). The
    // status is a success in each case, so the caller does not take the delay for a broken link.
    Status held() {
        std::unique_lock lock(hold_->mutex);
        if (!hold_->armed || hold_->writing) return {};
        hold_->writing = true;
        hold_->changed.notify_all();
        hold_->changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold_->released; });
        return {};
    }
    std::shared_ptr<Hold> hold_;
    bool simulation_;
};

// Unlike Harness it keeps one dispatcher for its whole life and gives it Services, so the printer
// commands find their service. The dispatcher is declared last because it refers to the members
// above it: it is built after them and destroyed before them.
struct Printer3dShop {
    Executor executor;
    // Filled in its own initialiser, so that the handlers are already in the table when the
    // dispatcher is built from it. The constructor's body would run after that.
    HandlerTable table = [] {
        HandlerTable t;
        register_all_handlers(t);
        return t;
    }();
    state::App app;
    Services services;
    Dispatcher dispatcher{table, executor, &services};
    // The dispatcher was given the address of services and not a copy, so a printer service set
    // here, after the dispatcher was built, is still found by later calls.
    Printer3dShop() { services.printer3d = std::make_shared<printer3d::Printer3dService>(); }
    // The reply and whether it came before the call returned: on the calling thread.
    std::pair<Reply, bool> call(const std::string& name) {
        std::optional<Reply> reply;
        std::promise<Reply> later;
        dispatcher.dispatch(Call(name, json::Document{}, &app, [&](Reply r) {
            if (!reply) reply = r;
            later.set_value(std::move(r));
        }));
        // Read as soon as dispatch returns. The optional is filled by then only if the callback
        // ran inside dispatch, which is what tells an answer on the calling thread from one that a
        // worker brings later.
        const bool inline_reply = reply.has_value();
        return {later.get_future().get(), inline_reply};
    }
};

TEST(Dispatcher, Printer3dSnapshotsAnswerOnTheCallingThreadWhileAWriteHoldsTheLocks) {
    Printer3dShop shop;
    auto& service = *shop.services.printer3d;
    {
        // A status connect stuck on its first write holds the service's lock.
        auto hold = std::make_shared<HeldLink::Hold>();
        // Armed before the thread starts, so that the very first write of the connect is the one
        // that waits.
        hold->arm();
        // The connect needs a thread of its own, since it does not return before the write is let
        // go, and this thread has to do that.
        std::thread connecting([&] {
            EXPECT_TRUE(service.connect_link(std::make_unique<HeldLink>(hold, false), "/dev/held0", -1));
        });
        hold->wait_until_writing();
        const auto [reply, inline_reply] = shop.call("printer3d_snapshot");
        EXPECT_TRUE(hold->still_writing()) << "the snapshot waited for the connect";
        EXPECT_TRUE(inline_reply);
        EXPECT_EQ(reply.kind, Reply::Kind::Json);
        // The connect has not finished, so the snapshot still shows the state before it:
        // disconnected, with no port and no readings. The whole text is compared, which also fixes
        // the order of the keys and that empty values are sent as null.
        EXPECT_EQ(
            reply.body,
            R"({"state":"DISCONNECTED","portPath":null,"lostReason":null,"firmwareName":null,)"
            R"("machineType":null,"extruderCount":null,"firmwareRaw":null,"capabilities":[],"hotend":null,)"
            R"("bed":null,"temperatureAgeMs":null,"position":null,"positionAgeMs":null,"sd":null,)"
            R"("sdAgeMs":null,"lastLineAgeMs":null,"lastError":null})");
        // The release must come before the join; the other way round, this thread would wait for a
        // write that only it can let go.
        hold->release();
        connecting.join();
        // Once the connect is done the snapshot shows the link it opened.
        const auto after = shop.call("printer3d_snapshot").first;
        EXPECT_NE(after.body.find(R"("state":"CONNECTED","portPath":"/dev/held0")"), std::string::npos)
            << after.body;
        service.disconnect();
        // Position 0 means that the body begins with this text, so the state is the first key and
        // shows the link as closed again.
        EXPECT_EQ(shop.call("printer3d_snapshot").first.body.find(R"({"state":"DISCONNECTED")"), 0u);
    }
    {
        // No control session: null, then a control action stuck on a write under the session's lock.
        EXPECT_EQ(shop.call("printer3d_control_snapshot").first.body, "null");
        // A new Hold is needed, because the first one is already released and would let the write
        // through.
        auto hold = std::make_shared<HeldLink::Hold>();
        ASSERT_TRUE(
            service.control().connect_link(std::make_unique<HeldLink>(hold, true), "sim0", false, -1));
        // Armed only after the connect, which here runs on this thread: a write held during it
        // would block the one thread that can release it.
        hold->arm();
        // The action's result is ignored, as the test needs only the write it makes while the
        // session's lock is held.
        std::thread acting([&] {
            (void)service.control().act(printer3d::ControlAction{printer3d::control_action::ListSd{}});
        });
        hold->wait_until_writing();
        const auto [reply, inline_reply] = shop.call("printer3d_control_snapshot");
        EXPECT_TRUE(hold->still_writing()) << "the control snapshot waited for the write";
        EXPECT_TRUE(inline_reply);
        EXPECT_EQ(reply.kind, Reply::Kind::Json);
        // Only the beginning is compared: the mode, and the state and port known before the action
        // began. That the session shows as connected proves that the reply was not simply null for
        // want of the lock.
        EXPECT_EQ(reply.body.find(R"({"mode":"SIMULATION","status":{"state":"CONNECTED","portPath":"sim0")"),
                  0u)
            << reply.body;
        hold->release();
        acting.join();
        EXPECT_TRUE(service.control().disconnect(true));
        // After the disconnect the session is gone, and the reply is null again as it was at the
        // start of this block.
        EXPECT_EQ(shop.call("printer3d_control_snapshot").first.body, "null");
    }
}

}  // namespace quorvex::commands
