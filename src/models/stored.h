#pragma once
// Record texts bound for storage (database columns, history snapshots). A real that is not finite
// would be written as null, which no reader accepts back, so such a record is refused here rather
// than stored unreadable.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/record.h"

namespace quorvex::models {

// The compact JSON text of `record`, or InvalidInput naming the first member that is not a
// finite number ("placement member `xMm` must be a finite number").
template <typename T>
Result<std::string> to_stored_json(std::string_view what, const T& record) {
    if (auto member = json::non_finite_member(record)) {
        return fail(AppError::invalid_input(
            fmt::format("{} member `{}` must be a finite number; nothing was stored.", what, *member)));
    }
    return json::to_text(record);
}

}  // namespace quorvex::models
