// The native-print commands built so far: the protocol lab's candidate streams, the channel
// identity probe, the channel observations and the channel map, and the native setup. The work
// and its rules are in native_print/.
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

namespace quorvex::commands {

Result<models::ChannelObservation> record_channel_observation(native_print::NativePrintService& service,
                                                              RecordChannelObservationArgs args) {
    return service.record_channel_observation({args.colorbyte, args.observed_ink, std::move(args.observed_other),
                                               std::move(args.media), std::move(args.stream_sha256),
                                               std::move(args.notes), std::move(args.operator_)});
}

Result<std::vector<models::ChannelObservation>> list_channel_observations(native_print::NativePrintService& service,
                                                                          ListChannelObservationsArgs) {
    return service.list_channel_observations();
}

Result<std::vector<native_print::ChannelMapEntry>> list_channel_map(native_print::NativePrintService& service,
                                                                    ListChannelMapArgs) {
    return service.list_channel_map();
}

Result<native_print::NativeSetupView> native_setup_get(native_print::NativePrintService& service,
                                                       NativeSetupGetArgs args) {
    return service.native_setup_get(args.profile_id);
}

Result<native_print::NativeSetupView> native_setup_save(native_print::NativePrintService& service,
                                                        NativeSetupSaveArgs args) {
    return service.native_setup_save({std::move(args.profile_id), std::move(args.engine_id), std::move(args.queue),
                                      std::move(args.assignment)});
}

Result<native_print::NativeSetupView> native_setup_record(native_print::NativePrintService& service,
                                                          NativeSetupRecordArgs args) {
    return service.native_setup_record(args.profile_id, args.record);
}

}  // namespace quorvex::commands
