// The hand-off commands: the folders other programs watch, delivery of a job into one of them
// with its ledger, and files and links handed to other desktop programs. The rules live in
// db/handoff_repo and the handoff module.
#include "commands/handoff.gen.h"
#include "handoff/external_apps.h"

namespace quorvex::commands {

// A thin adapter, like its neighbours: it unpacks the arguments, makes one call and hands back the
// service's Status unchanged, so how an unknown id is answered is decided in delete_folder. It
// takes no lock, so calls overlapping on different threads meet inside the service.
Status delete_handoff_folder(handoff::HandoffService& service, DeleteHandoffFolderArgs args) {
    return service.delete_folder(args.id);
}

// The item goes first and its destination second; the app launches below pass the destination app
// first.
Result<models::HandoffDelivery> handoff_job(handoff::HandoffService& service, HandoffJobArgs args) {
    return service.handoff_job(args.job_id, args.folder_id);
}

Result<std::vector<handoff::ExternalApp>> list_external_apps(handoff::HandoffService& service,
                                                             ListExternalAppsArgs) {
    return service.external_apps();
}

Result<std::vector<models::HandoffDelivery>> list_handoff_deliveries(handoff::HandoffService& service,
                                                                     ListHandoffDeliveriesArgs) {
    return service.list_deliveries();
}

Result<std::vector<models::HandoffFolder>> list_handoff_folders(handoff::HandoffService& service,
                                                                ListHandoffFoldersArgs) {
    return service.list_folders();
}

Result<handoff::LaunchResult> open_artwork_in_external_app(handoff::HandoffService& service,
                                                           OpenArtworkInExternalAppArgs args) {
    return service.open_artwork_in_external_app(args.app_id, args.artwork_id);
}

// Needs no service: the url goes straight to a free function of the handoff module.
Result<bool> open_external_url(OpenExternalUrlArgs args) {
    return handoff::open_external_url(args.url);
}

Result<handoff::LaunchResult> open_in_external_app(handoff::HandoffService& service,
                                                   OpenInExternalAppArgs args) {
    return service.open_in_external_app(args.app_id, args.file_path);
}

Result<bool> open_mailto(OpenMailtoArgs args) {
    return handoff::open_mailto(args.url);
}

// Finder appears only in the command's name; the call goes through show_in_file_manager and
// answers with the same LaunchResult as an app launch.
Result<handoff::LaunchResult> reveal_file_in_finder(RevealFileInFinderArgs args) {
    return handoff::show_in_file_manager(args.file_path);
}

// Only the id is moved out of args. The name, path and note are separate members, so the move
// can't disturb them in whatever order the arguments are evaluated.
Result<models::HandoffFolder> save_handoff_folder(handoff::HandoffService& service,
                                                  SaveHandoffFolderArgs args) {
    return service.save_folder(std::move(args.id), args.name, args.path, args.note);
}

}  // namespace quorvex::commands
