#pragma once
// Owners of Little CMS handles, for the RIP's sources only (it brings in lcms2.h): a context
// whose log handler keeps Little CMS's own error text, and the profiles and transforms made in
// it. Little CMS explains a failure only through that handler, so an error can say what it found
// wrong instead of only that an object could not be made.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include <lcms2.h>

#include "base/app_error.h"

namespace quorvex::rip::lcms {

struct CloseProfile {
    void operator()(void* profile) const noexcept { cmsCloseProfile(profile); }
};
struct DeleteTransform {
    void operator()(void* transform) const noexcept { cmsDeleteTransform(transform); }
};
using Profile = std::unique_ptr<void, CloseProfile>;
using Transform = std::unique_ptr<void, DeleteTransform>;

// A Little CMS context with its log handler. Profiles and transforms made in it must be released
// before it: declare their owners after the context's. Moving keeps the handler's record valid.
// The record is locked, so transforms may run on several threads at once.
class Context {
public:
    // Failing to make a context only happens when memory is gone: that aborts.
    Context();
    // A context whose Little CMS may hold at most `max_live_bytes` at once, for reading tags of a
    // file from outside: a tag can state a table far larger than the file (a few hundred bytes
    // that ask for 470 MB, zeroed), and past the budget the read fails instead.
    explicit Context(std::size_t max_live_bytes);

    cmsContext get() const { return context_.get(); }
    // Little CMS's latest error text in this context ("" when it logged none), cleared by taking it.
    std::string take_error();

private:
    struct Log {
        std::mutex mutex;
        std::string last;
        std::size_t max_live_bytes = 0;  // 0: no budget
        std::atomic<std::size_t> live_bytes{0};
    };
    static void* bounded_malloc(cmsContext context, cmsUInt32Number size);
    static void bounded_free(cmsContext context, void* block);
    static void* bounded_realloc(cmsContext context, void* block, cmsUInt32Number size);
    struct DeleteContext {
        void operator()(cmsContext context) const noexcept { cmsDeleteContext(context); }
    };
    static void keep_message(cmsContext context, cmsUInt32Number code, const char* text);

    std::unique_ptr<Log> log_;  // outlives the context, whose handler writes into it
    std::unique_ptr<std::remove_pointer_t<cmsContext>, DeleteContext> context_;
};

// `text` followed by ": <Little CMS's text>" when the context kept one, otherwise `text`.
std::string with_lcms_text(Context& context, std::string text);

}  // namespace quorvex::rip::lcms

namespace quorvex::rip {

// Opens the CMYK output profile at `path` in `context`. Refuses, as invalid input, a file that
// cannot be read, is empty, is not a profile Little CMS can parse (with its text) or is not CMYK.
Result<lcms::Profile> open_cmyk_profile(lcms::Context& context, const std::filesystem::path& path);

}  // namespace quorvex::rip
