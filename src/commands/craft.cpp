// The craft workspace's commands: the shelf of craft materials, the cutting machines the shop
// owns, the projects with their saved versions, and the inspection of an embroidery file. The
// checks and rules live in the craft module, the SQL in db/craft_repo.
#include "commands/craft.gen.h"
#include "craft/embroidery.h"

namespace quorvex::commands {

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

Result<models::OwnedMachine> save_owned_machine(craft::CraftService& service, SaveOwnedMachineArgs args) {
    return service.save_machine(std::move(args.machine));
}

Status delete_owned_machine(craft::CraftService& service, DeleteOwnedMachineArgs args) {
    return service.delete_machine(args.id);
}

Result<std::vector<models::CraftProjectSummary>> list_craft_projects(craft::CraftService& service,
                                                                     ListCraftProjectsArgs) {
    return service.list_projects();
}

Result<models::StoredCraftProject> get_craft_project(craft::CraftService& service, GetCraftProjectArgs args) {
    return service.get_project(args.id);
}

Result<models::StoredCraftProject> save_craft_project(craft::CraftService& service,
                                                      SaveCraftProjectArgs args) {
    return service.save_project(std::move(args.project));
}

Result<std::vector<models::CraftProjectVersionSummary>> list_craft_project_versions(
    craft::CraftService& service, ListCraftProjectVersionsArgs args) {
    return service.list_project_versions(args.project_id);
}

Result<models::StoredCraftProject> get_craft_project_version(craft::CraftService& service,
                                                             GetCraftProjectVersionArgs args) {
    return service.get_project_version(args.version_id);
}

Status delete_craft_project(craft::CraftService& service, DeleteCraftProjectArgs args) {
    return service.delete_project(args.id);
}

Result<protocol::StitchFileReport> inspect_stitch_file(InspectStitchFileArgs args) {
    return craft::inspect_dst_file(args.file_path);
}

}  // namespace quorvex::commands
