#pragma once
// What the native-print commands work on. Today: the protocol lab's candidate streams and the
// channel identity probe, which build files and never send. Every call blocks (database reads,
// payload reads, file writes) and belongs on a blocking worker; calls may run concurrently.
#include <string>
#include <vector>

#include "native_print/streams.h"

namespace quorvex::state {
struct AppCtx;
}

namespace quorvex::native_print {

class NativePrintService {
public:
    explicit NativePrintService(state::AppCtx& ctx);

    Result<BuiltStream> build_candidate_stream(const CandidateStreamKind& kind, const std::string& target_path) const;
    Result<std::vector<CandidateStreamInfo>> list_candidate_streams() const;
    Result<ChannelIdentityProbe> build_channel_identity_probe(Escp2Channel channel,
                                                              const std::string& target_path) const;

private:
    state::AppCtx& ctx_;
};

}  // namespace quorvex::native_print
