#pragma once
// What the native-print commands work on. Today: the protocol lab's candidate streams and the
// channel identity probe, which build files and never send. Every call blocks (database reads,
// payload reads, file writes) and belongs on a blocking worker; calls may run concurrently.
#include <string>
#include <vector>

#include "native_print/streams.h"

namespace quorvex::native_print {

class NativePrintService {
public:
    // The transport-log entries name the connected adapter of `printers`. Everything passed in
    // must outlive the service.
    NativePrintService(Guarded<db::Connection>& db, printer::TransportLog& transport_log,
                       const printer::AdapterManager& printers, state::ActivityLog& activity_log)
        : db_(db), transport_log_(transport_log), printers_(printers), activity_log_(activity_log) {}

    Result<BuiltStream> build_candidate_stream(const CandidateStreamKind& kind, const std::string& target_path) const;
    Result<std::vector<CandidateStreamInfo>> list_candidate_streams() const;
    Result<ChannelIdentityProbe> build_channel_identity_probe(Escp2Channel channel,
                                                              const std::string& target_path) const;

private:
    Guarded<db::Connection>& db_;
    printer::TransportLog& transport_log_;
    const printer::AdapterManager& printers_;
    state::ActivityLog& activity_log_;
};

}  // namespace quorvex::native_print
