#pragma once
// The job settings that have no effect on the system print path, where the vendor's driver does
// separation, halftoning and ink control from an RGB page. Built from the job and its printer
// profile alone.
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "models/ink.h"
#include "models/settings.h"

namespace quorvex::driver_print {

struct NotAppliedSetting {
    std::string id;
    std::string setting;
    std::string configured;
    std::string reason;

    bool operator==(const NotAppliedSetting&) const = default;
};

std::string print_quality_name(models::PrintQuality quality);

std::vector<NotAppliedSetting> list_driver_settings_not_applied(
    const models::JobSettings& settings, const std::vector<models::InkChannel>& channels,
    const std::optional<std::string>& icc_name);

}  // namespace quorvex::driver_print

template <>
struct quorvex::json::RecordTraits<quorvex::driver_print::NotAppliedSetting> {
    using N = quorvex::driver_print::NotAppliedSetting;
    static constexpr std::string_view name = "NotAppliedSetting";
    static constexpr auto fields =
        std::make_tuple(field("id", &N::id), field("setting", &N::setting),
                        field("configured", &N::configured), field("reason", &N::reason));
};
