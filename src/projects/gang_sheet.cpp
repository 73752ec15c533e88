#include "projects/gang_sheet.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "artwork/service.h"
#include "artwork/sheet_store.h"
#include "artwork/store.h"
#include "base/run_shares.h"
#include "db/artwork_repo.h"
#include "image/decode.h"
#include "image/sheet_png.h"
#include "projects/film_job.h"
#include "projects/sheet_composite.h"

namespace quorvex::projects {

Result<image::DecodedImage> load_sheet_picture(const platform::DataLayout& layout,
                                               const models::ArtworkRecord& record) {
    auto original = artwork::read_verified_original(layout, record);
    if (!original) return fail(original.error());
    return artwork::decode_stored_original(record, original->bytes);  // the file's bytes go on return
}

Result<image::RgbaRaster> load_sheet_artwork(const platform::DataLayout& layout,
                                             const models::ArtworkRecord& record) {
    auto image = load_sheet_picture(layout, record);
    if (!image) return fail(image.error());
    return image::RgbaRaster{image->width(), image->height(), image::to_rgba8(*image)};
}

namespace {

// How many bytes of decoded pixels may be loading at once (one picture always may).
constexpr std::uint64_t loading_budget_bytes = std::uint64_t{512} << 20;

// Each record's picture, several loaded at once on threads of their own, as many as their pixels
// fit the budget. After a failure, the records after it are not loaded (their place holds a
// default value): only the first failure in order counts.
std::vector<Result<image::RgbaRaster>> load_pictures(const platform::DataLayout& layout,
                                                     const std::vector<models::ArtworkRecord>& records) {
    std::vector<Result<image::RgbaRaster>> pictures(records.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::uint64_t loading = 0;  // bytes of the pictures being loaded
    std::atomic<std::size_t> next{0}, first_failure{records.size()};
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    run_shares(std::min(threads, records.size()), [&](std::size_t) {
        for (std::size_t k = next++; k < records.size() && k < first_failure; k = next++) {
            const std::uint64_t bytes = std::uint64_t{records[k].width_px} * records[k].height_px * 4;
            {
                std::unique_lock lock(mutex);
                finished.wait(lock, [&] { return loading == 0 || loading + bytes <= loading_budget_bytes; });
                loading += bytes;
            }
            pictures[k] = load_sheet_artwork(layout, records[k]);
            if (!pictures[k]) {
                std::size_t earliest = first_failure;
                while (k < earliest && !first_failure.compare_exchange_weak(earliest, k)) {
                }
            }
            {
                std::lock_guard lock(mutex);
                loading -= bytes;
            }
            finished.notify_all();
        }
    });
    return pictures;
}

}  // namespace

double sheet_utilization(const GangSheetRequest& request) {
    double covered = 0.0;
    for (const auto& item : request.items) covered += item.width_mm * item.height_mm;
    return std::min(1.0, covered / (request.sheet_width_mm * request.sheet_height_mm));
}

Result<SheetResult> build_gang_sheet(artwork::ArtworkService& service, const GangSheetRequest& request) {
    if (request.items.empty())
        return fail(AppError::invalid_input("A gang sheet needs at least one placed item"));
    auto target_platen = check_gang_sheet_profile(service.db(), request, gang_sheet_min_side_mm);
    if (!target_platen) return fail(target_platen.error());

    // Each artwork is looked up, read, checked and decoded once, at its first item; its items
    // share it. The first failure in item order ends the call.
    std::vector<std::string> ids;
    {
        std::set<std::string_view> seen;
        for (const auto& item : request.items) {
            if (seen.insert(item.artwork_id).second) ids.push_back(item.artwork_id);
        }
    }
    // The canvas's pages come in while the pictures load.
    std::future<BlankSheetCanvas> blank;
    try {
        blank = std::async(std::launch::async, [&request] {
            return blank_sheet_canvas(request.sheet_width_mm, request.sheet_height_mm, request.dpi);
        });
    } catch (const std::system_error&) {
        // No thread to spare: the compositing makes its own.
    }
    std::vector<models::ArtworkRecord> records;
    std::optional<AppError> lookup_failure;  // of the artwork after the last record
    for (const auto& id : ids) {
        auto record = db::get_artwork_row(service.db(), id);
        if (!record) {
            lookup_failure = record.error();
            break;
        }
        records.push_back(std::move(*record));
    }
    auto pictures = load_pictures(service.layout(), records);
    for (auto& picture : pictures) {
        if (!picture) return fail(picture.error());
    }
    if (lookup_failure) return fail(*lookup_failure);

    std::vector<PlacedSheetItem> placed;
    placed.reserve(request.items.size());
    {
        std::map<std::string_view, std::shared_ptr<const image::RgbaRaster>> loaded;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            loaded[ids[k]] = std::make_shared<const image::RgbaRaster>(std::move(*pictures[k]));
        }
        pictures.clear();
        for (const auto& item : request.items) {
            placed.push_back(PlacedSheetItem{loaded.at(item.artwork_id), item.artwork_id, item.x_mm,
                                             item.y_mm, item.width_mm, item.height_mm, item.rotation_deg});
        }
    }  // from here the items hold the only references, so each picture goes after its last item

    auto canvas =
        composite_gang_sheet(std::move(placed), request.sheet_width_mm, request.sheet_height_mm, request.dpi,
                             0, sheet_resample_batch_bytes, blank.valid() ? blank.get() : BlankSheetCanvas{});
    if (!canvas) return fail(canvas.error());
    auto stored = [&]() -> Result<std::pair<models::ArtworkRecord, models::JobData>> {
        // A new artwork's thumbnail and preview are made from the canvas while its PNG is encoded;
        // the import takes them when it writes its files. Both are done with the canvas on return.
        // Their compression runs on one thread each, so the PNG's threads yield to them.
        artwork::CopiesAhead copies(*canvas, request.dpi);
        auto png = image::encode_sheet_png(*canvas, request.dpi, 0, image::sheet_png_strip_bytes,
                                           image::SheetPngThreads::Yielding);
        if (!png) return fail(png.error());
        // A new artwork is measured and scaled from the canvas rather than from its PNG decoded again.
        return create_dtf_film_job(service, request, std::move(*target_platen), *png, &*canvas,
                                   copies.handover());
    }();
    canvas = {};
    // The working buffers were made and let go on threads of their own, whose malloc arenas keep
    // freed memory for their next use; the next sheet may be hours away, so it goes back now.
    ::malloc_trim(0);
    if (!stored) return fail(stored.error());
    return SheetResult{std::move(stored->first), std::move(stored->second), sheet_utilization(request)};
}

}  // namespace quorvex::projects
