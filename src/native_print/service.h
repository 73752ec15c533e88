#pragma once
// The `native_print` module, file by file (its tier and uses are in src/README.md): printing natively on the
// ZUZUR flatbed: the protocol lab's candidate streams and the channel identity probe (`streams`, written
// through the replace-whole file writer `atomic_file`), the channel observations as recorded and the channel
// map read from them (`observations`), each printer's native setup document with the engine library
// (`setup`), its bring-up steps and view (`setup_status`) and its two changes (`setup_save`), the streams the
// flatbed is sent (`pass_streams`: the test bar, the registration target and a prepared job's pass, each
// through the send gate), the one raw sender (`raw_send`: the stream file in "native-print", `lp -o raw`
// within a time limit, the transport-log entry), the job's pass plan, the print pass and the calibration test
// sends (`native_job`), `NativePrintService` (the connection, the logs, the adapters, the data layout and the
// CUPS settings).
//
// What the native-print commands work on: the protocol lab's candidate streams and the channel
// identity probe, which build files and never send, the flatbed's channel observations and map,
// and each printer's native setup document with its status. Every call blocks (database reads,
// payload reads, file writes) and belongs on a blocking worker; calls may run concurrently.
#include <string>
#include <vector>

#include "discovery/cups.h"
#include "native_print/native_job.h"
#include "native_print/observations.h"
#include "native_print/setup_save.h"
#include "native_print/setup_status.h"
#include "native_print/streams.h"
#include "platform/data_layout.h"

namespace quorvex::native_print {

class NativePrintService {
public:
    // The transport-log entries name the connected adapter of `printers`. Streams sent to a queue
    // are kept in the layout's "native-print" folder; `lp` runs under `cups`. Everything passed
    // by reference must outlive the service.
    NativePrintService(Guarded<db::Connection>& db, printer::TransportLog& transport_log,
                       const printer::AdapterManager& printers, state::ActivityLog& activity_log,
                       const platform::DataLayout& layout, discovery::CupsSettings cups)
        : db_(db),
          transport_log_(transport_log),
          printers_(printers),
          activity_log_(activity_log),
          send_{layout.native_print(), std::move(cups), transport_log, printers} {}

    Result<BuiltStream> build_candidate_stream(const CandidateStreamKind& kind,
                                               const std::string& target_path) const;
    Result<std::vector<CandidateStreamInfo>> list_candidate_streams() const;
    Result<ChannelIdentityProbe> build_channel_identity_probe(Escp2Channel channel,
                                                              const std::string& target_path) const;

    // The flatbed's channel observations and the map read from them.
    Result<models::ChannelObservation> record_channel_observation(ObservationInput input) const {
        return native_print::record_channel_observation(db_, std::move(input));
    }
    Result<std::vector<models::ChannelObservation>> list_channel_observations() const;
    Result<std::vector<ChannelMapEntry>> list_channel_map() const { return build_channel_map(db_); }

    // A printer's native setup: its view, the owner's choices and the outcome of one check.
    Result<NativeSetupView> native_setup_get(const std::string& profile_id) const {
        return native_setup_status(db_, profile_id);
    }
    Result<NativeSetupView> native_setup_save(const NativeSetupChoice& choice) const {
        return native_print::native_setup_save(db_, choice);
    }
    Result<NativeSetupView> native_setup_record(const std::string& profile_id,
                                                const NativeRecordInput& record) const {
        return native_print::native_setup_record(db_, profile_id, record);
    }

    // Native printing of a prepared job, and the calibration tests.
    Result<NativeJobPlan> native_job_plan(const std::string& job_id, const std::string& profile_id,
                                          std::uint8_t extra_white_passes, bool one_pass) const {
        return build_native_job_plan(db_, job_id, profile_id, extra_white_passes, one_pass);
    }
    Result<NativePrintReply> native_print_pass(const NativePassRequest& request) const {
        return run_native_print_pass(db_, send_, request);
    }
    Result<NativePrintReply> native_send_test(const std::string& profile_id, const NativeTestInput& test,
                                              bool confirmed) const {
        return run_native_send_test(db_, send_, profile_id, test, confirmed);
    }

private:
    Guarded<db::Connection>& db_;
    printer::TransportLog& transport_log_;
    const printer::AdapterManager& printers_;
    state::ActivityLog& activity_log_;
    RawSendContext send_;
};

}  // namespace quorvex::native_print
