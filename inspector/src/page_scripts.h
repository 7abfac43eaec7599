// The scripts the window injects into the front-end's page
// (inspector/src/page_scripts/*.js), compiled in by embed_frontend as a
// table of their own: into the GTK module on Linux, into the program on
// Windows.
#pragma once

#include <string>
#include <string_view>

#include "assets.h"

namespace varnel {

const AssetTable& page_scripts();

// The text of page_scripts/<name>; empty for a name the table lacks.
inline std::string page_script(std::string_view name) {
    for (const FrontendAsset& entry : page_scripts().entries())
        if (entry.path == name) return {reinterpret_cast<const char*>(entry.bytes.data()), entry.bytes.size()};
    return {};
}

}  // namespace varnel
