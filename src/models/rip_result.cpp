/*
 * Parses stored RIP results from text and holds the compiled codecs for the result and its channel
 * coverage.
 */
#include "models/rip_result.h"

namespace quorvex::models {

json::ReadResult<RipResult> rip_result_from_json(std::string_view text) {
    return json::from_text<RipResult>(text);
}

}  // namespace quorvex::models

template struct quorvex::json::RecordCodec<quorvex::models::ChannelCoverage>;
template struct quorvex::json::RecordCodec<quorvex::models::RipResult>;
