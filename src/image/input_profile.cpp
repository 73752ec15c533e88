/*
 * Converts interleaved samples from the colours of an embedded ICC profile to sRGB, or to a grey
 * with sRGB's tone curve, through Little CMS. for_profile gives every conversion its own context,
 * whose memory is charged to a budget by the hooks below, and builds the one transform that
 * convert later applies to bands of rows on up to four threads. A profile that is unusable or
 * changes next to nothing yields nullopt instead of a conversion. State owns budget, context and
 * transform, and the order in which they go matters.
 */
#include "image/input_profile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include <lcms2.h>
#include <lcms2_plugin.h>

#include "base/run_shares.h"

namespace quorvex::image {

struct SrgbConversion::State {
    // What the context's blocks hold at once, against embedded_profile_memory_limit.
    struct Budget {
        std::atomic<std::size_t> live{0};
    };
    // Must outlive the context: freeing the context's blocks still lowers `live`. The destructor's
    // body deletes the context before this member is destroyed.
    std::unique_ptr<Budget> budget = std::make_unique<Budget>();
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;
    int in_pixel_bytes = 0;
    int out_pixel_bytes = 0;

    ~State() {
        // The transform goes first because its memory belongs to the context.
        if (transform) cmsDeleteTransform(transform);
        if (context) cmsDeleteContext(context);
    }
};

namespace {

using Budget = SrgbConversion::State::Budget;

// The context's memory: every block starts with a header naming the counter it was charged to.
// Little CMS makes and frees the context's own record through a stand-in context without our
// user data, and those blocks count against nothing.
struct alignas(std::max_align_t) BlockHeader {
    // Null for a block that is charged to nothing.
    std::atomic<std::size_t>* live;
    // The bytes asked for, without the header; budget_free gives back exactly this amount.
    std::size_t size;
};

// Charges the size before allocating and takes the charge back if malloc fails, so threads
// allocating at once cannot pass the limit together. A failed exchange reloads `held`, and the
// limit is checked again.
void* budget_malloc(cmsContext context, cmsUInt32Number size) {
    auto* budget = static_cast<Budget*>(cmsGetContextUserData(context));
    std::atomic<std::size_t>* live = budget ? &budget->live : nullptr;
    if (live) {
        std::size_t held = live->load();
        do {
            // Subtracting from the limit avoids an overflowing sum, and the min keeps the
            // difference from wrapping. With a limit of 100 and 70 held, 30 more would pass and 31
            // would be refused.
            if (size > embedded_profile_memory_limit - std::min(held, embedded_profile_memory_limit))
                return nullptr;
        } while (!live->compare_exchange_weak(held, held + size));
    }
    void* raw = std::malloc(sizeof(BlockHeader) + size);
    if (!raw) {
        if (live) *live -= size;
        return nullptr;
    }
    // The caller gets the address just past the header. The header's alignment makes its size a
    // multiple of max_align_t's, so the block is aligned for any ordinary type.
    return ::new (raw) BlockHeader{live, size} + 1;
}

// Takes the counter from the block's header, not from the context, so charged and uncharged blocks
// are both released correctly.
void budget_free(cmsContext, void* block) {
    if (!block) return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->live) *header->live -= header->size;
    std::free(header);
}

// Old and new block are both charged during the copy, so growing needs room for the two together.
// On failure the old block is left untouched and still belongs to the caller, as with realloc.
void* budget_realloc(cmsContext context, void* block, cmsUInt32Number size) {
    void* grown = budget_malloc(context, size);
    if (!grown || !block) return grown;
    const auto* header = static_cast<const BlockHeader*>(block) - 1;
    std::memcpy(grown, block, std::min<std::size_t>(header->size, size));
    budget_free(context, block);
    return grown;
}

// Little CMS's own words about a bad embedded profile are of no use to the shop: the picture is
// then read as it always was.
void ignore_message(cmsContext, cmsUInt32Number, const char*) {}

// Describes interleaved pixels to Little CMS. An extra band is declared apart from the colour
// channels, so it takes no part in the colour conversion.
cmsUInt32Number pixel_format(SampleModel model, int extra, bool wide) {
    const cmsUInt32Number bytes = wide ? 2 : 1;
    switch (model) {
        case SampleModel::Grey:
            return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | EXTRA_SH(extra) | BYTES_SH(bytes);
        case SampleModel::Rgb:
            return COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | EXTRA_SH(extra) | BYTES_SH(bytes);
        case SampleModel::Cmyk:
            return COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | EXTRA_SH(extra) | BYTES_SH(bytes);
    }
    return 0;
}

int colour_bands(SampleModel model) {
    return model == SampleModel::Grey ? 1 : model == SampleModel::Rgb ? 3 : 4;
}

// CMYK comes out as RGB, so its pixels shrink from four colour bands to three; grey stays grey.
SampleModel output_model(SampleModel model) {
    return model == SampleModel::Grey ? SampleModel::Grey : SampleModel::Rgb;
}

constexpr cmsUInt32Number intent = INTENT_RELATIVE_COLORIMETRIC;
// No cache: the transform is shared by the threads of one conversion.
constexpr cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA;

}  // namespace

namespace {

struct ProfileOwner {
    cmsHPROFILE profile = nullptr;
    ~ProfileOwner() {
        if (profile) cmsCloseProfile(profile);
    }
};

// sRGB's own tone curve, for the grey that grey pictures become.
cmsToneCurve* srgb_curve(cmsContext context) {
    // The curve is linear below 0.04045 and a 2.4 power above it: an input of 0.02 gives 0.02 /
    // 12.92, about 0.00155.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(context, 4, params);
}

cmsHPROFILE target_profile(cmsContext context, SampleModel model) {
    if (model != SampleModel::Grey) return cmsCreate_sRGBProfileTHR(context);
    cmsToneCurve* curve = srgb_curve(context);
    if (!curve) return nullptr;
    cmsHPROFILE grey = cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve);
    // The profile holds its own copy of the curve, so this one is freed whether or not the profile
    // was made.
    cmsFreeToneCurve(curve);
    return grey;
}

// True when the profile's 8-bit conversion gives every probe back within a level: such a profile
// is sRGB (or sRGB's grey) in all but name, and a picture that carries it is left as it is.
bool gives_samples_back(cmsContext context, cmsHPROFILE source, cmsHPROFILE target, SampleModel model) {
    // One format serves both sides, which holds for grey and RGB only; for_profile keeps CMYK away
    // from this test.
    const cmsUInt32Number format = pixel_format(model, 0, false);
    cmsHTRANSFORM probe = cmsCreateTransformTHR(context, source, format, target, format, intent,
                                                cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    // Without a probe nothing is known about the profile, so for_profile goes on and tries the
    // real transform.
    if (!probe) return false;
    std::vector<std::uint8_t> in;
    if (model == SampleModel::Grey) {
        for (int v = 0; v < 256; ++v) in.push_back(static_cast<std::uint8_t>(v));
    } else {
        // Steps of 17 run from 0 to 255 exactly, 16 levels a channel and 4096 colours in all.
        for (int r = 0; r < 256; r += 17)
            for (int g = 0; g < 256; g += 17)
                for (int b = 0; b < 256; b += 17) {
                    in.push_back(static_cast<std::uint8_t>(r));
                    in.push_back(static_cast<std::uint8_t>(g));
                    in.push_back(static_cast<std::uint8_t>(b));
                }
    }
    std::vector<std::uint8_t> out(in.size());
    const auto pixels = static_cast<cmsUInt32Number>(in.size() / std::size_t(colour_bands(model)));
    cmsDoTransform(probe, in.data(), out.data(), pixels);
    cmsDeleteTransform(probe);
    for (std::size_t i = 0; i < in.size(); ++i) {
        // One level is allowed for rounding: 128 coming back as 129 passes, as 130 it does not.
        if (std::abs(int(in[i]) - int(out[i])) > 1) return false;
    }
    return true;
}

bool space_matches(cmsColorSpaceSignature space, SampleModel model) {
    switch (model) {
        case SampleModel::Grey:
            return space == cmsSigGrayData;
        case SampleModel::Rgb:
            return space == cmsSigRgbData;
        case SampleModel::Cmyk:
            return space == cmsSigCmykData;
    }
    return false;
}

}  // namespace

std::optional<SrgbConversion> SrgbConversion::for_profile(std::span<const std::uint8_t> profile,
                                                          SampleLayout layout) {
    // Little CMS takes the size as 32 bits, so a longer profile would be cut by the cast below.
    if (profile.empty() || profile.size() > 0xffffffffu || layout.extra_bands < 0 || layout.extra_bands > 1)
        return std::nullopt;
    auto state = std::make_unique<State>();
    cmsPluginMemHandler memory{};
    memory.base.Magic = cmsPluginMagicNumber;
    memory.base.ExpectedVersion = 2000;
    memory.base.Type = cmsPluginMemHandlerSig;
    memory.MallocPtr = &budget_malloc;
    memory.FreePtr = &budget_free;
    memory.ReallocPtr = &budget_realloc;
    // The budget travels as the context's user data, which is how budget_malloc finds it again.
    state->context = cmsCreateContext(&memory, state->budget.get());
    if (!state->context) return std::nullopt;
    cmsSetLogErrorHandlerTHR(state->context, &ignore_message);

    // Declared after `state`, so on an early return the profiles are closed while their context
    // still exists. The finished transform does not need them open.
    ProfileOwner source{cmsOpenProfileFromMemTHR(state->context, profile.data(),
                                                 static_cast<cmsUInt32Number>(profile.size()))};
    // The transform reads as many colour bands as the layout states, so a profile for another
    // colour space, such as an RGB one on CMYK samples, is turned down.
    if (!source.profile || !space_matches(cmsGetColorSpace(source.profile), layout.model))
        return std::nullopt;
    const SampleModel out_model = output_model(layout.model);
    ProfileOwner target{target_profile(state->context, out_model)};
    if (!target.profile) return std::nullopt;
    // CMYK skips the test because its samples need converting to RGB whatever the profile says.
    if (layout.model != SampleModel::Cmyk &&
        gives_samples_back(state->context, source.profile, target.profile, layout.model)) {
        return std::nullopt;
    }
    // The copy-alpha flag carries the extra band across; without it Little CMS would leave that
    // band unwritten in the output.
    state->transform = cmsCreateTransformTHR(
        state->context, source.profile, pixel_format(layout.model, layout.extra_bands, layout.wide),
        target.profile, pixel_format(out_model, layout.extra_bands, layout.wide), intent, flags);
    if (!state->transform) return std::nullopt;
    const int sample = layout.wide ? 2 : 1;
    // For 16-bit CMYK with one extra band this is (4 + 1) × 2 = 10 bytes in and (3 + 1) × 2 = 8
    // out.
    state->in_pixel_bytes = (colour_bands(layout.model) + layout.extra_bands) * sample;
    state->out_pixel_bytes = (colour_bands(out_model) + layout.extra_bands) * sample;
    return SrgbConversion(std::move(state), layout);
}

SrgbConversion::SrgbConversion(std::unique_ptr<State> state, SampleLayout input)
    : state_(std::move(state)), input_(input) {}
SrgbConversion::SrgbConversion(SrgbConversion&&) noexcept = default;
SrgbConversion& SrgbConversion::operator=(SrgbConversion&&) noexcept = default;
SrgbConversion::~SrgbConversion() = default;

int SrgbConversion::output_bands() const {
    return colour_bands(output_model(input_.model)) + input_.extra_bands;
}

// Strides are in bytes and may exceed a row's samples; output bytes between the end of a row and
// the next stride are left as they were.
void SrgbConversion::convert(const std::uint8_t* in, std::size_t in_stride, std::uint8_t* out,
                             std::size_t out_stride, std::uint32_t width, std::uint32_t rows) const {
    const std::uint64_t pixels = std::uint64_t{width} * rows;
    // Below 1,048,576 pixels one share does all the work. hardware_concurrency may return 0, which
    // the clamp raises to 1.
    const std::size_t shares =
        pixels < (1u << 20) ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    // Row by row through a row of scratch: a converted row never overwrites samples still to be
    // read, whether or not `out` is `in`.
    run_shares(shares, [&](std::size_t k) {
        // Neighbouring shares compute the same boundary, so no row is missed or done twice: 10
        // rows in 4 shares split as 0–2, 2–5, 5–7 and 7–10, ends excluded.
        const auto first = static_cast<std::uint32_t>(std::uint64_t{rows} * k / shares);
        const auto last = static_cast<std::uint32_t>(std::uint64_t{rows} * (k + 1) / shares);
        std::vector<std::uint8_t> row(std::size_t{width} * std::size_t(state_->out_pixel_bytes));
        for (std::uint32_t y = first; y < last; ++y) {
            cmsDoTransform(state_->transform, in + std::size_t{y} * in_stride, row.data(), width);
            std::memcpy(out + std::size_t{y} * out_stride, row.data(), row.size());
        }
    });
}

}  // namespace quorvex::image
