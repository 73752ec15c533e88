#pragma once
// The six head slots of the ZUZUR A3 flatbed's Claria head: what the firmware calls each, its
// colour code in the ST2 ink records, and for the two light slots the hypothesis that they carry
// the conversion's two white lines. Fixed at build time.
#include <array>
#include <cstdint>
#include <string_view>

#include "protocol/escp2.h"

namespace quorvex::protocol {

// The static statement that a light slot carries a white line, with what backs it.
struct WhiteHypothesis {
    std::string_view statement;
    std::array<std::string_view, 3> evidence;
    std::string_view not_established;
    std::string_view settled_by;
};

struct ChannelSlot {
    Escp2Channel channel;
    std::uint8_t colorbyte;       // the ESC i raster colour byte
    std::uint8_t st2_color_code;  // the slot in the @BDC ST2 ink records: another numbering
    std::string_view firmware_name;
    const WhiteHypothesis* white_hypothesis;  // null for the four plain slots
};

namespace detail {
inline constexpr std::array<std::string_view, 3> white_evidence{
    "Owner photograph, 2026-08-27: TWO white ink tubes in the supply bundle and TWO white squares on the "
    "head label strip. First PHYSICAL confirmation that this conversion runs CMYK + 2×White — previously "
    "only a retail-listing claim (the owner's report of white lines and a media jam, 2026-08-27; the "
    "photograph itself is not kept by this program).",
    "The 2026-08-22 head clean dropped FIVE of the six firmware ink counters by exactly one, BOTH light-ink "
    "candidates (ST2 0x04 and 0x05) among them, so neither candidate is a dead or unconnected line. Black's "
    "counter did not move across that cycle, which the record of that accepted head clean leaves as observed "
    "rather than explained.",
    "The known-good Windows capture emits ESC i colorbytes 0x12 and 0x11 — the two LIGHT-INK slots in "
    "firmware terms — so the vendor's own RIP drives exactly these two slots.",
};
inline constexpr std::string_view white_not_established =
    "None of this identifies WHICH fluid is behind WHICH slot. Two white lines exist and two light slots are "
    "addressed; that they are the same two slots is an inference, not an observation. No one has printed a "
    "single channel alone and looked at the result.";
inline constexpr std::string_view white_settled_by =
    "Print THIS colorbyte alone on DARK media and record which fluid appears. Until that is done and "
    "recorded, the ink behind this slot is unknown.";
inline constexpr WhiteHypothesis first_white_line{
    "HYPOTHESIS: this slot carries the first WHITE line on this conversion. Unproven — the firmware still "
    "calls it Light Cyan.",
    white_evidence, white_not_established, white_settled_by};
inline constexpr WhiteHypothesis second_white_line{
    "HYPOTHESIS: this slot carries the second WHITE line on this conversion. Unproven — the firmware still "
    "calls it Light Magenta.",
    white_evidence, white_not_established, white_settled_by};
}  // namespace detail

// In this order: the channel map and the setup view list the slots so.
inline constexpr std::array<ChannelSlot, 6> ZUZUR_CHANNEL_MAP{{
    {Escp2Channel::Black, 0x00, 0x00, "Black", nullptr},
    {Escp2Channel::Cyan, 0x02, 0x01, "Cyan", nullptr},
    {Escp2Channel::LightCyan, 0x12, 0x04, "Light Cyan", &detail::first_white_line},
    {Escp2Channel::Magenta, 0x01, 0x02, "Magenta", nullptr},
    {Escp2Channel::LightMagenta, 0x11, 0x05, "Light Magenta", &detail::second_white_line},
    {Escp2Channel::Yellow, 0x04, 0x03, "Yellow", nullptr},
}};

// The slot addressed by an ESC i colour byte, or null when the byte is not a slot.
constexpr const ChannelSlot* slot_for_colorbyte(std::uint8_t colorbyte) {
    for (const ChannelSlot& slot : ZUZUR_CHANNEL_MAP) {
        if (slot.colorbyte == colorbyte) return &slot;
    }
    return nullptr;
}

// Every channel's slot, found through its colour byte.
const ChannelSlot& slot_for_channel(Escp2Channel channel);

}  // namespace quorvex::protocol
