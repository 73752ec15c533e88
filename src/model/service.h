#pragma once
// The 3D model commands' service: what they share of the program, the transport log and the
// adapters (for its entries' printer state). The reports on files leave their entries here.
#include <optional>
#include <string>

#include "base/app_error.h"
#include "model/gcode_inspect.h"
#include "model/stl_inspect.h"

namespace quorvex::printer {
class TransportLog;
class AdapterManager;
}  // namespace quorvex::printer

namespace quorvex::model {

class ModelService {
public:
    ModelService(printer::TransportLog& transport_log, const printer::AdapterManager& printers)
        : transport_log_(transport_log), printers_(printers) {}

    // The report, with the transport entry "OK: {n} disagreement(s), fit={verdict}, coverage
    // complete={bool}"; a refused file writes none.
    Result<protocol::GcodeInspectionReport> inspect_sliced_gcode(const std::string& path,
                                                                 const std::optional<protocol::BuildVolumeMm>& volume);

    // The report on the mesh file at `path` (at most 128 MiB). Once the file has been read, the
    // outcome leaves the "stl_inspect" entry: "OK: …" or "REFUSED: " and the refusal's text; a
    // file that could not be read leaves none.
    Result<StlInspection> inspect_stl(const std::string& path);

private:
    printer::TransportLog& transport_log_;
    const printer::AdapterManager& printers_;
};

}  // namespace quorvex::model
