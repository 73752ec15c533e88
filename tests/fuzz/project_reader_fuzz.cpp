// libFuzzer target: the project document reader (the strict JSON parse, the schema gate and the
// typed read of every member) must refuse or accept any text without crashing, and a document it
// accepts must write and read back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "projects/project_file.h"

namespace {

quorvex::Result<quorvex::projects::QuorvexProject> read(std::string_view text) {
    auto document = quorvex::json::parse_node(text);
    if (!document) return quorvex::fail(quorvex::AppError::invalid_input(document.error()));
    if (auto gate = quorvex::projects::check_project_schema(document->root()); !gate)
        return quorvex::fail(gate.error());
    return quorvex::projects::project_from_document(*document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto project = read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!project) return 0;
    const auto again = read(quorvex::projects::write_project_json(*project));
    if (!again || !(*again == *project)) std::abort();
    return 0;
}
