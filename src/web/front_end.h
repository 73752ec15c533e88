#pragma once
// The loopback shell's front-end files: the embedded build served with its policy header.
#include "web/loopback.h"

namespace quorvex::web {

// Answers a GET or HEAD of a front-end file, or nullopt for 404.
AssetHandler front_end_files();

}  // namespace quorvex::web
