#pragma once

#include "shell/assets.h"

namespace quillfern {

// The pages of ui/, compressed into the program when it is built, with the
// overlay script's hash. Refers to constant data only.
shell::EmbeddedAssetRecord embedded_asset_record();

}  // namespace quillfern
