#include "rip/lcms.h"

#include <cstdlib>

namespace quorvex::rip::lcms {

Context::Context() : log_(std::make_unique<Log>()), context_(cmsCreateContext(nullptr, log_.get())) {
    if (!context_) std::abort();
    cmsSetLogErrorHandlerTHR(context_.get(), &Context::keep_message);
}

void Context::keep_message(cmsContext context, cmsUInt32Number, const char* text) {
    auto* log = static_cast<Log*>(cmsGetContextUserData(context));
    if (!log || !text) return;
    const std::lock_guard lock(log->mutex);
    log->last = text;
}

std::string Context::take_error() {
    const std::lock_guard lock(log_->mutex);
    return std::exchange(log_->last, {});
}

std::string with_lcms_text(Context& context, std::string text) {
    const std::string kept = context.take_error();
    if (!kept.empty()) text += ": " + kept;
    return text;
}

}  // namespace quorvex::rip::lcms
