#include "protocol/mat_target.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace quorvex::protocol {

namespace {

std::uint32_t picture_side(std::uint64_t page) {
    const double side = std::trunc(static_cast<double>(page) * 0.35);
    const auto limited = static_cast<std::uint32_t>(std::clamp(side, 0.0, 4294967295.0));
    return limited < 65 ? 64 : limited;
}

}  // namespace

TargetGeometry target_geometry(const PlatenGeometry& platen, std::uint32_t dpi) {
    TargetGeometry g;
    g.page_w = std::uint64_t{dpi} * platen.width / 600;
    g.page_h = std::uint64_t{dpi} * platen.height / 600;
    g.width = picture_side(g.page_w);
    g.height = picture_side(g.page_h);
    return g;
}

void draw_target_rows(std::span<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                      std::uint32_t first_row, std::uint32_t end_row) {
    const std::int64_t w = width, h = height;
    const std::int64_t top = first_row, bottom = std::min<std::int64_t>(end_row, h) - 1;
    if (top > bottom) return;
    std::fill(rgb.begin() + 3 * top * w, rgb.begin() + 3 * (bottom + 1) * w, std::uint8_t{255});
    auto fill = [&](std::int64_t row0, std::int64_t row1, std::int64_t col0, std::int64_t col1) {
        row0 = std::max(row0, top);
        col0 = std::max<std::int64_t>(col0, 0);
        row1 = std::min(row1, bottom);
        col1 = std::min(col1, w - 1);
        for (std::int64_t y = row0; y <= row1; ++y)
            if (col0 <= col1)
                std::fill_n(rgb.begin() + 3 * (y * w + col0), 3 * (col1 - col0 + 1), std::uint8_t{96});
    };
    const std::int64_t a = w / 10, t = w / 12;
    if (h > 2 * a) fill(a, h - a - 1, a, a + t - 1);                     // stem of the F
    if (w - 2 * a >= 2) fill(a, a + t - 1, a, a + (w - 2 * a) / 2 - 1);  // top arm
    if (t > 0 && w - 2 * a >= 4) {                                       // middle arm
        const std::int64_t m = a + (h - 2 * a) / 2 - t / 2;
        fill(m, m + t - 1, a, a + (2 * ((w - 2 * a) / 2)) / 3 - 1);
    }
    if (t > 0) fill(0, 2 * t - 1, w - 2 * t, w - 1);  // block
}

MatBytes draw_target_picture(std::uint32_t width, std::uint32_t height) {
    MatBytes rgb(std::size_t{width} * height * 3);
    draw_target_rows(rgb, width, height, 0, height);
    return rgb;
}

namespace {

// The target's job on several threads at once. The picture is drawn and taken in pieces of rows,
// the four colour units walk each row as soon as it is taken, each plane's rows are packed as soon
// as they are walked, and the records are framed line by line as soon as every plane's row of the
// line is packed: the units, whose rows are each a chain through every pixel, set the time, and
// the rest runs beside them. Every thread takes whatever work is ready, the units first; a unit,
// a packer and the framing are each on one thread at a time, so the bytes are those of the
// stage-by-stage composer whatever the threads and their timing.
class TargetPipeline {
public:
    TargetPipeline(const MatJobSetup& setup, ColourRows& rows, std::uint32_t width, std::uint32_t height,
                   std::uint32_t timestamp)
        : setup_(setup), rows_(rows), w_(width), h_(height), timestamp_(timestamp) {
        pixels_ = std::uint64_t{w_} * h_;
        picture_.reset(new std::uint8_t[3 * pixels_]);
        // Pieces of rows that start on a word of the grey-change marks: a multiple of 64 pixels.
        const std::uint32_t aligned = 64 / (std::uint32_t{1} << std::min(6, std::countr_zero(w_)));
        chunk_rows_ = std::max<std::uint32_t>(aligned, 16);
        chunks_ = (h_ + chunk_rows_ - 1) / chunk_rows_;
        chunk_taken_.assign(chunks_, 0);
        plane_bytes_ = (std::size_t{w_} + 7) / 8;
        slot_ = raster_payload_bound(plane_bytes_);
        for (auto& plane : planes_) {
            // Each row is cleared just before it is walked, by the thread walking it.
            plane.bits.reset(new std::uint8_t[std::size_t{h_} * plane_bytes_]);
            plane.inked.assign(h_, 0);
            plane.payloads.reset(new std::uint8_t[std::size_t{h_} * slot_]);
            plane.packed.assign(h_, RasterPayload{});
        }
        begin_job_buffer(out_, timestamp_, setup_.ink_flags, static_cast<std::uint8_t>(setup_.passes.size()),
                         setup_.sweeps);
        out_.reserve(out_.size() + setup_.head.total_bytes + std::size_t{h_} * 4 * (plane_bytes_ / 2 + 16) +
                     (1u << 16));
        for (const auto& record : setup_.head.records) append_mat_record(out_, record.type, record.payload);
    }

    // Runs the work on `threads` threads (the caller's one of them) until the last record is framed
    // or the picture has proved not to be neutral.
    void run(std::size_t threads) {
        std::vector<std::thread> pool;
        for (std::size_t k = 1; k < threads; ++k) {
            try {
                pool.emplace_back([this, k] { work(k); });
            } catch (const std::system_error&) {
                break;  // the threads there are do all the work
            }
        }
        work(0);
        for (auto& thread : pool) thread.join();
    }

    tl::expected<MatBytes, MatComposeError> finish() {
        if (scan_.off_axis > 0) return tl::unexpected(MatComposeError{rows_.not_neutral(scan_).text});
        append_mat_record(out_, 0x54, pass_table_payload(setup_, written_));
        auto counters = dot_counter_payload(setup_, 0, colour_dots_);
        if (!counters) return tl::unexpected(counters.error());
        append_mat_record(out_, 0x53, *counters);
        end_job_buffer(out_, timestamp_, static_cast<std::uint8_t>(setup_.passes.size()));
        return std::move(out_);
    }

private:
    struct alignas(64) Plane {
        std::unique_ptr<std::uint8_t[]> bits;      // h rows of plane_bytes_
        std::vector<std::uint8_t> inked;           // a dot in the row
        std::unique_ptr<std::uint8_t[]> payloads;  // h slots of slot_
        std::vector<RasterPayload> packed;
        alignas(64) std::atomic<bool> walking{false};
        std::size_t walk_next = 0;  // of the thread walking
        std::atomic<std::size_t> walked{0};
        alignas(64) std::atomic<bool> packing{false};
        std::size_t pack_next = 0;
        std::atomic<std::size_t> packed_rows{0};
    };

    bool done() const { return framed_.load() || (failed_.load() && chunks_joined_.load() == chunks_); }

    // A change of progress that may give another thread work; sleepers are woken when `wake`.
    void publish(bool wake) {
        epoch_.fetch_add(1);
        if (wake && sleepers_.load() > 0) {
            { const std::lock_guard lock(sleep_mutex_); }
            woken_.notify_all();
        }
    }

    // Waits for the next change of progress after `seen`: briefly spinning, then asleep.
    void idle(std::uint32_t seen) {
        for (int spin = 0; spin < 256; ++spin) {
            if (epoch_.load() != seen) return;
#if defined(__x86_64__)
            __builtin_ia32_pause();
#endif
        }
        std::unique_lock lock(sleep_mutex_);
        sleepers_.fetch_add(1);
        woken_.wait(lock, [&] { return epoch_.load() != seen; });
        sleepers_.fetch_sub(1);
    }

    void work(std::size_t k) {
        while (true) {
            // The progress seen before the end is looked for: an end published after it wakes the idle.
            const std::uint32_t seen = epoch_.load();
            if (done()) return;
            if (walk_any(k) || draw_piece() || frame() || pack_any()) continue;
            idle(seen);
        }
    }

    std::size_t rows_taken() const {
        return std::min<std::size_t>(h_, std::size_t{chunks_joined_.load()} * chunk_rows_);
    }

    // Draws and takes the next piece of rows, if one is left.
    bool draw_piece() {
        const std::uint32_t chunk = next_chunk_.fetch_add(1);
        if (chunk >= chunks_) return false;
        const std::uint32_t first = chunk * chunk_rows_, end = std::min(h_, first + chunk_rows_);
        const std::span<std::uint8_t> rgb(picture_.get(), 3 * pixels_);
        draw_target_rows(rgb, w_, h_, first, end);
        const ColourRows::Scan scan = rows_.take(rgb, std::uint64_t{first} * w_, std::uint64_t{end} * w_);
        bool all_taken = false;
        {
            const std::lock_guard lock(chunk_mutex_);
            chunk_taken_[chunk] = 1;
            if (scan.off_axis > 0) {
                if (scan_.off_axis == 0 || scan.first < scan_.first) scan_.first = scan.first;
                scan_.off_axis += scan.off_axis;
                failed_.store(true);
            }
            std::uint32_t joined = chunks_joined_.load();
            while (joined < chunks_ && chunk_taken_[joined]) {
                if (joined > 0) rows_.join(std::uint64_t{joined} * chunk_rows_ * w_);
                ++joined;
            }
            chunks_joined_.store(joined);
            all_taken = joined == chunks_;
        }
        // Every piece is taken: the picture's memory goes back while the units run.
        if (all_taken) picture_.reset();
        publish(true);
        return true;
    }

    // Walks a unit that has taken rows to walk and no thread walking it, as far as they go.
    bool walk_any(std::size_t k) {
        if (failed_.load()) return false;
        for (std::size_t i = 0; i < planes_.size(); ++i) {
            const std::size_t c = (k + i) % planes_.size();
            Plane& plane = planes_[c];
            // Looked at before it is claimed: a claim's write would take the line from the walker.
            if (plane.walking.load() || plane.walked.load() >= std::min<std::size_t>(h_, rows_taken()))
                continue;
            if (plane.walking.exchange(true)) continue;
            const std::size_t from = plane.walk_next;
            std::size_t y = from;
            while (y < h_ && y < rows_taken() && !failed_.load()) {
                std::uint8_t* bits = plane.bits.get() + y * plane_bytes_;
                std::memset(bits, 0, plane_bytes_);
                plane.inked[y] = rows_.walk(c, y, bits) ? 1 : 0;
                ++y;
                // Every row's store would take the line from the threads looking at it, and
                // waking the packers costs a system call: the progress every 16 rows, the
                // wake-up every 64.
                if (y % 16 == 0) plane.walked.store(y);
                if (y % 64 == 0) publish(true);
            }
            plane.walked.store(y);
            plane.walk_next = y;
            plane.walking.store(false);
            // The last unit to walk its last row hands the greys back.
            if (from < h_ && y == h_ && units_walked_.fetch_add(1) + 1 == planes_.size())
                rows_.release_greys();
            publish(true);
            return true;
        }
        return false;
    }

    // Packs up to 32 walked rows of a plane that no thread is packing, the plane packed least
    // first: the framing waits for that one.
    bool pack_any() {
        if (failed_.load()) return false;
        std::array<std::size_t, 4> order{0, 1, 2, 3};
        std::array<std::size_t, 4> packed;
        for (std::size_t c = 0; c < planes_.size(); ++c) packed[c] = planes_[c].packed_rows.load();
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return packed[a] < packed[b]; });
        for (const std::size_t c : order) {
            Plane& plane = planes_[c];
            const std::size_t walked = plane.walked.load();
            if (plane.packing.load() || plane.packed_rows.load() >= walked) continue;
            if (plane.packing.exchange(true)) continue;
            std::size_t y = plane.pack_next;
            const std::size_t end = std::min(plane.walked.load(), y + 32);
            for (; y < end; ++y) {
                if (!plane.inked[y]) continue;
                const ByteView row(plane.bits.get() + y * plane_bytes_, plane_bytes_);
                plane.packed[y] =
                    write_raster_payload(row, setup_.row_bytes, plane.payloads.get() + y * slot_);
            }
            plane.pack_next = y;
            plane.packed_rows.store(y);
            plane.packing.store(false);
            publish(true);
            return true;
        }
        return false;
    }

    // Frames up to 64 lines whose rows are all packed, and each pass's ends; false when none can be.
    bool frame() {
        if (failed_.load() || framed_.load() || framing_.load()) return false;
        if (framing_.exchange(true)) return false;
        bool progressed = false;
        std::size_t budget = 64;
        while (pass_ < setup_.passes.size() && budget > 0) {
            const PassEntry& pass = setup_.passes[pass_];
            if (!pass_open_) {
                pass_start_ = out_.size();
                append_mat_record(out_, 0x50, mat_pass_start_payload(pass, setup_.settings.resolution));
                append_mat_record(out_, 0x0B, MatBytes{1, 0, 0, 0, 0, 0, 0, 0});
                mode_ = 1;
                line_ = 0;
                pass_written_ = PassWritten{};
                any_line_ = false;
                pass_open_ = true;
                progressed = true;
            }
            // Only colour: a pass without colour frames no line.
            const bool colour = pass.carries_colour != 0;
            const std::size_t ready = colour ? frame_ready() : h_;
            for (; line_ < ready && budget > 0; ++line_, --budget) {
                if (!colour) continue;
                bool any = false;
                for (const auto& plane : planes_) any = any || plane.packed[line_].size > 0;
                if (!any) continue;
                const std::array<std::uint8_t, 8> index{static_cast<std::uint8_t>(line_ >> 8),
                                                        static_cast<std::uint8_t>(line_),
                                                        0,
                                                        0,
                                                        0,
                                                        0,
                                                        0,
                                                        0};
                append_mat_record(out_, 0x56, index);
                if (!any_line_) pass_written_.first_line = static_cast<std::uint32_t>(line_);
                any_line_ = true;
                for (std::size_t c = 0; c < planes_.size(); ++c) {
                    const RasterPayload& row = planes_[c].packed[line_];
                    if (row.size == 0) continue;
                    if (row.mode != mode_) {
                        append_mat_record(out_, 0x0B,
                                          std::array<std::uint8_t, 8>{row.mode, 0, 0, 0, 0, 0, 0, 0});
                        mode_ = row.mode;
                    }
                    colour_dots_[c] += row.dots;
                    append_mat_record(out_, mat_raster_types[c],
                                      ByteView(planes_[c].payloads.get() + line_ * slot_, row.size));
                }
                progressed = true;
            }
            if (line_ < h_) break;
            MatBytes end;
            for (int shift = 24; shift >= 0; shift -= 8)
                end.push_back(static_cast<std::uint8_t>(pass_written_.first_line >> shift));
            end.insert(end.end(), 12, 0);
            append_mat_record(out_, 0x51, end);
            pass_written_.size = static_cast<std::uint32_t>(out_.size() - pass_start_);
            written_.push_back(pass_written_);
            pass_open_ = false;
            ++pass_;
            progressed = true;
        }
        const bool all = pass_ == setup_.passes.size();
        const bool open = pass_open_;
        const std::size_t line = line_;
        framing_.store(false);
        if (all) {
            framed_.store(true);
            publish(true);
            return false;
        }
        // Rows packed while this thread held the framing were left to it: look again.
        return progressed || !open || frame_ready() > line;
    }

    // The lines framed so far could go on up to here.
    std::size_t frame_ready() const {
        std::size_t ready = h_;
        for (const auto& plane : planes_) ready = std::min(ready, plane.packed_rows.load());
        return ready;
    }

    const MatJobSetup& setup_;
    ColourRows& rows_;
    std::uint32_t w_, h_;
    std::uint32_t timestamp_;
    std::uint64_t pixels_ = 0;
    std::unique_ptr<std::uint8_t[]> picture_;
    std::uint32_t chunk_rows_ = 16, chunks_ = 0;
    std::size_t plane_bytes_ = 0, slot_ = 0;

    // Every flag and counter below is sequentially consistent: a thread that gives up a claim and
    // then looks for work, and one that publishes work and then finds the claim held, each store
    // and then load the other's; weaker orders would let both miss the work.
    alignas(64) std::atomic<std::uint32_t> next_chunk_{0};
    alignas(64) std::mutex chunk_mutex_;
    std::vector<std::uint8_t> chunk_taken_;
    ColourRows::Scan scan_;
    std::atomic<std::uint32_t> chunks_joined_{0};
    std::atomic<bool> failed_{false};

    std::array<Plane, 4> planes_;
    std::atomic<std::size_t> units_walked_{0};

    alignas(64) std::atomic<bool> framing_{false};
    std::atomic<bool> framed_{false};
    MatBytes out_;
    std::size_t pass_ = 0, pass_start_ = 0, line_ = 0;
    bool pass_open_ = false, any_line_ = false;
    std::uint8_t mode_ = 1;
    PassWritten pass_written_;
    std::vector<PassWritten> written_;
    std::array<std::uint64_t, 4> colour_dots_{};

    alignas(64) std::atomic<std::uint32_t> epoch_{0};
    std::atomic<int> sleepers_{0};
    std::mutex sleep_mutex_;
    std::condition_variable woken_;
};

}  // namespace

tl::expected<TargetJob, MatComposeError> compose_target_job(std::string_view platen_label, std::uint32_t dpi,
                                                            std::string_view machine, std::uint32_t timestamp,
                                                            unsigned threads) {
    const PlatenGeometry* platen = find_platen(platen_label);
    if (!platen) {
        return tl::unexpected(MatComposeError{fmt::format(
            "PageSize {} is not in the platen table; only 7x8, 10x12, 14x16 and 16x18 were measured, and a "
            "platen's SIGNED origin is not a function of its inch dimensions (7x8's two axes differ, 16x18's "
            "are both negative) so it cannot be computed. This app carries geometry only for the platens it "
            "has measured; a platen's origin is not derivable from its inch size.",
            platen_label)});
    }
    if (machine != "GT341" && machine != "GT361" && machine != "GT381") {
        return tl::unexpected(MatComposeError{
            fmt::format("Unknown machine mode \"{}\" — expected GT341, GT361 or GT381. It selects the "
                        "white-head count and the pass plan, so there is no safe default to fall back on.",
                        machine)});
    }
    const std::vector<JobOption> options{{"ArMachineMode", std::string(machine)},
                                         {"ArInk", std::string("ColorOnly")},
                                         {"ArResolution", std::int64_t{dpi}}};
    // The options first: a resolution they refuse is refused before a picture is drawn for it, so
    // an absurd dpi never sizes a buffer. The composer checks them again, with the same outcome.
    if (auto validated = validate_filter_options(options); !validated)
        return tl::unexpected(validated.error());

    TargetJob job;
    job.geometry = target_geometry(*platen, dpi);
    const std::uint32_t w = job.geometry.width, h = job.geometry.height;
    const std::size_t size = std::size_t{w} * h * 3;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The four units' chains set the time; two threads more draw the pieces and pack and frame
    // the rows beside them. Threads beyond those find no work, and every one of them woken for
    // nothing costs a system call and a switch: on a 15-core machine a team of all the cores
    // took half as much CPU again as one of six, for no gain.
    constexpr std::size_t useful_threads = 4 + 2;
    const std::size_t workers = std::min<std::size_t>(threads == 0 ? cores : threads, useful_threads);

    // On more than one thread, and for a picture worth the threads: the pipeline above.
    if (workers > 1 && size >= (1u << 20)) {
        auto setup = set_up_mat_job(size, w, h, *platen, options, target_job_name, 1, timestamp);
        if (!setup) return tl::unexpected(setup.error());
        if (setup->settings.ink == InkMode::ColorOnly) {
            auto rows = ColourRows::start(load_dither_tables(), w, h, setup->halftone_options);
            if (!rows) return tl::unexpected(MatComposeError{rows.error().text});
            TargetPipeline pipeline(*setup, **rows, w, h, timestamp);
            pipeline.run(workers);
            auto bytes = pipeline.finish();
            if (!bytes) return tl::unexpected(bytes.error());
            job.bytes = std::move(*bytes);
            return job;
        }
    }

    // About 30 MB at 14x16, drawn whole, then halftoned and framed stage by stage.
    const std::unique_ptr<std::uint8_t[]> picture(new std::uint8_t[size]);
    const std::span<std::uint8_t> rgb(picture.get(), size);
    draw_target_rows(rgb, w, h, 0, h);
    auto bytes = compose_mat_job(rgb, w, h, *platen, options, target_job_name, 1, timestamp, threads);
    if (!bytes) return tl::unexpected(bytes.error());
    job.bytes = std::move(*bytes);
    return job;
}

std::string target_file_name(std::string_view platen, std::uint32_t dpi, std::string_view machine) {
    return fmt::format("registration-target-{}-{}dpi-{}.mat", platen, dpi, machine);
}

std::string target_expectation(std::string_view platen, std::uint32_t dpi, const TargetGeometry& g) {
    return fmt::format(
        "REGISTRATION TARGET — {} platen at {} dpi.\nArtwork {}x{} device pixels on a {}x{} page, placed at "
        "the raster origin (the composer offers no offset, deliberately: the halftone is "
        "position-dependent).\n\nTHE ARTWORK, in stream coordinates: an upright letter F occupying the left "
        "half, and a solid square block hard against the TOP-RIGHT corner.\n\nWHAT TO RECORD after printing "
        "on scrap:\n1. Which corner of the PLATEN does the solid block sit in? That names where raster (0,0) "
        "physically lands — the answer this print exists for.\n2. Does the F read FORWARDS or MIRRORED? "
        "Mirrored means an axis is flipped between the stream and the platen, which no amount of decoding "
        "would have shown.\n3. Is the F upright, or rotated 90 degrees? Rotation means the stream's rows run "
        "along the platen's other axis.\n\nPhotograph the result beside the platen and record the three "
        "answers in the maintenance log. Until they are recorded, this app must not place artwork for a real "
        "job by coordinate — it can compose a correct stream and still print it in the wrong place, which is "
        "the one failure a byte-exact encoder cannot protect against.",
        platen, dpi, g.width, g.height, g.page_w, g.page_h);
}

std::string target_disclaimer(bool tables_match_reference) {
    if (tables_match_reference) {
        return "This is a FILE, not a print. Nothing was sent to any printer and no port was opened. Its "
               "records follow the GT-3 job format and its halftone tables match the vendor's reference "
               "rows, but identity with Brother's own filter has not been checked against captured output. "
               "Where it lands on the platen is exactly what has never been measured, which is why this "
               "particular file exists.";
    }
    return "This is a FILE, not a print. Nothing was sent to any printer and no port was opened. Its records "
           "follow the GT-3 job format, but its halftone dots come from substitute tables built into this "
           "version, not from Brother's filter, so they will not match what Brother's own filter produces "
           "for these inputs. Where it lands on the platen is exactly what has never been measured, which is "
           "why this particular file exists.";
}

}  // namespace quorvex::protocol
