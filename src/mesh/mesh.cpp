#include "mesh/mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/huge_pages.h"

namespace quorvex::mesh {

std::string_view mesh_kind_phrase(MeshKind kind) {
    switch (kind) {
        case MeshKind::Stl:
            return "an STL";
        case MeshKind::Obj:
            return "an OBJ";
        case MeshKind::ThreeMf:
            return "a 3MF";
    }
    return "an STL";
}

std::int64_t corner_coordinate_key(float value) {
    const float scaled = value * 10000.0F;
    if (std::isnan(scaled)) return 0;
    if (std::fabs(scaled) < 8388608.0F) {
        // Below 2^23 a float may have a fraction; p - trunc(p) is exact, so this is roundf (half
        // away from zero) without the library call on the hot path.
        auto whole = static_cast<std::int32_t>(scaled);
        const float fraction = scaled - static_cast<float>(whole);
        if (fraction >= 0.5F) {
            ++whole;
        } else if (fraction <= -0.5F) {
            --whole;
        }
        return whole;
    }
    // From 2^23 up every float is whole already; only the 64-bit range is left to hold.
    if (scaled >= 9223372036854775808.0F) return std::numeric_limits<std::int64_t>::max();
    if (scaled < -9223372036854775808.0F) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(scaled);
}

CornerKey corner_key(const Vec3& corner) {
    return {corner_coordinate_key(corner.x), corner_coordinate_key(corner.y),
            corner_coordinate_key(corner.z)};
}

EdgeKey edge_key(const CornerKey& a, const CornerKey& b) {
    return b < a ? EdgeKey{b, a} : EdgeKey{a, b};
}

namespace {

// splitmix64's finaliser: every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

std::uint64_t hash_key(const CornerKey& k) {
    return mix(static_cast<std::uint64_t>(k.x) ^
               mix(static_cast<std::uint64_t>(k.y) ^ mix(static_cast<std::uint64_t>(k.z))));
}

// A power of two with room for `items` at a load of at most three quarters.
std::size_t table_size_for(std::size_t items) {
    return std::bit_ceil(std::max<std::size_t>(16, items + items / 3 + 1));
}

// Corners are compared bit for bit below: a Vec3 has no padding bytes to differ.
static_assert(sizeof(Vec3) == 3 * sizeof(float));

const Vec3& corner_at(std::span<const Triangle> triangles, std::size_t index) {
    return triangles[index / 3].vertices[index % 3];
}

}  // namespace

namespace {

// Lookups are made a block at a time: every slot of the block is asked for from memory first, so
// that the table's cache misses overlap instead of following one another (the tables are far
// larger than the caches, and a miss is most of a lookup's cost).
constexpr std::size_t block_triangles = 16;

// The corner table's pass: `first` as `first_corner_with_same_key` gives it and, when asked, per
// triangle the bits of its edges (bit e for corner e to corner e + 1) that run forward, from the
// smaller key to the larger or between equal keys.
void index_corners(std::span<const Triangle> triangles, std::vector<std::uint32_t>& first,
                   std::vector<std::uint8_t>* forward_edges) {
    const std::size_t corners = triangles.size() * 3;
    // Corner indices and the table's "empty" both fit 32 bits: 1,431,655,765 triangles would take
    // 64 GiB before this point, and the loaders refuse far fewer.
    reserve_with_huge_pages(first, corners);
    first.resize(corners);
    if (forward_edges) forward_edges->resize(triangles.size());
    // Open addressing, sized once for every corner being distinct. A slot holds the upper half of
    // the key's hash (to skip most key comparisons) and the first corner's index plus one (0:
    // empty); the key itself is recomputed from that corner when the halves agree.
    std::vector<std::uint64_t> table = vector_with_huge_pages<std::uint64_t>(table_size_for(corners), 0);
    const std::size_t mask = table.size() - 1;
    CornerKey keys[3 * block_triangles];
    std::uint64_t hashes[3 * block_triangles];
    for (std::size_t start = 0; start < triangles.size(); start += block_triangles) {
        const std::size_t count = std::min(block_triangles, triangles.size() - start);
        for (std::size_t k = 0; k < 3 * count; ++k) {
            keys[k] = corner_key(corner_at(triangles, 3 * start + k));
            hashes[k] = hash_key(keys[k]);
            __builtin_prefetch(&table[hashes[k] & mask]);
        }
        if (forward_edges) {
            for (std::size_t t = 0; t < count; ++t) {
                const CornerKey* k = keys + 3 * t;
                const unsigned bits =
                    (k[1] < k[0] ? 0U : 1U) | (k[2] < k[1] ? 0U : 2U) | (k[0] < k[2] ? 0U : 4U);
                (*forward_edges)[start + t] = static_cast<std::uint8_t>(bits);
            }
        }
        for (std::size_t k = 0; k < 3 * count; ++k) {
            const std::size_t i = 3 * start + k;
            const std::uint64_t tag = hashes[k] & 0xFFFFFFFF00000000ULL;
            for (std::size_t slot = hashes[k] & mask;; slot = (slot + 1) & mask) {
                const std::uint64_t entry = table[slot];
                if (entry == 0) {
                    table[slot] = tag | (i + 1);
                    first[i] = static_cast<std::uint32_t>(i);
                    break;
                }
                if ((entry & 0xFFFFFFFF00000000ULL) == tag) {
                    const std::size_t other = (entry & 0xFFFFFFFFULL) - 1;
                    // Corners of one point are nearly always bit-identical: their keys are then
                    // equal without being worked out again. Bits, not values, are compared: -0 and
                    // 0, or two NaNs, only agree through their keys.
                    const Vec3& mine = corner_at(triangles, i);
                    const Vec3& theirs = corner_at(triangles, other);
                    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                    if (std::memcmp(&mine, &theirs, sizeof(Vec3)) == 0 || corner_key(theirs) == keys[k]) {
                        first[i] = static_cast<std::uint32_t>(other);
                        break;
                    }
                }
            }
        }
    }
}

// Each edge's uses, bucketed by their low end (`bucket_end[low]` is where the bucket of `low` ends,
// the next one's start): a use is its high end shifted left once, with the low bit set when it
// runs backward. Hands each edge's forward and backward counts to `count`, bucket by bucket, and
// stops when it answers false.
template <typename Count>
bool each_edge(std::span<const std::uint32_t> bucket_end, std::span<std::uint64_t> uses_of, Count&& count) {
    for (std::size_t low = 0, begin = 0; low + 1 < bucket_end.size(); begin = bucket_end[low], ++low) {
        const std::size_t end = bucket_end[low];
        if (end - begin > 1)
            std::sort(uses_of.begin() + static_cast<std::ptrdiff_t>(begin),
                      uses_of.begin() + static_cast<std::ptrdiff_t>(end));
        for (std::size_t i = begin; i < end;) {
            std::size_t j = i;
            std::uint64_t forward = 0, backward = 0;
            while (j < end && uses_of[j] >> 1 == uses_of[i] >> 1) ++((uses_of[j++] & 1) ? backward : forward);
            if (!count(forward, backward)) return false;
            i = j;
        }
    }
    return true;
}

}  // namespace

std::vector<std::uint32_t> first_corner_with_same_key(std::span<const Triangle> triangles) {
    std::vector<std::uint32_t> first;
    index_corners(triangles, first, nullptr);
    return first;
}

bool corner_table_closes(std::span<const std::uint32_t> first) {
    // The edges of `measure_mesh`, each the pair of its ends' first corners, the smaller first;
    // here an edge runs forward when it goes from the smaller first corner to the larger. Every
    // use of one edge is named the other way round from how key order names it, or every use the
    // same way, so the counts of two-use edges running one way are the same.
    const std::size_t corners = first.size() - first.size() % 3;
    std::vector<std::uint32_t> bucket_end = vector_with_huge_pages<std::uint32_t>(corners + 1, 0);
    const auto next = [](std::size_t i) { return i % 3 == 2 ? i - 2 : i + 1; };
    for (std::size_t i = 0; i < corners; ++i)
        ++bucket_end[std::size_t{std::min(first[i], first[next(i)])} + 1];
    for (std::size_t i = 1; i <= corners; ++i) bucket_end[i] += bucket_end[i - 1];
    std::vector<std::uint64_t> uses_of = vector_with_huge_pages<std::uint64_t>(corners);
    for (std::size_t i = 0; i < corners; ++i) {
        const std::uint64_t a = first[i], b = first[next(i)];
        const bool forward = a <= b;
        uses_of[bucket_end[forward ? a : b]++] = (forward ? b : a) << 1 | (forward ? 0U : 1U);
    }
    return each_edge(bucket_end, uses_of, [](std::uint64_t forward, std::uint64_t backward) {
        return forward == 1 && backward == 1;
    });
}

bool corner_keys_stay_apart(std::span<const Triangle> moved, std::span<const std::uint32_t> first,
                            bool swapped) {
    // Corners of one original key were bit-identical, so they moved to one place: only the first
    // corner of each key is looked at, and two of them sharing a key is the one way to fail.
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < first.size(); ++i) distinct += first[i] == i;
    std::vector<std::uint64_t> table = vector_with_huge_pages<std::uint64_t>(table_size_for(distinct), 0);
    const std::size_t mask = table.size() - 1;
    auto corner = [&](std::size_t i) -> const Vec3& {
        const std::size_t c = i % 3;
        return moved[i / 3].vertices[swapped && c != 0 ? 3 - c : c];
    };
    // A block at a time, as in `index_corners`: the table's misses overlap.
    constexpr std::size_t block = 3 * block_triangles;
    std::uint32_t indices[block];
    CornerKey keys[block];
    std::uint64_t hashes[block];
    for (std::size_t i = 0; i < first.size();) {
        std::size_t count = 0;
        for (; i < first.size() && count < block; ++i) {
            if (first[i] != i) continue;
            indices[count] = static_cast<std::uint32_t>(i);
            keys[count] = corner_key(corner(i));
            hashes[count] = hash_key(keys[count]);
            __builtin_prefetch(&table[hashes[count] & mask]);
            ++count;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t tag = hashes[k] & 0xFFFFFFFF00000000ULL;
            for (std::size_t slot = hashes[k] & mask;; slot = (slot + 1) & mask) {
                const std::uint64_t entry = table[slot];
                if (entry == 0) {
                    table[slot] = tag | (std::uint64_t{indices[k]} + 1);
                    break;
                }
                if ((entry & 0xFFFFFFFF00000000ULL) == tag &&
                    corner_key(corner((entry & 0xFFFFFFFFULL) - 1)) == keys[k])
                    return false;
            }
        }
    }
    return true;
}

void widen_bounds(std::span<const Triangle> triangles, Vec3& low, Vec3& high) {
    // The comparisons of `measure_mesh`, in its order: of equal values (0 and -0) the first stays.
    for (const Triangle& t : triangles) {
        for (const Vec3& v : t.vertices) {
            if (v.x < low.x) low.x = v.x;
            if (v.y < low.y) low.y = v.y;
            if (v.z < low.z) low.z = v.z;
            if (v.x > high.x) high.x = v.x;
            if (v.y > high.y) high.y = v.y;
            if (v.z > high.z) high.z = v.z;
        }
    }
}

void snap_corners(std::span<Triangle> triangles, std::span<const std::uint32_t> first) {
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] == i) continue;
        triangles[i / 3].vertices[i % 3] = triangles[first[i] / 3].vertices[first[i] % 3];
    }
}

std::optional<MeshStats> measure_mesh(std::span<const Triangle> triangles) {
    std::vector<std::uint32_t> first_corners;
    return measure_mesh(triangles, first_corners);
}

std::optional<MeshStats> measure_mesh(std::span<const Triangle> triangles,
                                      std::vector<std::uint32_t>& first_corners) {
    if (triangles.empty()) return std::nullopt;
    MeshStats stats;
    stats.triangle_count = triangles.size();
    constexpr float inf = std::numeric_limits<float>::infinity();
    stats.bbox_min = {inf, inf, inf};
    stats.bbox_max = {-inf, -inf, -inf};
    std::uint64_t degenerate = 0;
    double signed_volume = 0;
    for (const Triangle& t : triangles) {
        for (const Vec3& v : t.vertices) {
            if (v.x < stats.bbox_min.x) stats.bbox_min.x = v.x;
            if (v.y < stats.bbox_min.y) stats.bbox_min.y = v.y;
            if (v.z < stats.bbox_min.z) stats.bbox_min.z = v.z;
            if (v.x > stats.bbox_max.x) stats.bbox_max.x = v.x;
            if (v.y > stats.bbox_max.y) stats.bbox_max.y = v.y;
            if (v.z > stats.bbox_max.z) stats.bbox_max.z = v.z;
        }
        const double ax = t.vertices[0].x, ay = t.vertices[0].y, az = t.vertices[0].z;
        const double bx = t.vertices[1].x, by = t.vertices[1].y, bz = t.vertices[1].z;
        const double cx = t.vertices[2].x, cy = t.vertices[2].y, cz = t.vertices[2].z;
        const double ux = bx - ax, uy = by - ay, uz = bz - az;
        const double vx = cx - ax, vy = cy - ay, vz = cz - az;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        stats.surface_area += length / 2;
        if (length <= degenerate_cross_length) ++degenerate;
        // a · (b × c), six times the signed tetrahedron from the origin. Divided by 6 once, at the
        // end: dividing every term rounds each of them, and a 20 mm cube would come to
        // 7999.999999999999 mm³.
        signed_volume += ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
    }
    stats.volume = std::fabs(signed_volume) / 6;

    std::vector<std::uint8_t> forward_edges;
    index_corners(triangles, first_corners, &forward_edges);
    const std::vector<std::uint32_t>& first = first_corners;
    // Each edge is the pair of the first corners of its two keys, the smaller key's first: two
    // corners share a first corner exactly when their keys are equal, so these pairs are the
    // `EdgeKey`s. The uses are bucketed by their low end's first corner, which lies near the
    // triangle in the list on any mesh written in a sensible order, so both passes walk memory
    // mostly in order; a use is its high end's first corner with a low bit set when it runs
    // backward, and each bucket is counted on its own.
    const std::size_t corners = first.size();
    std::vector<std::uint32_t> bucket_end = vector_with_huge_pages<std::uint32_t>(corners + 1, 0);
    auto low_end = [&](std::size_t t, std::size_t e) {
        const bool forward = forward_edges[t] >> e & 1;
        return forward ? first[3 * t + e] : first[3 * t + (e + 1) % 3];
    };
    for (std::size_t t = 0; t < triangles.size(); ++t)
        for (std::size_t e = 0; e < 3; ++e) ++bucket_end[std::size_t{low_end(t, e)} + 1];
    for (std::size_t i = 1; i <= corners; ++i) bucket_end[i] += bucket_end[i - 1];
    std::vector<std::uint64_t> uses_of = vector_with_huge_pages<std::uint64_t>(corners);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (std::size_t e = 0; e < 3; ++e) {
            const bool forward = forward_edges[t] >> e & 1;
            const std::uint64_t a = first[3 * t + e], b = first[3 * t + (e + 1) % 3];
            const std::uint64_t low = forward ? a : b, high = forward ? b : a;
            uses_of[bucket_end[low]++] = high << 1 | (forward ? 0U : 1U);
        }
    }
    // Each bucket now ends where the next began.
    std::uint64_t boundary = 0, non_manifold = 0, inconsistent = 0;
    each_edge(bucket_end, uses_of, [&](std::uint64_t forward, std::uint64_t backward) {
        const std::uint64_t uses = forward + backward;
        if (uses == 1) {
            ++boundary;
        } else if (uses >= 3) {
            ++non_manifold;
        } else if (forward == 2 || backward == 2) {
            ++inconsistent;
        }
        return true;
    });
    const std::pair<MeshDefectKind, std::uint64_t> counts[] = {
        {MeshDefectKind::BoundaryEdges, boundary},
        {MeshDefectKind::NonManifoldEdges, non_manifold},
        {MeshDefectKind::InconsistentWinding, inconsistent},
        {MeshDefectKind::DegenerateTriangles, degenerate},
    };
    for (const auto& [kind, count] : counts) {
        if (count > 0) stats.defects.push_back({kind, count});
    }
    stats.closed = boundary == 0 && non_manifold == 0 && inconsistent == 0;
    return stats;
}

MeshReadError MeshReadError::at_line(std::uint64_t line, std::string message) {
    MeshReadError e;
    e.kind = Kind::AtLine;
    e.line = line;
    e.message = std::move(message);
    return e;
}

MeshReadError MeshReadError::non_finite(std::uint64_t triangle) {
    MeshReadError e;
    e.kind = Kind::NonFinite;
    e.triangle = triangle;
    return e;
}

MeshReadError MeshReadError::no_triangles() {
    MeshReadError e;
    e.kind = Kind::NoTriangles;
    return e;
}

MeshReadError MeshReadError::other(std::string message) {
    MeshReadError e;
    e.kind = Kind::Other;
    e.message = std::move(message);
    return e;
}

std::string MeshReadError::text() const {
    switch (kind) {
        case Kind::TooShort:
            return fmt::format("an STL is at least 84 bytes; this file is {}. It is truncated or not an STL.",
                               length);
        case Kind::HeaderMismatch:
            return fmt::format(
                "the header declares {} triangles, which needs {} bytes, but the file is {}. It is truncated "
                "or not a binary STL.",
                declared, needed, length);
        case Kind::AtLine:
            return fmt::format("line {}: {}", line, message);
        case Kind::NonFinite:
            return fmt::format(
                "triangle {} has a coordinate that is not a finite number, so no position, size or volume "
                "can be derived from this mesh.",
                triangle);
        case Kind::NoTriangles:
            return "this STL contains no triangles.";
        case Kind::Other:
            return message;
    }
    return message;
}

std::optional<std::size_t> first_non_finite_triangle(std::span<const Triangle> triangles) {
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (const Vec3& v : triangles[i].vertices) {
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return i;
        }
    }
    return std::nullopt;
}

}  // namespace quorvex::mesh
