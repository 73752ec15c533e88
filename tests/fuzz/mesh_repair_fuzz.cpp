// The repair on small triangle soups: a result is always closed and outward, and a refusal is
// always one of the repair's own sentences. A broken invariant escapes as an exception and ends
// the run, so it is found too.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/repair.h"

using namespace quorvex::mesh;

namespace {

bool known_refusal(const std::string& m) {
    static const std::vector<std::string_view> whole = {
        "Every face of this model was a collapsed or doubled face, so nothing is left to repair.",
        "Part of the surface cannot be wound one consistent way (it twists like a Möbius strip), so it is "
        "not a solid. Nothing was written.",
        "The rim of a hole does not close, so it could not be covered. Nothing was written.",
        "A hole's rim folds over itself, so no patch can cover it. Nothing was written.",
        "Covering a hole would cut through another part of the model (an open surface with no thickness, or "
        "a hole whose rim is far from flat). Nothing was written.",
        "The model did not come out watertight after repair, so nothing was written.",
        "Two openings face each other with nothing of the model between them (a missing hole wall or band), "
        "so covering each one would be a guess. Nothing was written.",
        "Once covered, the model encloses no volume: it is an open sheet with no thickness. Nothing was "
        "written.",
    };
    for (const auto w : whole)
        if (m == w) return true;
    const std::string_view edges =
        " shared by three or more faces (parts fused into each other, or internal walls), which this repair "
        "does not untangle. Nothing was written.";
    if (m.size() > edges.size() && m.ends_with(edges)) return true;
    return m.starts_with("A hole has ") &&
           m.ends_with(" edges, more than the 20000 this repair fills. Nothing was written.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Nine bytes a triangle, one per coordinate, on a 1 mm grid of 16 steps so that corners repeat;
    // a byte's high bits nudge it by a few hundred-thousandths, inside or across a key's cell.
    std::vector<Triangle> soup;
    for (std::size_t at = 0; at + 9 <= size && soup.size() < 64; at += 9) {
        Triangle t;
        float c[9];
        for (int k = 0; k < 9; ++k)
            c[k] = static_cast<float>(data[at + k] & 15) + static_cast<float>(data[at + k] >> 4) * 0.00003F;
        t.vertices = {Vec3{c[0], c[1], c[2]}, Vec3{c[3], c[4], c[5]}, Vec3{c[6], c[7], c[8]}};
        soup.push_back(t);
    }
    if (soup.empty()) return 0;
    const auto repaired = repair_mesh(soup, size);
    if (!repaired) {
        if (!known_refusal(repaired.error())) std::abort();
        return 0;
    }
    // A repaired soup measures closed, with a volume.
    const auto measured = measure_mesh(repaired->triangles);
    if (!measured || !measured->closed || !(std::abs(measured->volume) > 0)) std::abort();
    return 0;
}
