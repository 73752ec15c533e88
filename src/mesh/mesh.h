#pragma once
// The `mesh` module, file by file (its tier and uses are in src/README.md): the one in-memory triangle mesh
// of the 3D tools (`mesh`: `Vec3`, `Triangle`, `Mesh`, the 0.0001 mm `CornerKey` and `EdgeKey`,
// `measure_mesh` with its flat corner and edge tables, corner snapping), the STL reader and the one binary
// STL writer (`stl`: `read_stl`, `encode_binary_stl`, `write_stl_file` through the atomic writer, refusing a
// taken name), the OBJ reader (`obj`), the 3MF reader with its own ZIP container and XML tag reading,
// inflation only through zlib, within fixed limits of unpacked bytes, placements and triangles (`three_mf`:
// `read_3mf`, `next_xml_tag`), the loader of the 3D commands with its caps (`load`: `mesh_kind_from_name`,
// `load_mesh_file`, `open_mesh`), the `MeshBounds` of the 3D replies with its writer (`bounds`), the contact
// tests of two triangles (`geometry`: `triangle_height`, `triangles_clash`), the uniform grid of triangle
// indices the clash tests are fed from (`grid`: `TriangleGrid`, `grid_query`), the division of a mesh into
// its physical parts (`split`: `edge_connected_pieces`, `split_mesh_into_parts`, answering its piece-box
// questions from a box tree, never from lists of all pairs), the plate placement of a model (`placement`:
// `PlacementMatrix`, `place_mesh`), the polygon filler of cut faces and holes (`fill`:
// `triangulate_polygon_with_holes`, `point_in_ring`, `mesh_edge_veto`), the plane cut with filled caps
// (`cut`: `cut_mesh_by_plane`, `cut_placed_mesh`), the flat-shaded preview picture from one fixed camera
// (`preview`: `render_mesh_preview`, `MeshPreview`), and the repair of a triangle soup into a closed, outward
// solid or the one sentence why not (`repair`: `repair_mesh` with its twelve stages, `RepairTriangle`, the
// rim covering `cover_rim_group`, `dissolve_slivers`, the facing-patches test through the triangle grid);
// sees only `base`.
//
// The one in-memory triangle mesh every 3D tool starts from, the key by which corners are
// compared, and its measurement. Lengths are millimetres; corners are 32-bit floats, and
// measurements compute in 64-bit floats. Nothing here keeps state between calls: each call builds
// its own tables, so calls on different threads share nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace quorvex::mesh {

// A point or a direction, in millimetres.
struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// One facet: corners in winding order (the right-hand rule gives the outward side) and the normal
// a file stored, unchecked ((0, 0, 0) from OBJ and 3MF). Tools take orientation from the winding.
struct Triangle {
    std::array<Vec3, 3> vertices{};
    Vec3 normal{};
};

// The triangles in the order their reader produced them; later stages break ties by that order.
using Mesh = std::vector<Triangle>;

enum class MeshKind : std::uint8_t { Stl, Obj, ThreeMf };

// "an STL", "an OBJ", "a 3MF": the kind as messages name it.
std::string_view mesh_kind_phrase(MeshKind kind);

// A corner on the 0.0001 mm grid: corners with equal keys are one point. Ordered by x, y, z.
struct CornerKey {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;
    friend bool operator==(const CornerKey&, const CornerKey&) = default;
    friend auto operator<=>(const CornerKey&, const CornerKey&) = default;
};

// One coordinate's key: times 10000 as a 32-bit product, rounded half away from zero in 32 bits,
// then converted saturating at the 64-bit range; NaN gives 0.
std::int64_t corner_coordinate_key(float value);
CornerKey corner_key(const Vec3& corner);

// An edge by its two corner keys, the smaller first.
struct EdgeKey {
    CornerKey low;
    CornerKey high;
    friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};
EdgeKey edge_key(const CornerKey& a, const CornerKey& b);

// The defect kinds, in the order reports list them.
enum class MeshDefectKind : std::uint8_t {
    BoundaryEdges,        // edges used by one triangle
    NonManifoldEdges,     // edges used by three or more
    InconsistentWinding,  // edges used twice in the same direction
    DegenerateTriangles,  // triangles whose cross product is no longer than 2^-52
};

struct MeshDefect {
    MeshDefectKind kind = MeshDefectKind::BoundaryEdges;
    std::uint64_t count = 0;
};

// What `measure_mesh` finds. `volume` means something only when `closed`.
struct MeshStats {
    bool closed = false;
    double volume = 0;
    std::vector<MeshDefect> defects;  // only kinds with a non-zero count, in kind order
    std::uint64_t triangle_count = 0;
    Vec3 bbox_min{};
    Vec3 bbox_max{};
    double surface_area = 0;  // square millimetres
};

// Triangles with a cross product at most this long count as degenerate.
inline constexpr double degenerate_cross_length = 2.220446049250313e-16;

// One pass over the triangles: bounds, area, signed volume, degenerate triangles, and every edge
// matched up by its corner keys. Nothing for an empty list. No result depends on table order.
std::optional<MeshStats> measure_mesh(std::span<const Triangle> triangles);
// The same, also handing out the corner table it matched the edges with
// (`first_corner_with_same_key`), for a caller that snaps the corners next.
std::optional<MeshStats> measure_mesh(std::span<const Triangle> triangles,
                                      std::vector<std::uint32_t>& first_corners);

// For each corner (triangle t, corner c at 3t + c), the index of the first corner in triangle and
// corner order with the same `CornerKey`. The one corner table that measuring and snapping share.
std::vector<std::uint32_t> first_corner_with_same_key(std::span<const Triangle> triangles);

// Whether the triangles close (`MeshStats::closed`: every edge used by exactly two triangles,
// running it opposite ways), from their corner table `first` (`first_corner_with_same_key`, or any
// table equal to it) alone, for a caller that has the table without the keys.
bool corner_table_closes(std::span<const std::uint32_t> first);

// Whether moving a mesh kept its keys apart. `first` is the corner table of a mesh whose corners of
// one key are bit-identical (`open_mesh` leaves a closed mesh so); `moved` holds its triangles in
// the same order, each corner moved by one function of its position, with corners 1 and 2 of
// every triangle swapped when `swapped`. When no two corners of different keys came to share one,
// the moved corners share keys exactly as the originals did: the moved mesh is closed exactly when
// the original is, and need not be measured again.
bool corner_keys_stay_apart(std::span<const Triangle> moved, std::span<const std::uint32_t> first,
                            bool swapped);

// The lowest and highest coordinate per axis of the triangles' corners, widening `low` and `high`
// (start them at +inf and -inf): the bounds `measure_mesh` gives, down to the sign of a zero.
void widen_bounds(std::span<const Triangle> triangles, Vec3& low, Vec3& high);

// Overwrites every corner with the first corner of the same key (`first` from
// `first_corner_with_same_key`), so that corners that were taken for one point become bit-identical.
void snap_corners(std::span<Triangle> triangles, std::span<const std::uint32_t> first);

// Why a reader refused a file's bytes. Its `text()` is the detail of the load message.
struct MeshReadError {
    enum class Kind : std::uint8_t { TooShort, HeaderMismatch, AtLine, NonFinite, NoTriangles, Other };
    Kind kind = Kind::Other;
    std::uint64_t length = 0;    // TooShort, HeaderMismatch: the file's length
    std::uint64_t declared = 0;  // HeaderMismatch: the declared triangle count
    std::uint64_t needed = 0;    // HeaderMismatch: the bytes that count needs
    std::uint64_t line = 0;      // AtLine: 1-based (0: the file as a whole)
    std::uint64_t triangle = 0;  // NonFinite: 0-based triangle index
    std::string message;         // AtLine, Other

    static MeshReadError at_line(std::uint64_t line, std::string message);
    static MeshReadError non_finite(std::uint64_t triangle);
    static MeshReadError no_triangles();
    static MeshReadError other(std::string message);
    std::string text() const;
};

template <typename T>
using MeshRead = tl::expected<T, MeshReadError>;

// The index of the first triangle with a coordinate that is not finite, if any.
std::optional<std::size_t> first_non_finite_triangle(std::span<const Triangle> triangles);

}  // namespace quorvex::mesh

template <>
struct quorvex::json::EnumTraits<quorvex::mesh::MeshDefectKind> {
    static constexpr std::array<std::string_view, 4> names{"BOUNDARY_EDGES", "NON_MANIFOLD_EDGES",
                                                           "INCONSISTENT_WINDING", "DEGENERATE_TRIANGLES"};
};
