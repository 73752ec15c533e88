/*
 * Resolves a channel to its slot by converting it to its colour byte and searching the fixed slot
 * table.
 */
#include "protocol/channel_map.h"

#include "base/panic.h"

namespace quorvex::protocol {

const ChannelSlot& slot_for_channel(Escp2Channel channel) {
    const ChannelSlot* slot = slot_for_colorbyte(channel_colorbyte(channel));
    if (slot == nullptr) panic("every Claria channel is a slot in ZUZUR_CHANNEL_MAP");
    return *slot;
}

}  // namespace quorvex::protocol
