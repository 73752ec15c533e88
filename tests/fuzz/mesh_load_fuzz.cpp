// The STL and OBJ readers from any bytes, through the loader the 3D commands share: never a
// crash, and whatever loads has finite corners, measures, encodes and reads back the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mesh/load.h"
#include "mesh/stl.h"

using namespace quorvex;
using namespace quorvex::mesh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the name, and so the reader.
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto mesh = load_mesh_file(data[0] & 1 ? "model.obj" : "model.stl", bytes);
    if (!mesh) return 0;
    if (mesh->empty() || first_non_finite_triangle(*mesh)) std::abort();
    const auto stats = measure_mesh(*mesh);
    if (!stats || stats->triangle_count != mesh->size()) std::abort();
    if (stats->closed && !std::isfinite(stats->volume)) std::abort();
    const auto encoded = encode_binary_stl(*mesh);
    const auto back =
        read_stl(std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
    if (!back || back->size() != mesh->size()) std::abort();
    for (std::size_t i = 0; i < mesh->size(); ++i) {
        if (std::memcmp(&(*back)[i].vertices, &(*mesh)[i].vertices, sizeof(Triangle::vertices)) != 0)
            std::abort();
    }
    return 0;
}
