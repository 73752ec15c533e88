/*
 * Writes and reads a payload of 1-bit planes: one JSON header line, then a zlib stream holding,
 * row after row, one packed row of each channel in header order. The writer gathers rows into
 * fixed-size blocks, lets worker threads compress them and writes the results in block order from
 * the calling thread, which also joins the block checksums. Calls must run open_payload_writer,
 * then the row writes until the declared height is reached, then finish_payload, which adds the
 * stream's end. The reader applies the same header checks before it allocates planes, then splits
 * the rows back into one buffer per channel.
 */
#include "rip/pack.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <zlib.h>

#include "base/file_read.h"
#include "base/json.h"
#include "base/real_text.h"
#include "image/deflate_block.h"

namespace quorvex::rip {
namespace {

// Rounds up to whole bytes: 8 pixels take 1 byte, 9 take 2. Widening comes before the addition so
// that a width near the 32-bit maximum does not wrap.
std::size_t row_bytes(std::uint32_t width) {
    return (static_cast<std::size_t>(width) + 7) / 8;
}

// Within the limits of validate_payload_header this is at most 200000 rows × 16 channels × 25000
// bytes, 80 billion, which needs the 64-bit type.
std::uint64_t decompressed_size(const PayloadHeader& h) {
    return std::uint64_t{h.height_px} * h.channels.size() * row_bytes(h.width_px);
}

// Checks lead bytes, continuation bytes and the decoded code point, so it also refuses overlong
// forms, surrogates and values above 0x10FFFF. An empty string passes.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c >> 5) == 6) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c >> 4) == 14) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c >> 3) == 30) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (i + len > s.size()) return false;
        for (std::size_t j = 1; j < len; ++j) {
            const auto d = static_cast<unsigned char>(s[i + j]);
            if ((d >> 6) != 2) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest value for each length rules out overlong forms: the bytes C0 80 decode to
        // 0, which is below 0x80 and so must not take two bytes.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

// Reads the header object: keys in any order, unknown keys ignored, each known key once.
tl::expected<PayloadHeader, std::string> parse_header(std::string_view line) {
    auto parsed = json::parse_node(line);
    if (!parsed) return tl::unexpected(parsed.error());
    const json::Node& node = *parsed;
    if (node.kind != json::Node::Kind::Object) {
        return tl::unexpected("invalid type: " + node.unexpected() + ", expected struct PayloadHeader");
    }
    PayloadHeader h;
    // One flag per entry of keys, in the same order; the case numbers in the switch below are
    // indexes into keys too, so the three must change together. The flags catch duplicates during
    // the loop and missing fields after it.
    bool seen[5] = {};
    constexpr std::string_view keys[5] = {"formatVersion", "widthPx", "heightPx", "dpi", "channels"};
    const auto read_u32 = [](const json::Node& v, std::uint32_t& out) -> tl::expected<void, std::string> {
        if (v.kind == json::Node::Kind::UInt && v.uint_value <= 0xFFFFFFFFu) {
            out = static_cast<std::uint32_t>(v.uint_value);
            return {};
        }
        // An integer that does not fit, such as 4294967296, is reported as a bad value; anything
        // that is not an integer is reported as a bad type.
        if (v.kind == json::Node::Kind::UInt || v.kind == json::Node::Kind::Int) {
            return tl::unexpected("invalid value: " + v.unexpected() + ", expected u32");
        }
        return tl::unexpected("invalid type: " + v.unexpected() + ", expected u32");
    };
    for (const auto& [key, value] : node.members()) {
        std::size_t k = 0;
        while (k < 5 && keys[k] != key) ++k;
        // Unknown keys are skipped before the duplicate test, so they may even repeat.
        if (k == 5) continue;
        if (seen[k]) return tl::unexpected(fmt::format("duplicate field `{}`", key));
        seen[k] = true;
        tl::expected<void, std::string> r;
        switch (k) {
            case 0:
                r = read_u32(value, h.format_version);
                break;
            case 1:
                r = read_u32(value, h.width_px);
                break;
            case 2:
                r = read_u32(value, h.height_px);
                break;
            case 3:
                if (!value.is_number())
                    return tl::unexpected("invalid type: " + value.unexpected() + ", expected f64");
                h.dpi = value.as_double();
                break;
            case 4: {
                if (!value.is_array()) {
                    return tl::unexpected("invalid type: " + value.unexpected() + ", expected a sequence");
                }
                for (std::size_t i = 0; i < value.array_size(); ++i) {
                    const json::Node e = value.element(i);
                    if (e.kind != json::Node::Kind::String) {
                        return tl::unexpected("invalid type: " + e.unexpected() +
                                              ", expected an ink role name");
                    }
                    auto role = ink_role_from_name(e.string());
                    if (!role) return tl::unexpected(fmt::format("unknown variant `{}`", e.string()));
                    h.channels.push_back(*role);
                    // This only stops the list from growing without bound while parsing. The real
                    // limit of 16 is applied later by validate_payload_header, so 17 channels
                    // parse here and are refused there as implausible.
                    if (h.channels.size() > 65536) return tl::unexpected(std::string("too many channels"));
                }
                break;
            }
        }
        // Only the three integer fields set r; the dpi and channels cases return their errors
        // directly and leave it a success.
        if (!r) return tl::unexpected(r.error());
    }
    for (std::size_t k = 0; k < 5; ++k) {
        if (!seen[k]) return tl::unexpected(fmt::format("missing field `{}`", keys[k]));
    }
    return h;
}

}  // namespace

// parse_header demands each of these five keys, so a key dropped or renamed here makes the file
// unreadable to it, while an added one would be skipped.
std::string payload_header_json(const PayloadHeader& h) {
    json::Writer w;
    w.begin_object();
    w.key("formatVersion");
    w.number(std::uint64_t{h.format_version});
    w.key("widthPx");
    w.number(std::uint64_t{h.width_px});
    w.key("heightPx");
    w.number(std::uint64_t{h.height_px});
    w.key("dpi");
    w.number(h.dpi);
    w.key("channels");
    w.begin_array();
    for (InkRole role : h.channels) w.string(ink_role_name(role));
    w.end_array();
    w.end_object();
    return w.take();
}

Status validate_payload_header(std::string_view name, const PayloadHeader& h) {
    // The version is tested first, so a file of another format is reported as unsupported and not
    // judged by the limits of this one.
    if (h.format_version != 1) {
        return fail(AppError::unsupported(fmt::format(
            "Payload {} has format version {} (this build reads {})", name, h.format_version, 1)));
    }
    // The test for dpi above 0 also turns down NaN, since comparisons with NaN are false. Having
    // at least one pixel, row and channel keeps the row sizes computed later above zero, which
    // write_packed_rows needs for its division.
    const bool plausible = h.width_px >= 1 && h.width_px <= 200000 && h.height_px >= 1 &&
                           h.height_px <= 200000 && h.dpi > 0 && !h.channels.empty() &&
                           h.channels.size() <= 16;
    if (!plausible) {
        return fail(AppError::invalid_input(
            fmt::format("Payload {} has an implausible header ({}×{} px, {} dpi, {} channels)", name,
                        h.width_px, h.height_px, real_text(h.dpi), h.channels.size())));
    }
    // The writer refuses what the reader would refuse, before anything is written.
    if (const std::uint64_t size = decompressed_size(h); size > max_payload_bytes) {
        return fail(AppError::invalid_input(fmt::format(
            "Payload {} would decompress to {} bytes, above the {} limit", name, size, max_payload_bytes)));
    }
    return {};
}

// ---- writer ---------------------------------------------------------------------------------

namespace {

// The deflate body is cut into blocks of this many input bytes, each compressed on its own with
// the 32 KiB before it as its dictionary, so blocks can be compressed on several threads. The
// boundaries depend on the input alone: the bytes written never depend on the thread count.
constexpr std::size_t deflate_block_bytes = std::size_t{1} << 20;
constexpr std::size_t deflate_window = image::deflate_window_bytes;

// One block as raw deflate at level 6 with zlib's default strategy, the settings Python's zlib
// uses, so the joined stream holds the bytes it would write.
std::vector<std::uint8_t> deflate_block(std::span<const std::uint8_t> input,
                                        std::span<const std::uint8_t> dictionary, bool last) {
    image::BlockDeflater deflater(Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out;
    if (!deflater.run(input, dictionary, last, out)) std::abort();  // only without memory
    return out;
}

}  // namespace

// The calling thread alone uses pending, window, the running adler, file and the row counts. The
// mutex guards queue, in_flight, stopping and the results in each Block. A block sits in both
// deques at first: a worker takes it from queue, the caller from in_flight, and the shared pointer
// keeps it alive for whichever finishes later.
struct PayloadWriter::State {
    // A block on its way: compressed by a worker, written by the caller in block order.
    struct Block {
        std::vector<std::uint8_t> input;
        std::vector<std::uint8_t> dictionary;
        bool last = false;
        std::vector<std::uint8_t> output;
        std::uint32_t adler = 0;
        // Set under the mutex together with output and adler, so whoever sees it true there may
        // read both.
        bool done = false;
    };

    std::string name;
    std::FILE* file = nullptr;
    std::size_t row_bytes = 0;
    std::size_t channels = 0;
    std::uint32_t height = 0;
    std::uint32_t rows_written = 0;

    std::vector<std::uint8_t> pending;  // input of the block being filled
    std::vector<std::uint8_t> window;   // the last 32 KiB of the input before it
    std::uint32_t adler = 1;            // of all the input written out so far

    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable block_done;
    std::deque<std::shared_ptr<Block>> queue;      // waiting for a worker
    std::deque<std::shared_ptr<Block>> in_flight;  // in block order, until written
    std::vector<std::thread> workers;
    bool stopping = false;

    // Workers leave only once the queue is empty, so an abandoned writer still waits here for its
    // queued blocks to be compressed, though nobody writes them. The file is closed here unless
    // finish_payload has already done so, and what was written of it stays on disk.
    ~State() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        work_ready.notify_all();
        for (auto& t : workers) t.join();
        if (file) std::fclose(file);
    }

    void work() {
        // Deflating is throughput work with blocks to spare; the run's length is set by the
        // serial error chain of the screening, which these threads would otherwise push off its
        // core. A little lower priority lets them take the cores the rest leaves idle.
        const auto self = static_cast<id_t>(gettid());
        // getpriority can return -1 as a genuine priority, so errno is cleared first and is what
        // tells an error apart. The new value stops at 19, the lowest priority: 0 becomes 5, and
        // 17 becomes 19. If either call fails, the thread runs on at its old priority.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, self);
        if (errno == 0) setpriority(PRIO_PROCESS, self, std::min(nice + 5, 19));
        while (true) {
            std::shared_ptr<Block> block;
            {
                std::unique_lock lock(mutex);
                work_ready.wait(lock, [&] { return stopping || !queue.empty(); });
                // The wait ends with an empty queue only when stopping is set, so this is the
                // workers' exit.
                if (queue.empty()) return;
                block = queue.front();
                queue.pop_front();
            }
            // Compression and checksum run outside the lock; holding it would make the workers
            // take turns.
            auto output = deflate_block(block->input, block->dictionary, block->last);
            // Each block's checksum starts afresh from zlib's initial value of 1, as
            // adler32_combine expects of separately summed pieces.
            const auto adler = static_cast<std::uint32_t>(
                adler32(adler32(0, nullptr, 0), block->input.data(), static_cast<uInt>(block->input.size())));
            std::lock_guard lock(mutex);
            block->output = std::move(output);
            block->adler = adler;
            block->done = true;
            block_done.notify_all();
        }
    }

    Status write_bytes(const std::uint8_t* data, std::size_t size) {
        if (size && std::fwrite(data, 1, size, file) != size) return fail(AppError::io_errno(errno));
        return {};
    }

    // Writes the oldest block once it is compressed.
    Status write_oldest() {
        std::shared_ptr<Block> block;
        {
            std::unique_lock lock(mutex);
            // in_flight must not be empty here; submit ensures that by pushing a block or testing
            // first. Later blocks may be done sooner, but the file needs them in order, so the
            // wait is for the front one.
            block_done.wait(lock, [&] { return in_flight.front()->done; });
            block = in_flight.front();
            in_flight.pop_front();
        }
        // The combination needs the length of the uncompressed input, not of the output, which is
        // why a block keeps its input until it is written.
        adler = static_cast<std::uint32_t>(
            adler32_combine(adler, block->adler, static_cast<z_off_t>(block->input.size())));
        return write_bytes(block->output.data(), block->output.size());
    }

    // Hands the filled block to the workers (started on the first one) and keeps the number of
    // blocks in memory bounded by writing the oldest ones out.
    Status submit(bool last) {
        auto block = std::make_shared<Block>();
        block->input = std::move(pending);
        pending.clear();
        // The dictionary is copied before window moves on below: it must hold the bytes before
        // this block, not the block's own. For the first block it is empty.
        block->dictionary = window;
        block->last = last;
        const std::size_t keep = std::min(deflate_window, block->input.size());
        if (block->input.size() >= deflate_window) {
            window.assign(block->input.end() - static_cast<std::ptrdiff_t>(keep), block->input.end());
        } else {
            // A block shorter than the window, such as a small last one, is appended and the front
            // trimmed: 32768 bytes held plus 1000 new ones drops the oldest 1000.
            window.insert(window.end(), block->input.begin(), block->input.end());
            if (window.size() > deflate_window) window.erase(window.begin(), window.end() - deflate_window);
        }
        if (workers.empty()) {
            // hardware_concurrency may return 0 when the count is unknown; the clamp then still
            // starts one worker, without which write_oldest would wait forever.
            const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
            for (unsigned i = 0; i < n; ++i) workers.emplace_back([this] { work(); });
        }
        std::size_t waiting;
        {
            std::lock_guard lock(mutex);
            queue.push_back(block);
            in_flight.push_back(block);
            waiting = in_flight.size();
        }
        work_ready.notify_one();
        if (last) {
            // The last block has been queued, so everything in flight is now written in order.
            // finish relies on this: only afterwards does adler cover the whole input.
            while (true) {
                {
                    std::lock_guard lock(mutex);
                    if (in_flight.empty()) return {};
                }
                if (auto st = write_oldest(); !st) return st;
            }
        }
        // With 8 workers, the 17th block in flight makes the caller wait for the oldest and write
        // it. This holds a fast producer back to the pace of compression, while two blocks per
        // worker keep the threads busy.
        if (waiting > 2 * workers.size()) return write_oldest();
        return {};
    }

    Status append(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            // submit moves the buffer into its block, so pending comes back without capacity;
            // reserving the whole block at once avoids repeated growth.
            if (pending.capacity() < deflate_block_bytes) pending.reserve(deflate_block_bytes);
            // Blocks are cut without regard to rows or planes. With 1048000 bytes pending, a piece
            // of 1000 bytes gives 576 to fill the block and 424 to start the next.
            const std::size_t take = std::min(size, deflate_block_bytes - pending.size());
            pending.insert(pending.end(), data, data + take);
            data += take;
            size -= take;
            if (pending.size() == deflate_block_bytes) {
                if (auto st = submit(false); !st) return st;
            }
        }
        return {};
    }

    // The last block (possibly empty) and the stream's Adler-32 trailer.
    Status finish() {
        // An empty last block is still submitted when the input ended exactly on a block boundary,
        // since its last flag is what closes the deflate stream.
        if (auto st = submit(true); !st) return st;
        // The zlib format stores the checksum with its highest byte first.
        const std::uint8_t trailer[4] = {
            static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
            static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
        return write_bytes(trailer, 4);
    }
};

// State is complete only in this source, so the members that destroy or move it are defined here.
// The workers hold a pointer to State; as it lives on the heap, moving the writer does not disturb
// them. A moved-from writer has no State and must not be used.
PayloadWriter::PayloadWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
PayloadWriter::PayloadWriter(PayloadWriter&&) noexcept = default;
PayloadWriter& PayloadWriter::operator=(PayloadWriter&&) noexcept = default;
PayloadWriter::~PayloadWriter() = default;

std::uint32_t PayloadWriter::rows_written() const {
    return state_->rows_written;
}

Result<PayloadWriter> open_payload_writer(const std::filesystem::path& path, std::uint32_t width,
                                          std::uint32_t height, std::vector<InkRole> channels, double dpi) {
    PayloadHeader header{1, width, height, dpi, std::move(channels)};
    const std::string name = path.string();
    // Checked before the file is opened, because opening with "wb" would already have emptied an
    // existing file at this path.
    if (auto ok = validate_payload_header(name, header); !ok) return fail(ok.error());
    auto state = std::make_unique<PayloadWriter::State>();
    state->name = name;
    state->file = std::fopen(path.c_str(), "wb");
    if (!state->file) return fail(AppError::io_errno(errno));
    std::setvbuf(state->file, nullptr, _IOFBF, 8192);
    std::string line = payload_header_json(header);
    line.push_back('\n');
    if (std::fwrite(line.data(), 1, line.size(), state->file) != line.size())
        return fail(AppError::io_errno(errno));
    // The zlib header of a level-6 stream without a preset dictionary.
    const std::uint8_t zlib_header[2] = {0x78, 0x9C};
    // These two bytes go straight to the file: they are neither compressed nor part of the
    // Adler-32, which covers the uncompressed rows only.
    if (auto st = state->write_bytes(zlib_header, 2); !st) return fail(st.error());
    state->row_bytes = row_bytes(width);
    state->channels = header.channels.size();
    state->height = height;
    return PayloadWriter(std::move(state));
}

Status PayloadWriter::write_row(std::span<const std::span<const std::uint8_t>> planes) {
    State& s = *state_;
    // The row count, the number of planes and each plane's length are checked before anything is
    // appended, so a refused row leaves the stream as it was.
    if (s.rows_written >= s.height) {
        return fail(AppError::invalid_input(fmt::format(
            "Payload {}: attempted to write row {} but height is {}", s.name, s.rows_written, s.height)));
    }
    if (planes.size() != s.channels) {
        return fail(AppError::invalid_input(fmt::format(
            "Payload {}: row has {} channel planes, header declares {}", s.name, planes.size(), s.channels)));
    }
    for (std::size_t i = 0; i < planes.size(); ++i) {
        if (planes[i].size() != s.row_bytes) {
            return fail(
                AppError::invalid_input(fmt::format("Payload {}: channel {} row is {} bytes, expected {}",
                                                    s.name, i, planes[i].size(), s.row_bytes)));
        }
    }
    // The planes follow one another in the order of the header's channels, and read_rip_payload
    // separates them by that order alone.
    for (const auto& plane : planes) {
        if (auto st = s.append(plane.data(), plane.size()); !st) return st;
    }
    s.rows_written += 1;
    return {};
}

Status PayloadWriter::write_packed_rows(std::span<const std::uint8_t> bytes) {
    State& s = *state_;
    // The bytes must already be laid out as write_row would append them, row by row with the
    // channels in order. At 10 pixels and 3 channels a row is 2 × 3 = 6 bytes: 18 bytes are 3
    // rows, 20 are refused. An empty span counts as 0 rows and succeeds.
    const std::size_t per_row = s.row_bytes * s.channels;
    if (bytes.size() % per_row != 0) {
        return fail(AppError::invalid_input(fmt::format("Payload {}: channel {} row is {} bytes, expected {}",
                                                        s.name, 0, bytes.size() % per_row, s.row_bytes)));
    }
    const std::size_t rows = bytes.size() / per_row;
    // A batch that would pass the declared height is refused whole; the rows that would still fit
    // are not written.
    if (s.rows_written + rows > s.height) {
        return fail(AppError::invalid_input(fmt::format(
            "Payload {}: attempted to write row {} but height is {}", s.name, s.height, s.height)));
    }
    if (auto st = s.append(bytes.data(), bytes.size()); !st) return st;
    s.rows_written += static_cast<std::uint32_t>(rows);
    return {};
}

// Takes the writer by value, so on success or failure its State is destroyed at the end, which
// joins the workers and closes a file still open.
Status finish_payload(PayloadWriter writer) {
    PayloadWriter::State& s = *writer.state_;
    if (s.rows_written != s.height) {
        return fail(AppError::invalid_input(
            fmt::format("Payload {}: wrote {} of {} declared rows", s.name, s.rows_written, s.height)));
    }
    if (auto st = s.finish(); !st) return st;
    // Writes are buffered, so a full disk may show only at the flush or the close; both are
    // checked before success is reported.
    if (std::fflush(s.file) != 0) return fail(AppError::io_errno(errno));
    const int rc = std::fclose(s.file);
    // fclose gives up the stream even when it reports an error, so the pointer is cleared before
    // rc is tested; otherwise ~State would close it a second time.
    s.file = nullptr;
    if (rc != 0) return fail(AppError::io_errno(errno));
    return {};
}

// ---- reader ---------------------------------------------------------------------------------

Result<RipPayload> read_rip_payload(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return fail(bytes.error());
    return read_rip_payload_bytes(path.string(), *bytes);
}

Result<RipPayload> read_rip_payload_bytes(std::string_view name, std::span<const std::uint8_t> bytes) {
    // The line feed itself must lie within the first max_header_line bytes. An empty input gives a
    // limit of 0 and fails the same way.
    const std::size_t limit = std::min(bytes.size(), max_header_line);
    std::size_t lf = 0;
    while (lf < limit && bytes[lf] != '\n') ++lf;
    if (lf == limit)
        return fail(
            AppError::invalid_input(fmt::format("Payload {} header line is missing or oversized", name)));
    const std::string_view line(reinterpret_cast<const char*>(bytes.data()), lf);
    if (!valid_utf8(line)) {
        return fail(AppError::invalid_input(
            fmt::format("Payload {} has a corrupt header: {}", name, "stream did not contain valid UTF-8")));
    }
    auto header = parse_header(line);
    if (!header)
        return fail(AppError::invalid_input(
            fmt::format("Payload {} has a corrupt header: {}", name, header.error())));
    // This must come before the planes are sized below: their total is the decompressed size that
    // is limited here, so a tiny file cannot claim an arbitrary amount of memory.
    if (auto ok = validate_payload_header(name, *header); !ok) return fail(ok.error());

    RipPayload payload;
    payload.header = std::move(*header);
    const std::size_t rb = row_bytes(payload.header.width_px);
    const std::size_t channels = payload.header.channels.size();
    const std::uint32_t height = payload.header.height_px;

    z_stream z{};
    if (inflateInit(&z) != Z_OK) return fail(AppError::io("cannot start the zlib stream"));
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    // zlib declares next_in without const by default, but inflate only reads the input. The data
    // starts one byte past the line feed.
    z.next_in = const_cast<Bytef*>(bytes.data() + lf + 1);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size() - lf - 1, 0xFFFFFFFFu));
    bool stream_end = false;
    // A damaged trailer can surface in the same inflate call that completes the last row.
    std::string late_error;
    // Fills `size` bytes; returns an error text, or "" when full.
    const auto fill = [&](std::uint8_t* dst, std::size_t size) -> std::string {
        z.next_out = dst;
        z.avail_out = static_cast<uInt>(size);
        while (z.avail_out > 0) {
            if (stream_end) return "unexpected end of file";
            const int rc = inflate(&z, Z_NO_FLUSH);
            // The loop condition is tested again after the end of the stream: if it came with the
            // last byte wanted, fill succeeds; if bytes are still wanted, the next pass reports
            // the early end.
            if (rc == Z_STREAM_END) {
                stream_end = true;
                continue;
            }
            if (rc == Z_BUF_ERROR) return "unexpected end of file";
            if (rc != Z_OK) {
                std::string err = z.msg ? z.msg : "corrupt deflate stream";
                // The bytes asked for all arrived, so the row is good and the error is kept for
                // after the loop.
                if (z.avail_out == 0) {
                    late_error = std::move(err);
                    return {};
                }
                return err;
            }
        }
        return {};
    };

    payload.planes.resize(channels);
    for (auto& plane : payload.planes) plane.resize(static_cast<std::size_t>(height) * rb);
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::size_t c = 0; c < channels; ++c) {
            // Reads the rows in the order they were written and places row r of each plane at byte
            // r × rb: with 10 pixels a row takes 2 bytes, so row 3 starts at byte 6.
            if (std::string err = fill(payload.planes[c].data() + static_cast<std::size_t>(r) * rb, rb);
                !err.empty()) {
                return fail(AppError::invalid_input(
                    fmt::format("Payload {} is truncated or corrupt at row {}: {}", name, r, err)));
            }
        }
    }
    if (!late_error.empty()) {
        return fail(AppError::invalid_input(
            fmt::format("Payload {} is corrupt after the declared rows: {}", name, late_error)));
    }
    // One more byte: the stream must end here, checksum included.
    if (!stream_end) {
        std::uint8_t extra = 0;
        z.next_out = &extra;
        z.avail_out = 1;
        while (true) {
            const int rc = inflate(&z, Z_NO_FLUSH);
            // Tested before the return code, because one call can both produce the extra byte and
            // reach the end of the stream.
            if (z.avail_out == 0) {
                return fail(AppError::invalid_input(
                    fmt::format("Payload {} has trailing data after the declared rows", name)));
            }
            if (rc == Z_STREAM_END) break;
            // Progress without output, for example over an empty last block, is no error; the next
            // call carries on towards the trailer.
            if (rc == Z_OK) continue;
            const std::string err =
                rc == Z_BUF_ERROR ? "unexpected end of file" : (z.msg ? z.msg : "corrupt deflate stream");
            return fail(AppError::invalid_input(
                fmt::format("Payload {} is corrupt after the declared rows: {}", name, err)));
        }
    }
    return payload;
}

}  // namespace quorvex::rip
