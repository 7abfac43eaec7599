// The window rules every back-end shares: the viewer's event handler, the
// final exit, the language tag, the URL rewrite and download names; and the
// run's host services (host_services.h).
#include <cstring>

#include "assets.h"
#include "host_services.h"
#include "window.h"

namespace varnel {

namespace {
// Never freed: worker threads may still be inside it while the process exits.
HostServices* services = nullptr;
}  // namespace

void set_host_services(HostServices given) {
    if (services == nullptr)
        services = new HostServices(std::move(given));
    else
        *services = std::move(given);
}

const HostServices* host_services() { return services; }

void on_ui_event(const UiEvent& event, LoopControl& control) {
    if (event.kind == UiEventKind::CloseRequested) {
        control.exit = true;
        control.exit_status = 0;
    }
}

void dispatch_ui_event(UiEventHandler handler, const UiEvent& event, LoopControl& control) {
    const LoopControl before = control;
    handler(event, control);
    if (before.exit) control = before;
}

std::string preferred_language_tag(const EnvLookup& getenv_fn) {
    std::string locale;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv_fn(name);
        if (value == nullptr || *value == '\0') continue;
        locale = value;
        // LANGUAGE is a list ("de_DE:en"); its first entry is the preference.
        if (std::strcmp(name, "LANGUAGE") == 0) locale = locale.substr(0, locale.find(':'));
        if (!locale.empty()) break;
    }
    // "de_DE.UTF-8@euro": the codeset and the modifier are not part of the tag.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return "en-US";
    for (char& c : locale)
        if (c == '_') c = '-';
    return locale;
}

std::string web_view_url(std::string_view frontend_url) {
    const std::string prefix = "http://" + std::string(DEVTOOLS_SCHEME) + ".";
    if (!frontend_url.starts_with(prefix)) return std::string(frontend_url);
    return std::string(DEVTOOLS_SCHEME) + "://" + std::string(frontend_url.substr(prefix.size()));
}

std::string download_directory(const char* configured, std::string_view home,
                               const std::function<bool(const std::string& path)>& is_folder) {
    if (configured != nullptr && *configured != '\0' && is_folder(configured)) return configured;
    std::string downloads(home);
    if (downloads.empty() || downloads.back() != '/') downloads += '/';
    downloads += "Downloads";
    return is_folder(downloads) ? downloads : std::string(home);
}

std::string unique_download_path(std::string_view directory, std::string_view suggested,
                                 const std::function<bool(const std::string& path)>& taken) {
    std::string_view name = suggested;
    if (const auto slash = name.find_last_of('/'); slash != std::string_view::npos)
        name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") name = "download";

    // The extension starts at the last dot, unless that dot opens the name.
    const auto dot = name.find_last_of('.');
    const bool has_ext = dot != std::string_view::npos && dot != 0;
    const std::string_view stem = has_ext ? name.substr(0, dot) : name;
    const std::string_view ext = has_ext ? name.substr(dot) : std::string_view();

    std::string base(directory);
    if (base.empty() || base.back() != '/') base += '/';
    std::string path = base + std::string(name);
    for (unsigned n = 1; taken(path); ++n)
        path = base + std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
    return path;
}

}  // namespace varnel
