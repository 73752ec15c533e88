/*
 * Turns an STL file into a PNG on disk and a reply describing how it was drawn. Control runs
 * straight through one function: bounded read, parse, clamping of the asked size, drawing,
 * encoding, atomic replacement, and only then the reply's remaining fields. A step that fails
 * returns its error at once, so a caller holding a reply knows the PNG was written. File bytes and
 * mesh are each released as soon as the next stage no longer needs them. Calls share no variables,
 * only the files in the previews folder.
 */
#include "model/stl_preview.h"

#include <system_error>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "base/utf8.h"
#include "image/composite.h"
#include "mesh/load.h"
#include "mesh/preview.h"
#include "mesh/stl.h"

namespace quorvex::model {
namespace {

// Goes unchanged into `note` of every successful reply; remarks that depend on the file or the
// asked size go into `notes`.
constexpr std::string_view caption =
    "THIS IS A PICTURE OF THE MESH, NOT A RENDER OF A PRINT. It is the file's triangles projected "
    "orthographically and flat-shaded \u2014 nothing here has been sliced. This app has no slicer and is not "
    "getting one, so the image says nothing about layers, supports, overhangs, material, bed adhesion, "
    "colour, or whether the object can be printed at all. A shaded picture invites you to believe more than "
    "a list of triangles can support; believe the mesh report instead.";

// Only the scale varies: 2.5 is printed as "2.500 px per mm". The two camera angles are literals
// here, not values carried by the drawn picture, so a change of camera has to be made in this text
// too.
std::string projection_text(double scale) {
    return fmt::format(
        "Orthographic \u2014 no perspective, so parallel edges stay parallel and lengths on any one plane "
        "stay comparable. Camera at azimuth {}\u00b0 / elevation {}\u00b0 with +Z up, at {:.3f} px per mm. "
        "Facets are flat-shaded from the normal implied by their VERTEX ORDER, never from the normal stored "
        "in the file, because exporters routinely store zeros or a normal that disagrees with the winding. "
        "Facets are painted back to front by centroid depth, so two facets that interpenetrate can be "
        "ordered wrongly against each other \u2014 visible as a seam, never as a wrong measurement. Facets "
        "whose winding faces away from the camera are drawn in a contrasting tone: on a correctly wound "
        "closed mesh they are hidden, so visible patches of it are the inconsistent winding the mesh report "
        "counts.",
        35, 25, scale);
}

}  // namespace

// The file's contents play no part in the name, so an STL edited in place gets its old picture
// replaced, while two spellings of one path get two pictures.
std::filesystem::path stl_preview_png_path(const platform::DataLayout& layout, std::string_view file_path,
                                           std::uint32_t size) {
    return layout.stl_previews() / fmt::format("{}-{}.png", sha256_hex(file_path).substr(0, 16), size);
}

Result<StlPreview> render_stl_preview_file(const platform::DataLayout& layout, const std::string& file_path,
                                           std::uint32_t size_px) {
    // Declared outside the block so that the mesh outlives the file bytes, which are freed at the
    // closing brace before drawing starts.
    mesh::Mesh triangles;
    {
        auto bytes = read_file_bounded(file_path, mesh::max_mesh_file_bytes, "mesh");
        if (!bytes) return tl::unexpected(std::move(bytes.error()));
        auto read = mesh::read_stl(*bytes);
        if (!read) {
            // A parse failure becomes invalid input naming the file, whereas a read error is
            // passed on as it came.
            return tl::unexpected(AppError::invalid_input(fmt::format(
                "{} does not read as an STL: {}", display_file_name(file_path), read.error().text())));
        }
        triangles = std::move(*read);
    }
    StlPreview reply;
    // `size` is what gets drawn and `size_px` stays as asked for the reply. Asking for 2000 draws
    // 1024 with a note and reports 2000 as requested; 64 and 1024 themselves pass without a note.
    std::uint32_t size = size_px;
    if (size_px < min_preview_px) {
        size = min_preview_px;
        reply.notes.push_back(
            fmt::format("A {} px preview was asked for; {} px is the smallest this renderer draws, so that "
                        "is what was drawn.",
                        size_px, min_preview_px));
    } else if (size_px > max_preview_px) {
        size = max_preview_px;
        reply.notes.push_back(
            fmt::format("A {} px preview was asked for; {} px is the largest this renderer draws (it works "
                        "in a {}x supersampled buffer), so that is what was drawn.",
                        size_px, max_preview_px, 2));
    }
    auto picture = mesh::render_mesh_preview(triangles, size);
    if (!picture) return tl::unexpected(std::move(picture.error()));
    // Swapping with a temporary hands it the triangles and destroys them at the end of the
    // statement, so they do not sit in memory during encoding.
    mesh::Mesh().swap(triangles);

    // Named by the clamped size: requests for 10 px and 64 px of one path share the same
    // "-64.png".
    const std::filesystem::path png = stl_preview_png_path(layout, file_path, size);
    std::error_code ec;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(png.parent_path(), ec);
    if (ec) return tl::unexpected(AppError::io(ec));
    // Three bytes a pixel, so 64 × 64 needs 12288. The first factor is widened so that the product
    // is not computed in 32 bits. Checked before the encoder is given the dimensions and the
    // buffer as separate arguments.
    if (picture->pixels.size() != std::size_t{picture->width_px} * picture->height_px * 3) {
        return tl::unexpected(AppError::message("preview buffer size mismatch"));
    }
    auto encoded = image::encode_rgb_png(picture->width_px, picture->height_px, picture->pixels);
    if (!encoded) return tl::unexpected(std::move(encoded.error()));
    // Replaced whole: a reader of the earlier picture never sees a half-written one, and a failed
    // write leaves it as it was.
    if (const WriteOutcome written = write_file_atomic(png, *encoded, OnExisting::Replace); !written) {
        return tl::unexpected(
            AppError::image(fmt::format("{}: {}", lossy_utf8(png.native()), written.error().text())));
    }

    // Comes after any size note; the count itself is in the reply even when it is 0.
    if (picture->degenerate_skipped > 0) {
        reply.notes.push_back(
            fmt::format("{} zero-area triangle(s) were not drawn. They cover no pixels; the count is here so "
                        "it agrees with the mesh report rather than vanishing.",
                        picture->degenerate_skipped));
    }
    reply.file_path = file_path;
    reply.png_path = lossy_utf8(png.native());
    reply.width_px = picture->width_px;
    reply.height_px = picture->height_px;
    reply.requested_size_px = size_px;
    reply.triangles_drawn = picture->triangles_drawn;
    reply.degenerate_skipped = picture->degenerate_skipped;
    reply.scale_px_per_mm = picture->scale_px_per_mm;
    reply.bounds_mm = mesh::MeshBounds{picture->min_mm, picture->max_mm, picture->size_mm};
    reply.projection = projection_text(picture->scale_px_per_mm);
    reply.note = std::string(caption);
    return reply;
}

}  // namespace quorvex::model
