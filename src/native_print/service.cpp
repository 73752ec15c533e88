/*
 * Forwards service calls to the module's free functions and the observation store, adding the
 * connection, logs and adapters the service holds. Results and errors pass through unchanged.
 */
#include "native_print/service.h"

#include "db/channel_observation_repo.h"

namespace quorvex::native_print {

Result<BuiltStream> NativePrintService::build_candidate_stream(const CandidateStreamKind& kind,
                                                               const std::string& target_path) const {
    return build_candidate_stream_bytes(db_, transport_log_, printers_, activity_log_, kind, target_path);
}

Result<std::vector<CandidateStreamInfo>> NativePrintService::list_candidate_streams() const {
    // The namespace is needed: the member of the same name would otherwise hide the free function.
    return native_print::list_candidate_streams(db_);
}

Result<ChannelIdentityProbe> NativePrintService::build_channel_identity_probe(
    Escp2Channel channel, const std::string& target_path) const {
    return native_print::build_channel_identity_probe(db_, transport_log_, printers_, activity_log_, channel,
                                                      target_path);
}

Result<std::vector<models::ChannelObservation>> NativePrintService::list_channel_observations() const {
    // Reads the flatbed's fixed profile, so callers cannot choose another.
    return db::load_channel_observations(db_, FLATBED_PROFILE_ID);
}

}  // namespace quorvex::native_print
