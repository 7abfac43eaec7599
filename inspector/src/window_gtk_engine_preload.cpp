// The engine's processes given engine_preload.so (see window_gtk_engine_preload.h).
#include <dlfcn.h>
#include <glib.h>
#include <unistd.h>

#include <string>

#include "engine_preload.h"
#include "window_gtk_engine_preload.h"
#include "window_gtk_environment.h"

namespace varnel_gtk {
namespace {

std::string preload_folder() {
    const std::string folder = module_folder();
    return folder.empty() ? folder : folder + "/preload";
}

}  // namespace

std::string module_folder() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&module_folder), &self) == 0 || self.dli_fname == nullptr) return {};
    char* folder = g_path_get_dirname(self.dli_fname);
    std::string result = folder;
    g_free(folder);
    return result;
}

void preload_into_engine() {
    const std::string folder = preload_folder();
    if (folder.empty()) return;
    const std::string library = folder + "/" + std::string(varnel::engine_preload_name);
    if (access(library.c_str(), R_OK) != 0) return;
    add_engine_preload(library);
}

void show_preload_to_sandbox(WebKitWebContext* context) {
    const std::string folder = preload_folder();
    if (!folder.empty() && access(folder.c_str(), R_OK) == 0)
        webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
}

}  // namespace varnel_gtk
