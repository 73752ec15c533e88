// Random controller output through the line assembly of the serial link and the GRBL reply
// grammar, then applied to a machine entry: nothing may crash, and no line may outgrow its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "machine/grbl.h"
#include "machine/line_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex::machine;
    LineAssembler assembler;
    std::vector<std::string> lines;
    // Two feeds, split where the first byte says, as a read can cut a line anywhere.
    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    assembler.feed(std::span(data, cut), lines);
    assembler.feed(std::span(data + cut, size - cut), lines);
    assembler.take_discarded();
    for (const std::string& line : lines) {
        if (line.size() > 3 * max_line_bytes) std::abort();  // U+FFFD takes three bytes for each bad one
        if (line.empty()) std::abort();                      // empty lines are never returned
        (void)parse_grbl_reply(line);  // a line of blanks alone ("\v") reads as an empty reply
    }
    MachineEntry entry;
    apply_grbl_replies(entry, lines);
    return 0;
}
