#pragma once
// The `protocol` module, file by file (its tier and uses are in src/README.md): the machines' byte and text
// languages, pure functions read or written without a device: the ESC/P2 command set and job composer
// (`escp2`), the stream decoder and send gate (`decode`), the remote-mode maintenance streams (`remote`), the
// flatbed's head-slot table (`channel_map`), the GT-3 job stream with its walk, PackBits, one-pass writer,
// inspection report and coverage map (`mat`), its halftone with the compiled-in table documents
// (`mat_dither`), the driver options, measured platens and pass plans and the whole-job composer
// (`mat_compose`) and the registration target (`mat_target`), the IEEE 1284.4 packet codec of the status
// probe with its error (`d4`), the ST2 and old-text status replies (`st2`) and their stored JSON form
// (`probe_status`), and the G-code walker of 3D printing (`gcode3d`: units and modes, moves, extrusion,
// heights, temperatures, the slicer and its settings from comments, and the toolpath segments for drawing),
// the inspection of a sliced file's text (`gcode3d_inspect`: header claims, measured figures, disagreements,
// the fit against a declared build volume, the report's JSON), and the lines a Marlin 3D printer sends
// (`marlin`: the reply classifier, the temperature, position and SD progress reports, the firmware keys, the
// five report-only queries), and the Tajima DST embroidery file (`dst`: the record bit table and kinds, the
// header fields and numbers, the report of claims beside decoded stitches with its sampled preview,
// disagreement and caveats); no database, no files.
//
// The ESC/P2 stream decoder and the send gate. Every native stream is split into parts once more
// before it leaves; a stream is refused when any part fails to decode, when it holds a remote
// command other than the four the per-row job framing writes, or when it holds a page eject
// (which moves the bed on the flatbed). The bytes are outside input: nothing here trusts a length
// field, reads past the buffer or aborts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::protocol {

enum class PartKind : std::uint8_t {
    ExitPacketMode,
    ExitPacketModeSecondForm,
    InitPacket,
    LineFeed,
    FormFeed,
    CarriageReturn,
    AbsoluteHorizontalPosition,
    EnterRemoteMode,
    ExtendedCommand,
    DotRasterHeader,
    Reset,
    PrintDirection,
    RelativeHorizontalPosition,
    RasterHeader,
    SelectColour,
    EjlLine,
    ExitRemoteMode,
    RemoteCommand,
    Payload,             // a decoded raster payload
    UndecodablePayload,  // `text` says why
    Unrecognised,
};

// One piece of the stream. Parts follow each other without gaps and cover the whole stream.
struct StreamPart {
    PartKind kind = PartKind::Unrecognised;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string code;             // remote command: the two letters; extended command: the letter
    std::size_t data_offset = 0;  // remote and extended commands: where their parameter bytes start
    std::size_t data_length = 0;
    std::uint32_t value = 0;                // positions and ESC U / ESC r: the parameter
    std::optional<std::uint8_t> colorbyte;  // raster header and its payload
    std::uint8_t compression = 0;           // raster headers
    std::uint8_t bits = 0;                  // ESC i bits
    std::uint64_t rows = 0;                 // raster headers and payloads
    std::uint64_t bytes_per_row = 0;
    std::uint64_t decoded_size = 0;  // payload
    std::string text;                // EJL line (printable bytes, others "."), undecodable payload reason
    // Remote and extended commands: the description of the name table's entry, empty when none.
    std::string_view description;

    bool failed() const;  // counts against the gate
};

// Splits the stream into parts. Never fails: what is not understood becomes unrecognised or
// undecodable parts.
std::vector<StreamPart> decode_escp2_parts(std::span<const std::uint8_t> bytes);

// The gate: none when the stream may be sent, else the refusal text. An empty stream may be sent.
std::optional<std::string> decode_escp2_stream(std::span<const std::uint8_t> bytes);

// The name tables: the description of a remote command or an extended command (letter and
// parameter count), or empty when the table has no entry.
std::string_view remote_command_description(std::string_view code);
std::string_view extended_command_description(char letter, std::size_t count);

}  // namespace quorvex::protocol
