// The 3MF reader from any bytes (seeded with small packages from tests/fuzz/seeds/three_mf_fuzz):
// never a crash, and whatever loads is a non-empty list of at most 5,000,000 triangles with
// finite corners and zero normals.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mesh/three_mf.h"

using namespace quorvex::mesh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto mesh = read_3mf(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!mesh) return 0;
    if (mesh->empty() || mesh->size() > max_3mf_triangles || first_non_finite_triangle(*mesh)) std::abort();
    for (const Triangle& t : *mesh) {
        if (!(t.normal == Vec3{})) std::abort();
    }
    return 0;
}
