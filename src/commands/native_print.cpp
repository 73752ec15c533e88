// The native-print commands built so far: the protocol lab's candidate streams and the channel
// identity probe. The work and its rules are in native_print/.
#include "commands/native_print.gen.h"

namespace quorvex::commands {

Result<native_print::BuiltStream> build_candidate_stream(native_print::NativePrintService& service,
                                                         BuildCandidateStreamArgs args) {
    return service.build_candidate_stream(args.kind, args.target_path);
}

Result<native_print::ChannelIdentityProbe> build_channel_identity_probe(native_print::NativePrintService& service,
                                                                        BuildChannelIdentityProbeArgs args) {
    return service.build_channel_identity_probe(args.channel, args.target_path);
}

Result<std::vector<native_print::CandidateStreamInfo>> list_candidate_streams(
    native_print::NativePrintService& service, ListCandidateStreamsArgs) {
    return service.list_candidate_streams();
}

}  // namespace quorvex::commands
