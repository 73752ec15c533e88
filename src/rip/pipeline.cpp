#include "rip/pipeline.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include <omp.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/json.h"
#include "base/log.h"
#include "base/real_text.h"
#include "base/record.h"
#include "base/time.h"

namespace quorvex::rip {

template <typename Fn>
void for_cell_column_slices(const PreviewAccumulator& acc, bool parallel, Fn&& fn) {
    const std::vector<std::uint32_t> starts = cell_column_slice_starts(acc);
    const auto slices = static_cast<std::uint32_t>(starts.size() - 1);
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
    for (std::uint32_t s = 0; s < slices; ++s) fn(starts[s], starts[s + 1]);
}

namespace {

auto pipeline_logger() {
    return log::get("quorvex::rip::pipeline");
}

// The most rows a band has (see band_rows_for); the sink keeps the buffers of up to four such
// bands for reuse.
constexpr std::uint32_t max_band_rows = 256;

std::string_view ink_output_debug(InkOutput o) {
    switch (o) {
        case InkOutput::WhiteAndColor:
            return "WhiteAndColor";
        case InkOutput::ColorOnly:
            return "ColorOnly";
        case InkOutput::WhiteOnly:
            return "WhiteOnly";
    }
    return "WhiteAndColor";
}

bool has_role(const std::vector<InkRole>& roles, InkRole role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

void soften(std::vector<std::uint8_t>& row, double softness) {
    for (auto& v : row) v = round_to_u8(v * softness);
}

std::uint64_t row_sum(const std::vector<std::uint8_t>& row) {
    const std::uint8_t* p = row.data();
    const std::size_t n = row.size();
    std::size_t i = 0;
    std::uint64_t sum = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the sum of absolute differences from zero adds each group of
    // eight bytes into a 64-bit lane.
    __m128i lanes = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(v, _mm_setzero_si128()));
    }
    alignas(16) std::uint64_t parts[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), lanes);
    sum = parts[0] + parts[1];
#endif
    for (; i < n; ++i) sum += p[i];
    return sum;
}

}  // namespace

// ---- row sink -------------------------------------------------------------------------------

namespace {

// One batch of consecutive rows on its way through the sink.
struct SinkBatch {
    std::vector<SinkRow> rows;
    struct Plane {
        std::size_t halftoner;  // index into the halftoners, or SIZE_MAX for varnish
        int source;             // 0..3 colour, 4 white, 5 height
        bool copy_of_previous;  // WHITE2
    };
    std::vector<Plane> planes;
    std::vector<std::size_t> screened;  // planes that are screened (not copies)
    std::size_t row_bytes = 0;
    std::vector<std::uint8_t> packed;  // row by row, the planes of a row back to back
    bool any_height = false;
    // The dot masks of an eight-lane diffusion group screened on two threads (group_mask_bytes
    // per row) and the group's planes in lane order: its screening thread leaves the dots here
    // and the writer packs them into `packed` (pack_group_dots).
    std::vector<std::uint8_t> masks;
    std::vector<std::size_t> mask_planes;
};

std::vector<std::uint8_t>& plane_source(SinkRow& r, int source) {
    switch (source) {
        case 0:
            return r.c;
        case 1:
            return r.m;
        case 2:
            return r.y;
        case 3:
            return r.k;
        case 4:
            return r.white;
        default:
            return r.height;
    }
}

// Ordering check and the plan of the planes; runs on the caller. `storage` is a used buffer for
// the packed rows, if there is one.
Result<SinkBatch> plan_batch(PlaneSink& sink, std::vector<SinkRow> rows,
                             std::vector<std::uint8_t> storage = {}) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].index != sink.next_row + i) {
            return fail(AppError::message(fmt::format("Row ordering violated: got row {}, expected {}",
                                                      rows[i].index, sink.next_row + i)));
        }
    }
    SinkBatch batch;
    batch.rows = std::move(rows);
    const std::size_t n = batch.rows.size();
    batch.row_bytes = packed_row_bytes(sink.previews.width);
    const bool any_white = !batch.rows.front().white.empty();
    batch.any_height = !batch.rows.front().height.empty();
    auto& planes = batch.planes;
    if (sink.has_colour) {
        for (int k = 0; k < 4; ++k) planes.push_back({static_cast<std::size_t>(k), k, false});
    }
    if (any_white) {
        planes.push_back({planes.size(), 4, false});
        if (sink.has_second_white) planes.push_back({0, 4, true});
    }
    if (batch.any_height && sink.varnish) planes.push_back({SIZE_MAX, 5, false});
    for (std::size_t p = 0; p < planes.size(); ++p) {
        if (!planes[p].copy_of_previous) batch.screened.push_back(p);
    }
    batch.packed = std::move(storage);
    batch.packed.assign(n * batch.row_bytes * planes.size(), 0);
    sink.next_row += static_cast<std::uint32_t>(n);
    return batch;
}

// Soft feel of plane `p` of one row, when it is a colour plane, and the row's coverage sum.
std::uint64_t soften_and_sum_row(const PlaneSink& sink, const SinkBatch& batch, std::size_t p, SinkRow& r) {
    const auto& plane = batch.planes[p];
    std::vector<std::uint8_t>& row = plane_source(r, plane.source);
    if (plane.source < 4 && sink.halftoners[plane.halftoner].softness < 1.0) {
        soften(row, sink.halftoners[plane.halftoner].softness);
    }
    return row_sum(row);
}

// Adds a batch's coverage sum of plane `p` (and of a following WHITE2 copy).
void add_coverage(PlaneSink& sink, const SinkBatch& batch, std::size_t p, std::uint64_t sum) {
    sink.coverage[p] += sum;
    if (p + 1 < batch.planes.size() && batch.planes[p + 1].copy_of_previous) sink.coverage[p + 1] += sum;
}

// Soft feel of a colour plane and the coverage sum of plane `p` (and of a following WHITE2 copy).
// Planes never share a row buffer or a coverage sum, so planes may run on different threads.
void soften_and_count(PlaneSink& sink, SinkBatch& batch, std::size_t p) {
    std::uint64_t sum = 0;
    for (SinkRow& r : batch.rows) sum += soften_and_sum_row(sink, batch, p, r);
    add_coverage(sink, batch, p, sum);
}

// Calls fn(cell column, first, end) for each run of the columns [x0, x1) that falls in one
// preview cell: the columns of a cell are consecutive, so a cell's sums are taken in registers
// and added to the cell once per run. The sums are integers: the order of additions is free.
template <typename Fn>
void for_each_cell_run(const PreviewAccumulator& acc, std::uint32_t x0, std::uint32_t x1, Fn&& fn) {
    const std::uint32_t* cells = acc.column_cell.data();
    for (std::uint32_t x = x0; x < x1;) {
        const std::uint32_t cell = cells[x];
        std::uint32_t end = x + 1;
        while (end < x1 && cells[end] == cell) ++end;
        fn(cell, x, end);
        x = end;
    }
}

// dst[i] += src[i] for n columns, sixteen at a time.
void add_row_bytes(std::uint16_t* dst, const std::uint8_t* src, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i* lo = reinterpret_cast<__m128i*>(dst + i);
        __m128i* hi = reinterpret_cast<__m128i*>(dst + i + 8);
        _mm_storeu_si128(lo, _mm_add_epi16(_mm_loadu_si128(lo), _mm_unpacklo_epi8(v, zero)));
        _mm_storeu_si128(hi, _mm_add_epi16(_mm_loadu_si128(hi), _mm_unpackhi_epi8(v, zero)));
    }
#endif
    for (; i < n; ++i) dst[i] = static_cast<std::uint16_t>(dst[i] + src[i]);
}

// The artwork preview of the columns [x0, x1) of `n` consecutive RGBA rows from `first_row`:
// Σ R·A, Σ G·A, Σ B·A and Σ A per cell. As for the ink previews, the rows of one cell row are
// summed column by column first (a sum of at most 65536 rows of R·A fits 32 bits), and each
// cell's run of columns is added up once per cell row.
void accumulate_artwork_preview(PreviewAccumulator& acc, const std::uint8_t* rows, std::uint32_t first_row,
                                std::uint32_t n, std::uint32_t x0, std::uint32_t x1) {
    if (x1 <= x0 || n == 0) return;
    const std::size_t w = x1 - x0;
    const std::size_t w4 = static_cast<std::size_t>(acc.width) * 4;
    thread_local std::vector<std::uint32_t> sums;  // 4 per column
    sums.resize(4 * w);
    std::uint32_t i = 0;
    while (i < n) {
        const std::uint32_t cell_row = preview_cell_row(acc, first_row + i);
        std::fill(sums.begin(), sums.end(), 0u);
        std::uint64_t taken = 0;
        for (; i < n && taken < 65536 && preview_cell_row(acc, first_row + i) == cell_row; ++i, ++taken) {
            const std::uint8_t* px = rows + i * w4 + static_cast<std::size_t>(x0) * 4;
            std::uint32_t* s = sums.data();
            std::size_t x = 0;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            // Colour lanes take the pixel's alpha as factor, the alpha lane 1.
            const __m128i colour_lanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
            const __m128i alpha_one = _mm_set_epi16(1, 0, 0, 0, 1, 0, 0, 0);
            const auto add_two = [&](__m128i words, std::uint32_t* at) {
                const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, 0xFF), 0xFF);
                const __m128i factor = _mm_or_si128(_mm_and_si128(alpha, colour_lanes), alpha_one);
                const __m128i product = _mm_mullo_epi16(words, factor);  // at most 255 · 255: 16 bits
                __m128i* lo = reinterpret_cast<__m128i*>(at);
                __m128i* hi = reinterpret_cast<__m128i*>(at + 4);
                _mm_storeu_si128(lo, _mm_add_epi32(_mm_loadu_si128(lo), _mm_unpacklo_epi16(product, zero)));
                _mm_storeu_si128(hi, _mm_add_epi32(_mm_loadu_si128(hi), _mm_unpackhi_epi16(product, zero)));
            };
            for (; x + 4 <= w; x += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x * 4));
                add_two(_mm_unpacklo_epi8(v, zero), s + x * 4);
                add_two(_mm_unpackhi_epi8(v, zero), s + x * 4 + 8);
            }
#endif
            for (; x < w; ++x) {
                const std::uint32_t alpha = px[x * 4 + 3];
                s[x * 4] += px[x * 4] * alpha;
                s[x * 4 + 1] += px[x * 4 + 1] * alpha;
                s[x * 4 + 2] += px[x * 4 + 2] * alpha;
                s[x * 4 + 3] += alpha;
            }
        }
        const std::size_t base = static_cast<std::size_t>(cell_row) * acc.pw;
        for_each_cell_run(acc, x0, x1, [&](std::uint32_t column, std::uint32_t first, std::uint32_t end) {
            std::uint64_t total[4] = {};
            for (std::uint32_t x = first; x < end; ++x) {
                const std::uint32_t* c = sums.data() + static_cast<std::size_t>(x - x0) * 4;
                for (int k = 0; k < 4; ++k) total[k] += c[k];
            }
            const std::size_t cell = base + column;
            acc.counts[cell] += taken * (end - first);
            for (int k = 0; k < 4; ++k) acc.colour[cell * 4 + k] += total[k];
        });
    }
}

// Ink, white and height previews of the columns [x0, x1) (after soft feel). The rows that fall
// in one cell row are first summed column by column (at most 257 rows of bytes fit 16 bits), and
// each cell's run of columns is then added up once per cell row. Integer sums: the order of the
// additions is free.
void accumulate_batch_previews(PlaneSink& sink, const SinkBatch& batch, std::uint32_t x0, std::uint32_t x1) {
    PreviewAccumulator& acc = sink.previews;
    if (x1 <= x0 || batch.rows.empty()) return;
    const std::size_t w = x1 - x0;
    // Column sums of C, M, Y, K, white and height; a plane no row of the group has stays 0.
    constexpr std::size_t planes = 6;
    thread_local std::vector<std::uint16_t> sums;
    sums.resize(planes * w);
    const bool colour_in = sink.has_colour;
    const auto fold = [&](std::uint32_t cell_row, const bool(&present)[planes]) {
        const std::size_t base = static_cast<std::size_t>(cell_row) * acc.pw;
        for_each_cell_run(acc, x0, x1, [&](std::uint32_t column, std::uint32_t first, std::uint32_t end) {
            const std::size_t cell = base + column;
            std::uint64_t total[planes] = {};
            for (std::size_t p = 0; p < planes; ++p) {
                if (!present[p]) continue;
                const std::uint16_t* col = sums.data() + p * w + (first - x0);
                for (std::uint32_t x = 0; x < end - first; ++x) total[p] += col[x];
            }
            if (colour_in) {
                for (int k = 0; k < 4; ++k) acc.ink[cell * 4 + k] += total[k];
            }
            if (present[4]) acc.white[cell] += total[4];
            if (present[5]) acc.heights[cell] += total[5];
        });
    };
    std::size_t i = 0;
    while (i < batch.rows.size()) {
        const std::uint32_t cell_row = preview_cell_row(acc, batch.rows[i].index);
        std::fill(sums.begin(), sums.end(), std::uint16_t{0});
        bool present[planes] = {colour_in, colour_in, colour_in, colour_in, false, false};
        for (std::size_t taken = 0;
             i < batch.rows.size() && taken < 257 && preview_cell_row(acc, batch.rows[i].index) == cell_row;
             ++i, ++taken) {
            const SinkRow& r = batch.rows[i];
            if (colour_in) {
                add_row_bytes(sums.data(), r.c.data() + x0, w);
                add_row_bytes(sums.data() + w, r.m.data() + x0, w);
                add_row_bytes(sums.data() + 2 * w, r.y.data() + x0, w);
                add_row_bytes(sums.data() + 3 * w, r.k.data() + x0, w);
            }
            if (!r.white.empty()) {
                add_row_bytes(sums.data() + 4 * w, r.white.data() + x0, w);
                present[4] = true;
            }
            if (!r.height.empty() && acc.with_heights) {
                add_row_bytes(sums.data() + 5 * w, r.height.data() + x0, w);
                present[5] = true;
            }
        }
        fold(cell_row, present);
    }
}

// Ordering check, soft feel, coverage sums and previews; plans the planes. Runs on the caller.
Result<SinkBatch> prepare_batch(PlaneSink& sink, std::vector<SinkRow> rows) {
    auto batch = plan_batch(sink, std::move(rows));
    if (!batch) return batch;
    const bool parallel = batch->rows.size() * sink.previews.width >= parallel_min_pixels;
    SinkBatch& b = *batch;
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
    for (std::size_t q = 0; q < b.screened.size(); ++q) soften_and_count(sink, b, b.screened[q]);
    // Previews: column slices never share a cell, so they are summed in parallel.
    for_cell_column_slices(sink.previews, parallel, [&](std::uint32_t x0, std::uint32_t x1) {
        accumulate_batch_previews(sink, b, x0, x1);
    });
    return batch;
}

Halftoner& plane_halftoner(PlaneSink& sink, const SinkBatch::Plane& plane) {
    return plane.halftoner == SIZE_MAX ? *sink.varnish : sink.halftoners[plane.halftoner];
}

// Screens plane `p` of every row of the batch, in row order (the halftoner's state carries
// from row to row), and fills a following WHITE2 copy.
void screen_plane(PlaneSink& sink, SinkBatch& batch, std::size_t p) {
    const auto& plane = batch.planes[p];
    Halftoner& h = plane_halftoner(sink, plane);
    const std::size_t rb = batch.row_bytes;
    const std::size_t stride = rb * batch.planes.size();
    const bool copy_next = p + 1 < batch.planes.size() && batch.planes[p + 1].copy_of_previous;
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        std::uint8_t* out = batch.packed.data() + i * stride + p * rb;
        halftone_row(h, plane_source(batch.rows[i], plane.source), std::span(out, rb));
        if (copy_next) std::copy(out, out + rb, out + rb);
    }
}

// screen_plane for the planes of a diffusion group (its members, in order), side by side.
void screen_group(DiffusionGroup& group, SinkBatch& batch, const std::vector<std::size_t>& planes) {
    const std::size_t rb = batch.row_bytes;
    const std::size_t stride = rb * batch.planes.size();
    std::vector<std::span<const std::uint8_t>> inks(planes.size());
    std::vector<std::span<std::uint8_t>> outs(planes.size());
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        std::uint8_t* row_out = batch.packed.data() + i * stride;
        for (std::size_t j = 0; j < planes.size(); ++j) {
            inks[j] = plane_source(batch.rows[i], batch.planes[planes[j]].source);
            outs[j] = std::span(row_out + planes[j] * rb, rb);
        }
        diffuse_group_row(group, inks, outs);
        for (std::size_t p : planes) {
            if (p + 1 < batch.planes.size() && batch.planes[p + 1].copy_of_previous) {
                std::copy(row_out + p * rb, row_out + (p + 1) * rb, row_out + (p + 1) * rb);
            }
        }
    }
}

// The packed dot rows of an eight-lane group from the masks its screening thread left (see
// SinkBatch::masks), and the WHITE2 copies of its planes.
void pack_group_dots(const PlaneSink& sink, SinkBatch& batch) {
    if (batch.mask_planes.empty()) return;
    const std::uint32_t width = sink.previews.width;
    const std::size_t mb = group_mask_bytes(width);
    const std::size_t rb = batch.row_bytes;
    const std::size_t stride = rb * batch.planes.size();
    const std::vector<std::size_t>& planes = batch.mask_planes;
    std::vector<std::span<std::uint8_t>> outs(planes.size());
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        std::uint8_t* row_out = batch.packed.data() + i * stride;
        for (std::size_t j = 0; j < planes.size(); ++j) outs[j] = std::span(row_out + planes[j] * rb, rb);
        gather_group_dots(std::span<const std::uint8_t>(batch.masks.data() + i * mb, mb), width, outs);
        for (std::size_t p : planes) {
            if (p + 1 < batch.planes.size() && batch.planes[p + 1].copy_of_previous) {
                std::copy(row_out + p * rb, row_out + (p + 1) * rb, row_out + (p + 1) * rb);
            }
        }
    }
}

Status write_batch(PlaneSink& sink, const SinkBatch& batch) {
    if (sink.texture && batch.any_height) {
        for (const SinkRow& r : batch.rows) {
            if (auto st = sink.texture->append_row(r.height); !st) return st;
        }
    }
    return sink.payload.write_packed_rows(batch.packed);
}

}  // namespace

Status push_sink_rows(PlaneSink& sink, std::vector<SinkRow>& rows) {
    if (rows.empty()) return {};
    auto batch = prepare_batch(sink, std::move(rows));
    if (!batch) return fail(batch.error());
    const bool parallel = batch->rows.size() * sink.previews.width >= parallel_min_pixels;
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
    for (std::size_t q = 0; q < batch->screened.size(); ++q) screen_plane(sink, *batch, batch->screened[q]);
    return write_batch(sink, *batch);
}

namespace {

// The sink with its work moved off the producing thread: one thread per screened channel (per
// group of error-diffused channels, see start) takes the batches in order (soft feel, coverage,
// then error diffusion, which runs on within a channel), one writer appends finished batches to
// the files in order and one thread adds them to the previews. At most `depth` batches are in
// flight, which bounds the memory.
class AsyncSink {
public:
    AsyncSink(PlaneSink& sink, std::size_t depth) : sink_(sink), depth_(depth) {}
    AsyncSink(const AsyncSink&) = delete;
    AsyncSink& operator=(const AsyncSink&) = delete;
    ~AsyncSink() { stop(); }

    Status submit(std::vector<SinkRow> rows) {
        if (rows.empty()) return {};
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return in_flight_ < depth_ || failed_; });
            if (failed_) return fail(*error_);
        }
        std::vector<std::uint8_t> storage;
        {
            std::lock_guard lock(mutex_);
            if (!spare_packed_.empty()) {
                storage = std::move(spare_packed_.back());
                spare_packed_.pop_back();
            }
        }
        auto planned = plan_batch(sink_, std::move(rows), std::move(storage));
        if (!planned) return fail(planned.error());
        auto batch = std::make_shared<Item>();
        batch->batch = std::move(*planned);
        batch->remaining = batch->batch.screened.size();
        std::unique_lock lock(mutex_);
        if (!started_) start(batch->batch);
        ++in_flight_;
        for (auto& queue : worker_queues_) queue.push_back(batch);
        write_queue_.push_back(batch);
        preview_queue_.push_back(batch);
        changed_.notify_all();
        return {};
    }

    // `n` rows for the producer, made of the buffers of batches already written where there
    // are some: fresh memory costs a page fault per page, which adds up at this size.
    std::vector<SinkRow> rows_for_band(std::size_t n) {
        std::vector<SinkRow> rows;
        {
            std::lock_guard lock(mutex_);
            const std::size_t take = std::min(n, spare_rows_.size());
            rows.assign(std::make_move_iterator(spare_rows_.end() - static_cast<std::ptrdiff_t>(take)),
                        std::make_move_iterator(spare_rows_.end()));
            spare_rows_.resize(spare_rows_.size() - take);
        }
        rows.resize(n);
        return rows;
    }

    Status finish() {
        stop();
        if (error_) return fail(*error_);
        return {};
    }

private:
    struct Item {
        SinkBatch batch;
        std::size_t remaining = 0;  // planes still being screened
        int consumers = 2;          // the writer and the previews
    };

    // One worker per screening group: consecutive error-diffused planes as many at a time as a
    // group carries (see DiffusionGroup), any other plane alone.
    void start(const SinkBatch& first) {
        started_ = true;
        std::vector<std::vector<std::size_t>> groups;
        for (const std::size_t plane : first.screened) {
            const auto diffused = [&](std::size_t p) {
                return plane_halftoner(sink_, first.planes[p]).kind == HalftoneKind::ErrorDiffusion;
            };
            if (diffused(plane) && !groups.empty() && groups.back().size() < max_diffusion_lanes() &&
                diffused(groups.back().front())) {
                groups.back().push_back(plane);
            } else {
                groups.push_back({plane});
            }
        }
        worker_queues_.resize(groups.size());
        for (std::size_t q = 0; q < groups.size(); ++q) {
            std::optional<DiffusionGroup> group;
            if (groups[q].size() > 1) {
                std::vector<Halftoner*> members;
                for (std::size_t plane : groups[q])
                    members.push_back(&plane_halftoner(sink_, first.planes[plane]));
                group.emplace(start_diffusion_group(std::move(members)));
            }
            const bool split = group && group->stride == 8;
            workers_.emplace_back([this, q, split, planes = groups[q], group = std::move(group)]() mutable {
                if (split) {
                    work_split(q, planes, *group);
                } else {
                    work(q, planes, group);
                }
            });
        }
        writer_ = std::thread([this] { drain(write_queue_, true); });
        previewer_ = std::thread([this] { drain(preview_queue_, false); });
    }

    void work(std::size_t q, const std::vector<std::size_t>& planes, std::optional<DiffusionGroup>& group) {
        while (true) {
            std::shared_ptr<Item> item;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !worker_queues_[q].empty() || closing_; });
                if (worker_queues_[q].empty()) break;
                item = worker_queues_[q].front();
                worker_queues_[q].pop_front();
            }
            for (std::size_t plane : planes) soften_and_count(sink_, item->batch, plane);
            if (group) {
                screen_group(*group, item->batch, planes);
            } else {
                screen_plane(sink_, item->batch, planes.front());
            }
            std::lock_guard lock(mutex_);
            item->remaining -= planes.size();
            if (item->remaining == 0) changed_.notify_all();
        }
        if (group) end_diffusion_group(*group);
    }

    // The next batch of worker queue `q`, or none once the sink closes.
    std::shared_ptr<Item> next_item(std::size_t q) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !worker_queues_[q].empty() || closing_; });
        if (worker_queues_[q].empty()) return nullptr;
        auto item = worker_queues_[q].front();
        worker_queues_[q].pop_front();
        return item;
    }

    void planes_screened(Item& item, std::size_t planes) {
        std::lock_guard lock(mutex_);
        item.remaining -= planes;
        if (item.remaining == 0) changed_.notify_all();
    }

    // An eight-lane group on two threads, so that the thread of the error chain, which runs
    // row after row through every batch and bounds the run, does nothing else: a feeder softens
    // and counts the rows and lays their inks side by side into a ring of rows; this thread
    // diffuses them into the batch's dot masks, which the writer packs. The same operations on
    // the same rows in the same order as diffuse_group_row.
    void work_split(std::size_t q, const std::vector<std::size_t>& planes, DiffusionGroup& group) {
        const std::uint32_t width = sink_.previews.width;
        const std::size_t ib = group_interleaved_bytes(width);
        const std::size_t mb = group_mask_bytes(width);
        constexpr std::uint32_t ring = 64;
        constexpr std::uint32_t half = ring / 2;
        struct Slot {
            Item* item = nullptr;  // none: the end
            std::size_t row = 0;
            bool last = false;
        };
        std::vector<std::uint8_t> inks(ring * ib);
        std::vector<Slot> slots(ring);
        // Rows handed over and rows taken; the diffuser wakes a waiting feeder every half ring.
        std::atomic<std::uint32_t> produced{0};
        std::atomic<std::uint32_t> consumed{0};
        std::thread feeder([&] {
            std::uint32_t n = 0;
            const auto hand_over = [&](const Slot& slot, auto&& fill) {
                for (std::uint32_t c = consumed.load(std::memory_order_acquire); n - c >= ring;
                     c = consumed.load(std::memory_order_acquire)) {
                    consumed.wait(c, std::memory_order_acquire);
                }
                fill(std::span<std::uint8_t>(inks.data() + (n % ring) * ib, ib));
                slots[n % ring] = slot;
                produced.store(++n, std::memory_order_release);
                produced.notify_one();
            };
            std::vector<std::span<const std::uint8_t>> row_inks(planes.size());
            std::vector<std::uint64_t> sums(planes.size());
            while (auto item = next_item(q)) {
                SinkBatch& batch = item->batch;
                {
                    std::lock_guard lock(mutex_);
                    if (!spare_masks_.empty()) {
                        batch.masks = std::move(spare_masks_.back());
                        spare_masks_.pop_back();
                    }
                }
                batch.masks.resize(batch.rows.size() * mb);
                batch.mask_planes = planes;
                std::fill(sums.begin(), sums.end(), 0);
                for (std::size_t i = 0; i < batch.rows.size(); ++i) {
                    for (std::size_t j = 0; j < planes.size(); ++j) {
                        sums[j] += soften_and_sum_row(sink_, batch, planes[j], batch.rows[i]);
                        row_inks[j] = plane_source(batch.rows[i], batch.planes[planes[j]].source);
                    }
                    hand_over(
                        Slot{item.get(), i, i + 1 == batch.rows.size()},
                        [&](std::span<std::uint8_t> out) { interleave_group_inks(row_inks, width, out); });
                }
                for (std::size_t j = 0; j < planes.size(); ++j)
                    add_coverage(sink_, batch, planes[j], sums[j]);
            }
            hand_over(Slot{}, [](std::span<std::uint8_t>) {});
        });
        for (std::uint32_t n = 0;; ++n) {
            for (std::uint32_t p = produced.load(std::memory_order_acquire); p == n;
                 p = produced.load(std::memory_order_acquire)) {
                produced.wait(p, std::memory_order_acquire);
            }
            const Slot slot = slots[n % ring];
            if (!slot.item) break;
            diffuse_group_interleaved(
                group, std::span<const std::uint8_t>(inks.data() + (n % ring) * ib, ib),
                std::span<std::uint8_t>(slot.item->batch.masks.data() + slot.row * mb, mb));
            consumed.store(n + 1, std::memory_order_release);
            if ((n + 1) % half == 0) consumed.notify_one();
            if (slot.last) planes_screened(*slot.item, planes.size());
        }
        feeder.join();
        end_diffusion_group(group);
    }

    // Takes the screened batches of `queue` in order: writes them, or adds them to the previews.
    void drain(std::deque<std::shared_ptr<Item>>& queue, bool writes) {
        while (true) {
            std::shared_ptr<Item> item;
            bool skip = false;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return (!queue.empty() && queue.front()->remaining == 0) || (closing_ && queue.empty());
                });
                if (queue.empty()) return;
                item = queue.front();
                queue.pop_front();
                skip = failed_;
            }
            Status st;
            if (!skip) {
                if (writes) {
                    pack_group_dots(sink_, item->batch);
                    st = write_batch(sink_, item->batch);
                } else {
                    accumulate_batch_previews(sink_, item->batch, 0, sink_.previews.width);
                }
            }
            std::lock_guard lock(mutex_);
            if (!st && !failed_) {
                failed_ = true;
                error_ = st.error();
            }
            if (--item->consumers == 0) {
                SinkBatch& done = item->batch;
                if (spare_rows_.size() < std::size_t{4} * max_band_rows) {
                    for (SinkRow& r : done.rows) spare_rows_.push_back(std::move(r));
                }
                if (spare_packed_.size() < 2) spare_packed_.push_back(std::move(done.packed));
                if (!done.masks.empty() && spare_masks_.size() < 2)
                    spare_masks_.push_back(std::move(done.masks));
                --in_flight_;
                room_.notify_all();
            }
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            changed_.notify_all();
        }
        for (auto& t : workers_) {
            if (t.joinable()) t.join();
        }
        if (writer_.joinable()) writer_.join();
        if (previewer_.joinable()) previewer_.join();
    }

    PlaneSink& sink_;
    std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable room_;
    std::vector<std::deque<std::shared_ptr<Item>>> worker_queues_;
    std::deque<std::shared_ptr<Item>> write_queue_;
    std::deque<std::shared_ptr<Item>> preview_queue_;
    std::vector<SinkRow> spare_rows_;
    std::vector<std::vector<std::uint8_t>> spare_packed_;
    std::vector<std::vector<std::uint8_t>> spare_masks_;
    std::vector<std::thread> workers_;
    std::thread writer_;
    std::thread previewer_;
    std::size_t in_flight_ = 0;
    bool started_ = false;
    bool closing_ = false;
    bool failed_ = false;
    std::optional<AppError> error_;
};

}  // namespace

Status push_sink_batches(PlaneSink& sink, std::vector<std::vector<SinkRow>> batches) {
    AsyncSink async(sink, 3);
    for (auto& batch : batches) {
        if (auto st = async.submit(std::move(batch)); !st) return st;
    }
    return async.finish();
}

Status push_sink_row(PlaneSink& sink, std::uint32_t row, std::span<const std::uint8_t> c,
                     std::span<const std::uint8_t> m, std::span<const std::uint8_t> y,
                     std::span<const std::uint8_t> k, std::span<const std::uint8_t> white,
                     std::span<const std::uint8_t> height) {
    std::vector<SinkRow> rows(1);
    SinkRow& r = rows.front();
    r.index = row;
    const auto copy = [](std::span<const std::uint8_t> s) {
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    r.c = copy(c);
    r.m = copy(m);
    r.y = copy(y);
    r.k = copy(k);
    r.white = copy(white);
    r.height = copy(height);
    if (!sink.has_colour) {
        // White-only output feeds zero colour rows to the previews; nothing else reads them.
        std::fill(r.c.begin(), r.c.end(), 0);
        std::fill(r.m.begin(), r.m.end(), 0);
        std::fill(r.y.begin(), r.y.end(), 0);
        std::fill(r.k.begin(), r.k.end(), 0);
    }
    return push_sink_rows(sink, rows);
}

std::vector<ChannelCoverage> channel_coverage_list(std::span<const InkRole> roles,
                                                   std::span<const std::uint64_t> sums, std::uint32_t width,
                                                   std::uint32_t height, double area_m2) {
    std::vector<ChannelCoverage> out;
    const double max = static_cast<double>(width) * 255 * height;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const double coverage = static_cast<double>(i < sums.size() ? sums[i] : 0) / max;
        out.push_back({roles[i], coverage, coverage * area_m2 * 20.0});
    }
    return out;
}

// ---- the run --------------------------------------------------------------------------------

Status check_texture_settings(const TextureParams& texture, PrintMode mode) {
    if (mode != PrintMode::UvFlatbed) {
        return fail(AppError::invalid_input(
            "Raised texture is for UV printing. Turn it off, or switch the job to UV."));
    }
    if (texture.levels < 1 || texture.levels > 8) {
        return fail(AppError::invalid_input(
            fmt::format("Raised texture needs 1 to {} height levels (got {}).", 8, texture.levels)));
    }
    return {};
}

namespace {

// Joins finished white rows to the sink rows waiting for them and submits them. The underbase
// emits its rows in order but a few rows late, so the oldest waiting row is the one each white
// row belongs to. `step` ("emitted", "drained") names the call in the error when the underbase
// returns more rows than were pushed.
Status hand_over_white_rows(std::vector<WhiteRow> whites, std::deque<SinkRow>& waiting, AsyncSink& async,
                            std::uint32_t& handed, std::string_view step) {
    std::vector<SinkRow> ready;
    for (auto& w : whites) {
        if (waiting.empty()) {
            return fail(AppError::message(fmt::format("Underbase {} more rows than were pushed", step)));
        }
        SinkRow r = std::move(waiting.front());
        waiting.pop_front();
        r.index = w.index;
        r.white = std::move(w.white);
        ready.push_back(std::move(r));
    }
    handed += static_cast<std::uint32_t>(ready.size());
    return async.submit(std::move(ready));
}

}  // namespace

Status check_output_dpi(double dpi) {
    if (dpi > 0) return {};
    return fail(AppError::invalid_input(fmt::format("Output DPI must be positive, got {}", real_text(dpi))));
}

namespace {

// What a run settles before it writes anything: every check of its inputs, in the order the
// user meets them, the frame, the pictures (the artwork still decoding), the colour separator,
// the channel list and the stages' states.
struct RunPlan {
    PixelFrame frame;
    bool mirrored = false;
    std::unique_ptr<ArtworkStream> artwork;
    std::optional<RgbaRaster> mask;
    std::optional<RgbaRaster> texture_picture;
    ColorSeparator separator;
    PreviewAccumulator previews;
    std::vector<InkRole> channels;
    bool has_colour = true;
    bool has_white = false;
    bool has_white2 = false;
    bool has_varnish = false;
    std::optional<UnderbaseBuilder> underbase;
    std::vector<Halftoner> halftoners;
    std::optional<Halftoner> varnish;
};

// The refusal of a placement whose frame came out empty: it lies wholly off the printable area,
// or it touches the area but is too small for a pixel.
AppError empty_frame_error(const RipRunInput& in, double area_w, double area_h) {
    const models::Placement& p = in.placement;
    const double hw = p.width_mm / 2;
    const double hh = p.height_mm / 2;
    const double theta = p.rotation_deg * 3.14159265358979323846 / 180;
    const double ex = std::abs(std::cos(theta)) * hw + std::abs(std::sin(theta)) * hh;
    const double ey = std::abs(std::sin(theta)) * hw + std::abs(std::cos(theta)) * hh;
    const double cx = p.x_mm + hw;
    const double cy = p.y_mm + hh;
    const bool touches = area_w > 0 && area_h > 0 && cx - ex < area_w - 0.000001 && cy + ey > 0.000001 &&
                         cx + ex > 0.000001 && cy - ey < area_h - 0.000001;
    if (touches) {
        return AppError::invalid_input(
            fmt::format("Placement produces an empty raster ({:.3f}×{:.3f} mm at {} dpi)", p.width_mm,
                        p.height_mm, real_text(in.dpi)));
    }
    return AppError::invalid_input(
        fmt::format("The artwork is entirely outside the printable area, so there is nothing to print. Its "
                    "{:.1f}×{:.1f} mm footprint sits wholly beyond the {:.1f}×{:.1f} mm printable area of "
                    "\"{}\" — move it back over the platen.",
                    p.width_mm, p.height_mm, area_w, area_h, in.platen.name));
}

Result<RunPlan> plan_rip_run(RipRunInput& in) {
    const double dpi = in.dpi;
    if (auto ok = check_output_dpi(dpi); !ok) return fail(ok.error());

    RunPlan plan;
    plan.mirrored = (in.mode == PrintMode::Dtf) != in.placement.mirrored;
    const models::PlatenData& platen = in.platen;
    const double area_w = platen.width_mm - platen.margin_left_mm - platen.margin_right_mm;
    const double area_h = platen.height_mm - platen.margin_top_mm - platen.margin_bottom_mm;

    plan.frame = placement_pixel_frame(in.placement, plan.mirrored, dpi, area_w, area_h);
    if (plan.frame.width_px == 0 || plan.frame.height_px == 0)
        return fail(empty_frame_error(in, area_w, area_h));
    const std::uint32_t width = plan.frame.width_px;
    const std::uint32_t height = plan.frame.height_px;

    // The colour transform and the preview sums are made while the artwork decodes.
    auto prepared = std::async(std::launch::async, [&in, width, height] {
        return std::make_pair(build_color_separator(std::move(in.color)),
                              new_preview_accumulator(width, height, in.texture.has_value()));
    });
    auto artwork_stream = open_artwork_stream(in.artwork_path, in.artwork_orientation);
    if (!artwork_stream) return fail(artwork_stream.error());
    plan.artwork = std::move(*artwork_stream);
    if (in.white_mask_path) {
        auto loaded = load_artwork_rgba(*in.white_mask_path);
        if (!loaded) return fail(loaded.error());
        plan.mask = std::move(*loaded);
    }
    if (in.texture) {
        if (auto ok = check_texture_settings(*in.texture, in.mode); !ok) return fail(ok.error());
        if (in.texture->source != TextureSourceKind::ArtworkLuminance) {
            if (!in.texture_image_path) {
                return fail(
                    AppError::invalid_input("The raised-texture image was not found. Choose it again."));
            }
            auto loaded = load_artwork_rgba(*in.texture_image_path);
            if (!loaded) return fail(loaded.error());
            plan.texture_picture = std::move(*loaded);
        }
    }

    // Plain variables rather than a structured binding: clang 14 cannot capture bindings in lambdas.
    auto prepared_pair = prepared.get();
    if (!prepared_pair.first) return fail(prepared_pair.first.error());
    plan.separator = std::move(*prepared_pair.first);
    plan.previews = std::move(prepared_pair.second);

    const bool profile_white = has_role(in.profile_roles, InkRole::White);
    plan.has_white = in.underbase.enabled && profile_white && in.ink_output != InkOutput::ColorOnly;
    if (in.ink_output == InkOutput::WhiteOnly && !plan.has_white) {
        const std::string why =
            !profile_white
                ? fmt::format("the printer profile \"{}\" has no white channel", in.printer_profile_name)
                : std::string("the white underbase is off");
        return fail(AppError::invalid_input(fmt::format(
            "White only needs a white layer, but {}. Turn the white underbase on, or choose colour only.",
            why)));
    }

    plan.has_colour = in.ink_output != InkOutput::WhiteOnly;
    if (plan.has_colour) plan.channels = {InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black};
    if (plan.has_white) plan.channels.push_back(InkRole::White);
    plan.has_white2 = plan.has_white && has_role(in.profile_roles, InkRole::White2);
    if (plan.has_white2) plan.channels.push_back(InkRole::White2);
    plan.has_varnish = in.texture && has_role(in.profile_roles, InkRole::Varnish);
    if (plan.has_varnish) plan.channels.push_back(InkRole::Varnish);

    if (plan.has_white) plan.underbase = build_underbase(in.underbase, width, dpi);
    auto halftoners = build_halftoners(plan.channels, in.screening, in.quality, width, dpi);
    if (!halftoners) return fail(halftoners.error());
    plan.halftoners = std::move(*halftoners);
    if (plan.has_varnish) {
        auto h = build_channel_halftoner(in.screening, in.quality, width, InkRole::Varnish, dpi);
        if (!h) return fail(h.error());
        plan.varnish = std::move(*h);
    }
    return plan;
}

// Creates the output folder and the streamed files ("payload.vrax", "texture.png") and hands
// the plan's stages to the row sink.
Result<PlaneSink> open_run_outputs(const RipRunInput& in, RunPlan& plan,
                                   const std::filesystem::path& out_dir) {
    const std::uint32_t width = plan.frame.width_px;
    const std::uint32_t height = plan.frame.height_px;
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) return fail(AppError::io(ec));
    auto payload = open_payload_writer(out_dir / "payload.vrax", width, height, plan.channels, in.dpi);
    if (!payload) return fail(payload.error());
    pipeline_logger()->info(
        "RIP start: {}×{} px at {} dpi, {} channels, mirror={}, underbase={}, ink_output={}", width, height,
        real_text(in.dpi), plan.channels.size(), plan.mirrored, plan.has_white,
        ink_output_debug(in.ink_output));

    std::optional<TexturePngWriter> texture_png;
    if (in.texture) {
        auto opened = open_texture_png(out_dir / "texture.png", width, height);
        if (!opened) return fail(opened.error());
        texture_png.emplace(std::move(*opened));
    }
    return PlaneSink{std::move(*payload),
                     std::move(plan.halftoners),
                     std::vector<std::uint64_t>(plan.channels.size(), 0),
                     std::move(plan.previews),
                     std::move(plan.varnish),
                     std::move(texture_png),
                     0,
                     plan.has_colour,
                     plan.has_white2};
}

// Rows per band for `workers` threads: about four bands a worker, so that bands of unequal work
// even out over the workers, and no more rows than let the bands in flight (see run_rip_rows)
// stay within a fixed budget of row buffers; at least 16 rows, at most max_band_rows.
std::uint32_t band_rows_for(std::uint32_t width, std::uint32_t height, unsigned workers,
                            std::size_t in_flight) {
    constexpr std::size_t budget = std::size_t{96} << 20;
    const std::size_t row_bytes = std::size_t{width} * 6;  // C, M, Y, K, white and height
    const std::size_t by_memory = budget / std::max<std::size_t>(1, in_flight * row_bytes);
    const std::size_t by_workers =
        (std::size_t{height} + 4 * std::size_t{workers} - 1) / (4 * std::size_t{workers});
    return static_cast<std::uint32_t>(
        std::clamp<std::size_t>(std::min(by_memory, by_workers), 16, max_band_rows));
}

// Locks of the preview's cell rows. A band's rows are summed into the artwork preview by the
// worker that owns the band, and two bands can meet inside one cell row; a worker holds the
// locks of the cell rows it adds to, taken in increasing order. The sums are integers, so the
// order in which the workers add them is free.
class CellRowLocks {
public:
    explicit CellRowLocks(std::uint32_t cell_rows)
        : locks_(std::make_unique<std::mutex[]>(std::max(1u, cell_rows))) {}

    template <typename Fn>
    void with(std::uint32_t first, std::uint32_t last, Fn&& fn) {
        for (std::uint32_t r = first; r <= last; ++r) locks_[r].lock();
        fn();
        for (std::uint32_t r = first; r <= last; ++r) locks_[r].unlock();
    }

private:
    std::unique_ptr<std::mutex[]> locks_;
};

// One band of output rows, made by the worker that took it: its sink rows, and for the
// underbase its white rows (after the first window's horizontal pass) and knock-out masks.
struct RowBand {
    std::uint32_t y0 = 0;
    std::uint32_t n = 0;
    std::vector<SinkRow> rows;
    std::vector<std::vector<std::uint8_t>> white_rows;
    std::vector<std::vector<std::uint8_t>> knockout_masks;
    Status status;
    bool done = false;
};

// Every output row, band by band. Each worker takes whole bands and makes every row of its band
// itself (sampling, mask, texture, separation, white up to the first window's horizontal pass,
// artwork preview), so no row passes between threads before the band is finished; the calling
// thread takes the finished bands in order through the underbase's vertical passes into the
// sink, whose threads screen, pack and preview them. At most a few bands more than there are
// workers are in flight, which bounds the memory. Returns once the sink has taken the last row.
Status run_rip_rows(const RipRunInput& in, RunPlan& plan, PlaneSink& sink) {
    const PixelFrame& frame = plan.frame;
    const std::uint32_t width = frame.width_px;
    const std::uint32_t height = frame.height_px;
    ArtworkStream& artwork = *plan.artwork;
    const std::optional<RgbaRaster>& mask = plan.mask;
    const std::optional<RgbaRaster>& texture_picture = plan.texture_picture;
    const ColorSeparator& separator = plan.separator;
    std::optional<UnderbaseBuilder>& underbase = plan.underbase;
    const bool has_colour = plan.has_colour;

    static std::atomic<std::uint64_t> runs{0};
    const std::uint64_t run_id = ++runs;
    AsyncSink async(sink, 3);
    // Rows waiting for their white row.
    std::deque<SinkRow> waiting;
    std::uint32_t handed = 0;
    const std::size_t w4 = static_cast<std::size_t>(width) * 4;

    const RowSampler art_sampler(artwork.raster(), frame);
    std::optional<RowSampler> mask_sampler;
    if (mask) mask_sampler.emplace(*mask, frame);
    const MorphWindow* first_window =
        underbase && !underbase->windows.empty() ? &underbase->windows.front() : nullptr;

    const unsigned threads = static_cast<unsigned>(std::max(1, omp_get_max_threads()));
    const std::size_t ahead = std::size_t{threads} + 2;  // bands taken but not yet handed on
    const std::uint32_t rows_per_band = band_rows_for(width, height, threads, ahead);
    const std::size_t band_count = (height + rows_per_band - 1) / rows_per_band;
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(threads, band_count));
    std::vector<RowBand> bands(band_count);
    for (std::size_t b = 0; b < band_count; ++b) {
        bands[b].y0 = static_cast<std::uint32_t>(b * rows_per_band);
        bands[b].n = std::min(rows_per_band, height - bands[b].y0);
    }
    CellRowLocks cell_locks(sink.previews.ph);

    // The rows a worker samples at once: its RGBA (and mask) rows stay in its cache between the
    // sampling and the artwork preview.
    constexpr std::uint32_t chunk_rows = 32;
    const auto make_band = [&](RowBand& band, std::vector<std::uint8_t>& rgba,
                               std::vector<std::uint8_t>& mask_rows) -> Status {
        band.rows = async.rows_for_band(band.n);
        band.white_rows.assign(underbase ? band.n : 0, {});
        band.knockout_masks.assign(underbase && mask ? band.n : 0, {});
        for (std::uint32_t c0 = 0; c0 < band.n; c0 += chunk_rows) {
            const std::uint32_t cn = std::min(chunk_rows, band.n - c0);
            const std::uint32_t first = band.y0 + c0;
            if (auto st = artwork.wait_rows(art_sampler.source_rows_for(first + cn - 1)); !st) return st;
            for (std::uint32_t j = 0; j < cn; ++j) {
                const std::uint32_t i = c0 + j;
                const std::uint32_t y = first + j;
                std::span<std::uint8_t> row(rgba.data() + j * w4, w4);
                art_sampler.sample(y, row);
                std::span<const std::uint8_t> mrow;
                if (mask) {
                    std::span<std::uint8_t> m(mask_rows.data() + j * w4, w4);
                    mask_sampler->sample(y, m);
                    erase_by_mask(row, m);
                    mrow = m;
                }
                SinkRow& r = band.rows[i];
                r.index = y;
                if (in.texture) {
                    r.height.assign(width, 0);
                    texture_row(*in.texture, texture_picture ? &*texture_picture : nullptr, frame, y, row,
                                r.height);
                } else {
                    r.height.clear();
                }
                // separate_row writes every byte; without colour the rows are zeros for the previews.
                for (auto* ink : {&r.c, &r.m, &r.y, &r.k}) {
                    if (has_colour) {
                        ink->resize(width);
                    } else {
                        ink->assign(width, 0);
                    }
                }
                if (has_colour) {
                    // Each thread's cache serves this run's separator alone.
                    thread_local InkCache ink_cache;
                    thread_local std::uint64_t ink_cache_run = 0;
                    if (ink_cache_run != run_id) {
                        ink_cache.reset();
                        ink_cache_run = run_id;
                    }
                    separate_row(separator, ink_cache, row, r.c, r.m, r.y, r.k);
                }
                if (underbase) {
                    // The used white buffer of this row, if any, holds the new white.
                    std::vector<std::uint8_t> white = std::move(r.white);
                    r.white.clear();
                    white.resize(width);  // compute_white_row writes every byte
                    compute_white_row(*underbase, row, mrow, white);
                    if (first_window) {
                        // The thread's spare row takes the filtered white; the unfiltered one
                        // becomes the spare.
                        thread_local std::vector<std::uint8_t> filtered;
                        filtered.resize(width);
                        first_window->filter_row(white, filtered);
                        std::swap(white, filtered);
                    }
                    band.white_rows[i] = std::move(white);
                    if (mask && mask_knocks_out(mrow))
                        band.knockout_masks[i].assign(mrow.begin(), mrow.end());
                }
            }
            cell_locks.with(
                preview_cell_row(sink.previews, first), preview_cell_row(sink.previews, first + cn - 1),
                [&] { accumulate_artwork_preview(sink.previews, rgba.data(), first, cn, 0, width); });
        }
        return {};
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next_band = 0;  // the next band a worker takes
    std::size_t consumed = 0;   // bands handed on
    bool stopping = false;
    const auto work = [&] {
        std::vector<std::uint8_t> rgba(std::size_t{chunk_rows} * w4);
        std::vector<std::uint8_t> mask_rows(mask ? rgba.size() : 0);
        while (true) {
            std::size_t b;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stopping || next_band >= band_count || next_band < consumed + ahead;
                });
                if (stopping || next_band >= band_count) return;
                b = next_band++;
            }
            Status st = make_band(bands[b], rgba, mask_rows);
            const bool ok = static_cast<bool>(st);
            {
                std::lock_guard lock(mutex);
                bands[b].status = std::move(st);
                bands[b].done = true;
            }
            changed.notify_all();
            if (!ok) return;
        }
    };
    std::vector<std::thread> team;
    // Stops and joins the workers on every way out, before the sink they take rows from goes.
    struct Joiner {
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stopping;
        std::vector<std::thread>& team;
        ~Joiner() {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            changed.notify_all();
            for (auto& t : team) t.join();
        }
    } joiner{mutex, changed, stopping, team};
    for (unsigned t = 0; t < workers; ++t) team.emplace_back(work);

    for (std::size_t b = 0; b < band_count; ++b) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return bands[b].done; });
        }
        RowBand& band = bands[b];
        if (!band.status) return fail(band.status.error());
        if (!underbase) {
            handed += band.n;
            if (auto st = async.submit(std::move(band.rows)); !st) return fail(st.error());
        } else {
            auto whites = push_prepared_white_rows(*underbase, std::move(band.white_rows),
                                                   std::move(band.knockout_masks));
            for (auto& r : band.rows) waiting.push_back(std::move(r));
            if (auto st = hand_over_white_rows(std::move(whites), waiting, async, handed, "emitted"); !st) {
                return fail(st.error());
            }
        }
        band = RowBand{};
        {
            std::lock_guard lock(mutex);
            ++consumed;
        }
        changed.notify_all();
    }
    if (underbase) {
        if (auto st = hand_over_white_rows(drain_underbase(*underbase), waiting, async, handed, "drained");
            !st) {
            return fail(st.error());
        }
        if (!waiting.empty()) {
            return fail(AppError::message(fmt::format("Underbase finalized {} of {} rows", handed, height)));
        }
    }
    if (auto st = artwork.wait_rows(artwork.raster().height); !st) return fail(st.error());
    if (handed != height)
        return fail(AppError::message(fmt::format("Pipeline emitted {} of {} rows", handed, height)));
    return async.finish();
}

// Finishes the payload, writes the previews and the raised-texture files, and fills the result.
// Its paths name the cache folder, which may differ from the folder written to.
Result<RipResult> publish_rip_outputs(const RipRunInput& in, const RunPlan& plan, PlaneSink& sink,
                                      const std::filesystem::path& out_dir) {
    const double dpi = in.dpi;
    const PixelFrame& frame = plan.frame;
    const std::uint32_t width = frame.width_px;
    const std::uint32_t height = frame.height_px;
    if (auto st = finish_payload(std::move(sink.payload)); !st) return fail(st.error());
    std::future<int> payload_synced;
    if (in.sync_payload) {
        payload_synced =
            std::async(std::launch::async, [path = out_dir / "payload.vrax"] { return sync_path(path); });
    }
    auto previews = write_preview_pictures(sink.previews, out_dir, parse_garment_colour(in.garment_color));
    const int sync_error = payload_synced.valid() ? payload_synced.get() : 0;
    if (!previews) return fail(previews.error());
    // A failed sync is reported once: a later one of the same file may pass with the data lost.
    if (sync_error != 0) return fail(AppError::io_errno(sync_error));

    const double width_mm = width / dpi * 25.4;
    const double height_mm = height / dpi * 25.4;
    RipResult result;
    const std::filesystem::path& final_dir = in.cache_folder;
    if (in.texture) {
        if (auto st = finish_texture_png(std::move(*sink.texture)); !st) return fail(st.error());
        const json::Value manifest =
            build_texture_manifest(*in.texture, width, height, plan.mirrored, plan.has_varnish, dpi, width_mm,
                                   height_mm, frame.origin_x_mm, frame.origin_y_mm);
        if (auto st = write_output_file(out_dir / "texture.json", json::write_pretty(manifest)); !st)
            return fail(st.error());
        result.texture_file = path_text(final_dir / "texture.png");
        if (auto h = write_height_preview(sink.previews, out_dir); !h) return fail(h.error());
        result.preview_height = path_text(final_dir / "height.png");
    }

    const double area = (width / dpi * 25.4 / 1000) * (height / dpi * 25.4 / 1000);
    result.coverage = channel_coverage_list(plan.channels, sink.coverage, width, height, area);
    pipeline_logger()->info("RIP done: {} ({}×{} px, {:.1f} cm² raster)", in.settings_hash, width, height,
                            area * 10000);

    result.settings_hash = in.settings_hash;
    result.width_px = width;
    result.height_px = height;
    result.dpi = dpi;
    result.origin_x_mm = frame.origin_x_mm;
    result.origin_y_mm = frame.origin_y_mm;
    result.channels = plan.channels;
    result.payload_path = path_text(final_dir / "payload.vrax");
    result.preview_composite = path_text(final_dir / "composite.png");
    result.preview_white = path_text(final_dir / "white.png");
    result.preview_color = path_text(final_dir / "color.png");
    result.preview_total = path_text(final_dir / "total.png");
    result.ripped_at = now_rfc3339();
    return result;
}

}  // namespace

Result<RipResult> run_rip_pipeline(RipRunInput in) {
    auto plan = plan_rip_run(in);
    if (!plan) return fail(plan.error());
    const std::filesystem::path out_dir = in.output_folder.empty() ? in.cache_folder : in.output_folder;
    auto sink = open_run_outputs(in, *plan, out_dir);
    if (!sink) return fail(sink.error());
    if (auto st = run_rip_rows(in, *plan, *sink); !st) return fail(st.error());
    return publish_rip_outputs(in, *plan, *sink, out_dir);
}

// "result.json" is the record's own indented form: one declaration of its members serves the
// file, the command replies and the database.
Result<std::string> write_rip_result_pretty(const RipResult& result) {
    return json::to_pretty_text(result);
}

namespace {

// Syncs every plain file in `folder`, all at once (their journal commits are shared), then the
// folder itself: 0 or the first errno in the folder's order.
int sync_folder_files(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::future<int>> synced;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        synced.push_back(std::async(std::launch::async, [path = entry.path()] { return sync_path(path); }));
    }
    int first = ec ? ec.value() : 0;
    for (auto& s : synced) {
        const int err = s.get();
        if (first == 0) first = err;
    }
    if (first != 0) return first;
    return sync_path(folder);
}

}  // namespace

Result<RipResult> run_rip_into_cache(RipRunInput input) {
    namespace fs = std::filesystem;
    const fs::path final_dir = input.cache_folder;
    std::error_code ec;
    fs::create_directories(final_dir.parent_path(), ec);
    if (ec) return fail(AppError::io(ec));
    // The staging name can never be taken for a settings hash (64 hex digits).
    const fs::path staging =
        final_dir.parent_path() / (final_dir.filename().string() + ".partial-" + new_uuid_v4());
    fs::create_directory(staging, ec);
    if (ec) return fail(AppError::io(ec));
    const auto discard = [&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    input.output_folder = staging;
    input.sync_payload = true;
    auto result = run_rip_pipeline(std::move(input));
    if (!result) {
        discard();
        return result;
    }
    auto text = write_rip_result_pretty(*result);
    if (!text) {
        discard();
        return fail(text.error());
    }
    if (auto st = write_output_file(staging / "result.json", *text); !st) {
        discard();
        return fail(st.error());
    }
    // Every file reaches storage before the folder takes its final name; then a plain rename
    // when the folder is new, otherwise an atomic swap with the earlier folder, whose contents go.
    if (const int err = sync_folder_files(staging); err != 0) {
        discard();
        return fail(AppError::io_errno(err));
    }
    if (auto placed = rename_durably(staging, final_dir, OnExisting::Exchange); !placed) {
        if (placed.error().step == WriteStep::Rename) {
            discard();
            return fail(AppError::io_errno(placed.error().error));
        }
        // In place, but the new name may not survive a power cut; the cache check finds out.
        pipeline_logger()->warn("rip-cache folder {} not synced: {}", final_dir.string(),
                                placed.error().text());
    }
    discard();  // the earlier folder after a swap; nothing is left after a plain rename
    return result;
}

}  // namespace quorvex::rip
