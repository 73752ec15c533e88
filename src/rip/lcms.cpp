/*
 * Both constructors give Little CMS the address of the heap-held Log as the context's user data,
 * and the static callbacks fetch it back from the context they are called with. The error handler
 * stores its text there; the memory callbacks, installed by the bounded constructor alone, charge
 * and refund bytes there. with_lcms_text then takes the stored text out and appends it to a
 * caller's message.
 */
#include "rip/lcms.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include <lcms2_plugin.h>

namespace quorvex::rip::lcms {

Context::Context() : log_(std::make_unique<Log>()), context_(cmsCreateContext(nullptr, log_.get())) {
    if (!context_) std::abort();
    cmsSetLogErrorHandlerTHR(context_.get(), &Context::keep_message);
}

namespace {

// Every block of a bounded context starts with this header, which says what the block counted
// against: Little CMS makes and frees the context's own record through a stand-in context whose
// user data it cannot find, and those blocks count against nothing.
struct alignas(std::max_align_t) BlockHeader {
    std::atomic<std::size_t>* live;
    std::size_t size;
};

cmsPluginMemHandler bounded_memory(_cmsMallocFnPtrType allocate, _cmsFreeFnPtrType release,
                                   _cmsReallocFnPtrType reallocate) {
    cmsPluginMemHandler plugin{};
    plugin.base.Magic = cmsPluginMagicNumber;
    plugin.base.ExpectedVersion = 2000;
    plugin.base.Type = cmsPluginMemHandlerSig;
    plugin.MallocPtr = allocate;
    plugin.FreePtr = release;
    plugin.ReallocPtr = reallocate;
    return plugin;
}

}  // namespace

Context::Context(std::size_t max_live_bytes) : log_(std::make_unique<Log>()) {
    // The budget is set before the context is made, because the callbacks can already run during
    // its creation and would read 0 as no budget.
    log_->max_live_bytes = max_live_bytes;
    // Little CMS copies the handler's pointers when the context is made.
    cmsPluginMemHandler plugin = bounded_memory(&bounded_malloc, &bounded_free, &bounded_realloc);
    context_.reset(cmsCreateContext(&plugin, log_.get()));
    if (!context_) std::abort();
    cmsSetLogErrorHandlerTHR(context_.get(), &Context::keep_message);
}

void* Context::bounded_malloc(cmsContext context, cmsUInt32Number size) {
    auto* log = static_cast<Log*>(cmsGetContextUserData(context));
    std::atomic<std::size_t>* live = nullptr;
    if (log && log->max_live_bytes > 0) {
        live = &log->live_bytes;
        std::size_t held = live->load();
        do {
            // The clamp keeps the subtraction from wrapping. With a budget of 1000 and 900 held, a
            // request for 100 passes and one for 101 is refused. A failed exchange reloads held,
            // so the test runs again on the fresh count.
            if (size > log->max_live_bytes - std::min(held, log->max_live_bytes)) return nullptr;
        } while (!live->compare_exchange_weak(held, held + size));
    }
    void* raw = std::malloc(sizeof(BlockHeader) + size);
    if (!raw) {
        if (live) *live -= size;
        return nullptr;
    }
    auto* header = ::new (raw) BlockHeader{live, size};
    // The caller gets the address just past the header; free and realloc step back one header to
    // find it.
    return header + 1;
}

void Context::bounded_free(cmsContext, void* block) {
    if (!block) return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->live) *header->live -= header->size;
    std::free(header);
}

void* Context::bounded_realloc(cmsContext context, void* block, cmsUInt32Number size) {
    // Old and new block both count against the budget during the copy. On refusal the old block
    // stays valid, as with std::realloc.
    void* grown = bounded_malloc(context, size);
    if (!grown || !block) return grown;
    const auto* header = static_cast<const BlockHeader*>(block) - 1;
    std::memcpy(grown, block, std::min<std::size_t>(header->size, size));
    bounded_free(context, block);
    return grown;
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
