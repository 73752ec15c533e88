// The craft workspace's commands: the shelf of craft materials, the cutting machines the shop
// owns, the projects with their saved versions, the inspection of an embroidery file, the cut
// files for the cutting machine's software and the SVG drawings brought onto the canvas. The
// checks and rules live in the craft module, the SQL in db/craft_repo.
#include "commands/craft.gen.h"
#include "craft/cut_export.h"
#include "craft/embroidery.h"
#include "craft/svg_import.h"

namespace quorvex::commands {

// The shelf, machine and project commands go through the service; the file commands at the end
// take no service and call free functions.
Result<std::vector<models::CraftMaterial>> list_craft_materials(craft::CraftService& service,
                                                                ListCraftMaterialsArgs) {
    return service.list_materials();
}

Result<models::CraftMaterial> save_craft_material(craft::CraftService& service, SaveCraftMaterialArgs args) {
    return service.save_material(std::move(args.material));
}

Status delete_craft_material(craft::CraftService& service, DeleteCraftMaterialArgs args) {
    return service.delete_material(args.id);
}

Result<std::vector<models::OwnedMachine>> list_owned_machines(craft::CraftService& service,
                                                              ListOwnedMachinesArgs) {
    return service.list_machines();
}

// Saving returns the machine record, so the caller can take over its stored form without listing
// again.
Result<models::OwnedMachine> save_owned_machine(craft::CraftService& service, SaveOwnedMachineArgs args) {
    return service.save_machine(std::move(args.machine));
}

Status delete_owned_machine(craft::CraftService& service, DeleteOwnedMachineArgs args) {
    return service.delete_machine(args.id);
}

// The list holds summaries; the full project comes from get_craft_project by id.
Result<std::vector<models::CraftProjectSummary>> list_craft_projects(craft::CraftService& service,
                                                                     ListCraftProjectsArgs) {
    return service.list_projects();
}

Result<models::StoredCraftProject> get_craft_project(craft::CraftService& service, GetCraftProjectArgs args) {
    return service.get_project(args.id);
}

// The project can be large, so it is moved into the service and not copied. The reply is the same
// stored type that get_craft_project gives.
Result<models::StoredCraftProject> save_craft_project(craft::CraftService& service,
                                                      SaveCraftProjectArgs args) {
    return service.save_project(std::move(args.project));
}

Result<std::vector<models::CraftProjectVersionSummary>> list_craft_project_versions(
    craft::CraftService& service, ListCraftProjectVersionsArgs args) {
    return service.list_project_versions(args.project_id);
}

// The version id is enough by itself; no project id goes with it. The reply has the same type as
// the current project, so a caller can open either in the same way.
Result<models::StoredCraftProject> get_craft_project_version(craft::CraftService& service,
                                                             GetCraftProjectVersionArgs args) {
    return service.get_project_version(args.version_id);
}

Status delete_craft_project(craft::CraftService& service, DeleteCraftProjectArgs args) {
    return service.delete_project(args.id);
}

// Works from the file path alone, so it needs no database or saved project.
Result<protocol::StitchFileReport> inspect_stitch_file(InspectStitchFileArgs args) {
    return craft::inspect_dst_file(args.file_path);
}

// The SVG and the PNG go down in one call under one project name, so both halves of the job come
// from the same request.
Result<craft::PrintThenCutFiles> write_cricut_print_then_cut(WriteCricutPrintThenCutArgs args) {
    return craft::write_print_then_cut(args.project_name, args.svg_contents, args.png_bytes);
}

// Takes a project name, not a path: the place of the file is decided in the craft module and told
// in the reply.
Result<craft::CricutExportFile> write_cricut_export(WriteCricutExportArgs args) {
    return craft::write_cut_export(args.project_name, args.contents);
}

// Here the caller picks the full path, unlike write_cricut_export.
Result<std::uint64_t> write_export_file(WriteExportFileArgs args) {
    return craft::write_cut_file(args.path, args.contents);
}

// Bound to the SVG import despite its general name, so that reader's rules decide which files are
// accepted.
Result<std::string> read_text_file(ReadTextFileArgs args) {
    return craft::read_svg_import(args.path);
}

}  // namespace quorvex::commands
