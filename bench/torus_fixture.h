#pragma once
// The 3D benchmarks' model: a closed torus of 2,000,000 triangles on a 1000 × 1000 grid, 104 mm
// across and 24 mm tall, its middle at z = 0.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

#include "mesh/mesh.h"
#include "mesh/stl.h"

namespace quorvex::bench {

inline constexpr int grid = 1000;  // 2 × grid × grid triangles

// Corner (i, j) of a torus on an `around` × `across` grid, indices wrapped so the seams meet
// bit for bit.
inline quorvex::mesh::Vec3 torus_corner(int i, int j, int around = grid, int across = grid) {
    const double u = 2 * std::numbers::pi * (i % around) / around,
                 v = 2 * std::numbers::pi * (j % across) / across;
    const double r = 40 + 12 * std::cos(v);
    return quorvex::mesh::Vec3{static_cast<float>(r * std::cos(u)), static_cast<float>(r * std::sin(u)),
                               static_cast<float>(12 * std::sin(v))};
}

// A closed torus of 2 × around × across triangles, wound outward.
inline quorvex::mesh::Mesh torus(int around = grid, int across = grid) {
    quorvex::mesh::Mesh out;
    out.reserve(2 * static_cast<std::size_t>(around) * across);
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            const auto a = torus_corner(i, j, around, across), b = torus_corner(i + 1, j, around, across),
                       c = torus_corner(i + 1, j + 1, around, across),
                       d = torus_corner(i, j + 1, around, across);
            out.push_back({{a, b, c}, {}});
            out.push_back({{a, c, d}, {}});
        }
    }
    return out;
}

// The torus as a binary STL in a temporary folder of this process, removed again at the end.
struct TorusFile {
    std::filesystem::path dir;
    std::filesystem::path stl;
    std::size_t bytes = 0;
    explicit TorusFile(const std::string& prefix)
        : dir(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()))),
          stl(dir / "torus.stl") {
        std::filesystem::create_directories(dir);
        if (!quorvex::mesh::write_stl_file(stl.string(), torus())) std::abort();
        bytes = std::filesystem::file_size(stl);
    }
    ~TorusFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace quorvex::bench
