#pragma once
// A picture's own ICC profile, the one its file carries, turned into the conversion of its samples
// to sRGB that decoding makes: CMYK through its profile, RGB and grey through theirs when those
// are not sRGB. Little CMS stays out of this header. Made once per picture; its conversion may
// run on several threads at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace quorvex::image {

// What the decoded samples of a picture are, as far as its profile is concerned.
enum class SampleModel : std::uint8_t { Grey, Rgb, Cmyk };

// The layout of one pixel: `colour_bands` samples of the model, then `extra_bands` (alpha, which
// the conversion carries over as it is); `wide` for 16-bit samples, 8-bit otherwise.
struct SampleLayout {
    SampleModel model = SampleModel::Rgb;
    int extra_bands = 0;  // 0 or 1
    bool wide = false;
};

// Conversions run under relative colorimetric intent with black-point compensation: the white
// of the file's profile maps to sRGB's white and its darkest black to sRGB's black, as the
// usual design programs show a file. Grey stays grey, in sRGB's tone curve.
class SrgbConversion {
public:
    // The conversion for pictures of `layout` that carry `profile`; none when decoding reads them
    // as they are: a profile that does not parse, whose colour space is not the layout's, that
    // needs more memory than a profile may have, or an RGB or grey profile that gives every
    // sample back within a level (sRGB under any of its names).
    static std::optional<SrgbConversion> for_profile(std::span<const std::uint8_t> profile,
                                                     SampleLayout layout);

    SrgbConversion(SrgbConversion&&) noexcept;
    SrgbConversion& operator=(SrgbConversion&&) noexcept;
    ~SrgbConversion();

    SampleLayout input() const { return input_; }
    // The pixel layout written: RGB (grey for grey) and the same extra band, of the same depth.
    int output_bands() const;
    // Converts `rows` rows of `width` pixels, each row `in_stride` bytes apart in `in` and
    // `out_stride` bytes apart in `out` (which may be `in` itself when the layouts match); large
    // pictures on a few threads.
    void convert(const std::uint8_t* in, std::size_t in_stride, std::uint8_t* out, std::size_t out_stride,
                 std::uint32_t width, std::uint32_t rows) const;

    struct State;

private:
    SrgbConversion(std::unique_ptr<State> state, SampleLayout input);
    std::unique_ptr<State> state_;
    SampleLayout input_;
};

// The most memory Little CMS may hold for one embedded profile and its conversion: a tag can
// state a table far larger than the file that holds it.
inline constexpr std::size_t embedded_profile_memory_limit = 64u << 20;

}  // namespace quorvex::image
