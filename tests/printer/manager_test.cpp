// The adapter registry, connecting and disconnecting, and the transport log's entries.
#include "printer/manager.h"

#include <gtest/gtest.h>

#include "base/record.h"
#include "printer/simulator.h"
#include "printer/transport_log.h"

namespace quorvex::printer {
namespace {

// Follows one manager through its connections in order. Later checks rely on what the earlier
// steps left connected, so the steps cannot be moved around freely.
TEST(AdapterManager, KnowsThreeAdaptersAndConnectsOneAtATime) {
    AdapterManager printers;
    std::vector<std::string> ids;
    for (const auto& info : printers.clone_adapter_descriptors()) ids.push_back(info.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"zuzur-simulator", "zuzur-usb", "brother-gt3-usb"}));
    // Only the start of the text is compared, which fixes the order of the members and leaves the
    // rest of the description open.
    EXPECT_TRUE(
        json::to_text(printers.clone_adapter_descriptors().front())
            .starts_with(R"({"id":"zuzur-simulator","name":"ZUZUR A3 Simulator","transport":"SIMULATOR",)"
                         R"("isSimulation":true,"description":"Software simulator)"));
    // With nothing connected the status is still a value, not an error, so it can be dereferenced
    // and shown like any other.
    EXPECT_EQ(
        json::to_text(*printers.connected_status()),
        R"({"state":"DISCONNECTED","message":"No printer connected","progress":null,"isSimulation":false,)"
        R"("alerts":[],"inkLevels":null,"cachedReadingAgeMs":null})");
    EXPECT_FALSE(printers.connected_adapter_is_simulated());

    auto status = printers.connect("zuzur-simulator");
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_TRUE(status->is_simulation);
    EXPECT_EQ(status->state, PrinterState::Ready);
    EXPECT_TRUE(printers.connected_adapter_is_simulated());
    // The list names the connected adapter, so a front end loaded again shows what is held.
    std::vector<bool> connected;
    // The flag is filled in when the list is made, so the list has to be fetched again after
    // connecting.
    for (const auto& info : printers.clone_adapter_descriptors()) connected.push_back(info.connected);
    EXPECT_EQ(connected, (std::vector<bool>{true, false, false}));

    // An unknown id changes nothing; an adapter whose device cannot be opened (the hardware switch
    // is on for every test) leaves nothing connected.
    auto unknown = printers.connect("nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Not found: Unknown printer adapter 'nope'");
    // The unknown id is turned down without giving up the simulator's connection.
    EXPECT_TRUE(printers.connected_adapter_is_simulated());
    // The simulator is still connected at this point. Unlike the unknown id, a known adapter that
    // fails to open costs the connection held before, as the check for no connected adapter shows.
    auto garment = printers.connect("brother-gt3-usb");
    ASSERT_FALSE(garment);
    EXPECT_EQ(garment.error().kind(), AppError::Kind::Message);
    EXPECT_TRUE(garment.error().message().starts_with(
        "failed to open the USB device: USB access to the printer is disabled by the QUORVEX_NO_HARDWARE"))
        << garment.error().message();
    EXPECT_FALSE(printers.connected_adapter());

    // A handle kept across a disconnect still works but no longer reports as connected.
    ASSERT_TRUE(printers.connect("zuzur-simulator"));
    auto handle = printers.connected_adapter();
    ASSERT_TRUE(printers.disconnect());
    ASSERT_TRUE(printers.disconnect());  // nothing connected: still fine
    EXPECT_EQ(printers.connected_status()->state, PrinterState::Disconnected);
    // The adapter behind a handle is used under the handle's mutex. The manager already says
    // Disconnected, and the adapter itself answers with its own message.
    std::lock_guard lock(handle->mutex);
    EXPECT_EQ(handle->adapter->status()->message, "SIMULATION: Simulator is not connected");
}

TEST(TransportLog, KeepsTheNewestEntriesWithTheConnectedPrintersState) {
    AdapterManager printers;
    TransportLog log;
    // Recorded before anything is connected. The interface and state are stored at that moment, so
    // this entry still says DISCONNECTED after the simulator connects.
    record_adapter_transport_event(log, printers, "first", CommandClass::ReadOnly, "OK");
    ASSERT_TRUE(printers.connect("zuzur-simulator"));
    // The text has a quote, a backslash, a line break and a dash outside ASCII. In JSON the first
    // three must be escaped, while the dash goes through as it is.
    record_adapter_transport_event(log, printers, "quote \" back \\ line\n — dash", CommandClass::SafePrint,
                                   "OK");
    record_file_transport_event(log, printers, "file", "done");
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].interface, "NONE");
    EXPECT_EQ(entries[0].printer_state, "DISCONNECTED");
    EXPECT_EQ(entries[1].interface, "SIMULATOR");
    EXPECT_EQ(entries[1].printer_state, "READY");
    EXPECT_EQ(entries[2].interface, "NONE");  // file-only entries never name a device
    const std::string text = json::to_text(entries[1]);
    // Searches for a part of the text, since the entry has more in front of the operation.
    EXPECT_NE(
        text.find(
            R"("operation":"quote \" back \\ line\n — dash","interface":"SIMULATOR","direction":"NONE",)"
            R"("length":0,"result":"OK","printerState":"READY","commandClass":"SAFE_PRINT"})"),
        std::string::npos)
        << text;

    // These come on top of the three entries above. The oldest one left is "0", so those three
    // were pushed out and none of the 2000 was lost: the log holds exactly 2000 and drops from the
    // front.
    for (int i = 0; i < 2000; ++i) log.append({.operation = std::to_string(i)});
    entries = log.entries();
    ASSERT_EQ(entries.size(), TransportLog::capacity);
    EXPECT_EQ(entries.front().operation, "0");
    EXPECT_EQ(entries.back().operation, "1999");
}

TEST(TransportLog, AFailingStatusReadsAsUnknown) {
    // An adapter that connects but whose status read fails later.
    class Flaky final : public PrinterAdapter {
    public:
        // Changed by the test through a raw pointer once the manager owns the adapter, so that
        // connecting works and a later status read fails.
        bool broken = false;
        AdapterInfo info() const override { return {"flaky", "Flaky", "USB_RAW", "", false}; }
        Status connect() override { return {}; }
        Status disconnect() override { return {}; }
        std::vector<AdapterCapability> capabilities() const override { return {}; }
        Result<PrinterStatus> status() override {
            if (broken) return fail(AppError::io("gone"));
            return PrinterStatus{PrinterState::Ready, "ok"};
        }
        // From here on the methods only complete the interface, and the test itself calls none of
        // them.
        AdapterStatus configure_job(const models::JobData&) override { return {}; }
        AdapterStatus send_raster(const RasterPayload&) override { return {}; }
        AdapterStatus cancel() override { return {}; }
        AdapterStatus nozzle_check() override { return {}; }
        AdapterStatus head_clean() override { return {}; }
        AdapterResult<std::vector<InkLevel>> ink_levels() override { return {}; }
        AdapterResult<std::vector<std::string>> maintenance_state() override { return {}; }
        AdapterStatus move_bed(double) override { return {}; }
        AdapterStatus set_origin(double, double) override { return {}; }
        AdapterStatus set_print_height(double) override { return {}; }
        AdapterResult<json::Value> evidence_report() override { return json::Value(); }
    };
    auto flaky = std::make_unique<Flaky>();
    // Taken before the move, which hands over ownership but leaves the object where it is. It
    // stays valid as long as the manager keeps the adapter.
    Flaky* raw = flaky.get();
    std::vector<std::unique_ptr<PrinterAdapter>> adapters;
    // Moved in by push_back because a unique_ptr cannot be copied out of an initializer list.
    adapters.push_back(std::move(flaky));
    AdapterManager printers(std::move(adapters));
    ASSERT_TRUE(printers.connect("flaky"));
    // No status has been asked for since connecting, so connecting itself must have stored the
    // first answer.
    EXPECT_EQ(printer_state_label(printers), "READY");
    raw->broken = true;
    // The label is the last status answer's: it changes with the next poll, not before.
    EXPECT_EQ(printer_state_label(printers), "READY");
    // This call is the poll that meets the failure. It returns the error and also replaces the
    // stored answer, so it has to come before the check for UNKNOWN.
    EXPECT_FALSE(printers.connected_status());
    EXPECT_EQ(printer_state_label(printers), "UNKNOWN");
}

}  // namespace
}  // namespace quorvex::printer
