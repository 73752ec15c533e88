#pragma once
// The loopback shell's front-end files: the embedded build served with its policy header.
#include "web/loopback.h"

namespace quorvex::web {

// Answers a GET or HEAD of a front-end file, or nullopt for 404.
AssetHandler front_end_files();

// Answers GET or HEAD /asset/<absolute path>: the data-folder file at that path when the asset
// scope allows it (403 otherwise, 404 when it is not a file there). The key was checked before.
AssetHandler data_folder_files();

}  // namespace quorvex::web
