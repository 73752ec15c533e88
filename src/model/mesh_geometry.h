#pragma once
// A model file's triangles for the 3D view: 36 bytes per triangle, corners 0, 1 and 2 each as
// x, y, z little-endian 32-bit floats in millimetres, in the loader's order, with no header and no
// normals. Built on the calling (worker) thread; nothing is shared.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "mesh/mesh.h"

namespace quorvex::model {

// The buffer of `triangles`, allocated once at its final size 36·n.
std::vector<std::uint8_t> mesh_geometry_buffer(std::span<const mesh::Triangle> triangles);

// Opens the model at `path` with the 3D tools' loader and returns its buffer; its refusals as
// they are.
Result<std::vector<std::uint8_t>> load_mesh_geometry_buffer(const std::string& path);

}  // namespace quorvex::model
