// The native-print commands built so far: the protocol lab's candidate streams, the channel
// identity probe, the channel observations and the channel map, and the native setup. The work
// and its rules are in native_print/.
#include "commands/native_print.gen.h"
#include "driver_print/page.h"
#include "handoff/external_apps.h"
#include "platform/paths.h"

namespace quorvex::commands {

// The argument struct arrives by value, so the handler owns it for the length of the call, while
// the service is borrowed by reference. The service's Result goes back unchanged, so a failure
// keeps its own error.
Result<native_print::BuiltStream> build_candidate_stream(native_print::NativePrintService& service,
                                                         BuildCandidateStreamArgs args) {
    return service.build_candidate_stream(args.kind, args.target_path);
}

Result<native_print::ChannelIdentityProbe> build_channel_identity_probe(
    native_print::NativePrintService& service, BuildChannelIdentityProbeArgs args) {
    // The channel is forwarded as received; no range check happens in this layer before the
    // service sees it.
    return service.build_channel_identity_probe(args.channel, args.target_path);
}

Result<std::vector<native_print::CandidateStreamInfo>> list_candidate_streams(
    native_print::NativePrintService& service, ListCandidateStreamsArgs) {
    // An empty vector is still a success; only a failed Result carries an error.
    return service.list_candidate_streams();
}

}  // namespace quorvex::commands

namespace quorvex::commands {

Result<models::ChannelObservation> record_channel_observation(native_print::NativePrintService& service,
                                                              RecordChannelObservationArgs args) {
    // The braced list fills the service's input by position, not by name, so its order must follow
    // the member order of that type. Swapping two neighbours of the same type, such as two texts,
    // would still compile and put each value in the other's place.
    return service.record_channel_observation(
        {args.colorbyte, args.observed_ink, std::move(args.observed_other), std::move(args.media),
         std::move(args.stream_sha256), std::move(args.notes), std::move(args.operator_)});
}

// The argument struct is unnamed because nothing is read from it, so no filter reaches the
// service.
Result<std::vector<models::ChannelObservation>> list_channel_observations(
    native_print::NativePrintService& service, ListChannelObservationsArgs) {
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
    // Filled by position as well: profile, engine, queue, assignment. Moving out of args is sound
    // because this call owns it and does not read it again.
    return service.native_setup_save({std::move(args.profile_id), std::move(args.engine_id),
                                      std::move(args.queue), std::move(args.assignment)});
}

Result<native_print::NativeSetupView> native_setup_record(native_print::NativePrintService& service,
                                                          NativeSetupRecordArgs args) {
    // The reply has the same view type as native_setup_get and native_setup_save, so a caller can
    // treat the three alike.
    return service.native_setup_record(args.profile_id, args.record);
}

}  // namespace quorvex::commands

// Native printing of a prepared job and the calibration tests; the print-page helpers, whose
// rules live with the page render and the hand-off launcher.
namespace quorvex::commands {

Result<native_print::NativeJobPlan> native_job_plan(native_print::NativePrintService& service,
                                                    NativeJobPlanArgs args) {
    // The last two options also go into native_print_pass. Nothing here links the two calls, so a
    // caller must send the same values again to print under the options it planned with.
    return service.native_job_plan(args.job_id, args.profile_id, args.extra_white_passes, args.one_pass);
}

Result<native_print::NativePrintReply> native_print_pass(native_print::NativePrintService& service,
                                                         NativePrintPassArgs args) {
    // One call carries one pass_index, so a job of several passes takes several calls. The
    // confirmed flag is not tested here but handed to the service as sent.
    return service.native_print_pass({std::move(args.job_id), std::move(args.profile_id),
                                      args.extra_white_passes, args.one_pass, args.pass_index,
                                      args.confirmed});
}

Result<native_print::NativePrintReply> native_send_test(native_print::NativePrintService& service,
                                                        NativeSendTestArgs args) {
    return service.native_send_test(args.profile_id, args.test, args.confirmed);
}

Result<std::optional<double>> page_render_dpi(PageRenderDpiArgs args) {
    // Needs no service object. The reply has three outcomes: an error, a success without a value,
    // and a success with a number, so a caller must test for the empty case too.
    return driver_print::page_render_dpi(args.width_mm, args.height_mm);
}

Status open_print_page(OpenPrintPageArgs args) {
    return handoff::open_print_page(args.path);
}

// Where the lab's save prompts offer their files: the back end refuses a bare file name.
Result<std::string> documents_folder(DocumentsFolderArgs) {
    auto folder = platform::make_documents_dir();
    // The error is passed on as it is, and returning here keeps the dereference below from
    // touching a Result without a value.
    if (!folder) return fail(folder.error());
    // The path becomes plain text here, and that string converts to a successful Result.
    return folder->string();
}

}  // namespace quorvex::commands
