/*
 * Turns a command line into a discovered target, a front-end URL and, unless --print-url is given,
 * a window. run_viewer drives the sequence, and a failed step ends in fail, which reports it and
 * yields status 1. The target is percent-encoded before it enters any URL, whichever template is
 * used. The window path shares one TargetName between the host services and the rediscovery
 * callback, so a later discovery updates the name that the services hold.
 */
#include "run.h"

#include "assets.h"
#include "discovery.h"
#include "address.h"
#include "host_services.h"
#include "os.h"
#include "utf8.h"
#include "window.h"

namespace varnel {

CommandLine parse_command_line(std::span<const std::string_view> args) {
    CommandLine command_line;
    for (std::string_view arg : args) {
        if (arg == "--print-url") command_line.print_url = true;
        // Other "--" arguments, a bare "--" included, are skipped without an error, while "-x" or
        // an empty argument counts as the address. Later candidates are ignored once one is
        // stored.
        if (!command_line.address && !arg.starts_with("--")) command_line.address = std::string(arg);
    }
    return command_line;
}

std::string apply_frontend_template(std::string_view url_template, std::string_view ws_target) {
    constexpr std::string_view PLACEHOLDER = "{ws}";
    std::string url;
    size_t from = 0;
    // Searching resumes in the template, not in the output, so a target containing "{ws}" cannot
    // cause another replacement. For "a{ws}b", at is 1: "a" and the target are appended, from
    // becomes 5, and the tail "b" follows after the loop.
    for (size_t at; (at = url_template.find(PLACEHOLDER, from)) != std::string_view::npos;
         from = at + PLACEHOLDER.size()) {
        url += url_template.substr(from, at - from);
        url += ws_target;
    }
    url += url_template.substr(from);
    return url;
}

// Inserts the target as it stands, so callers encode it first; a raw "&" would start another query
// parameter.
std::string default_frontend_url(std::string_view ws_target) {
    std::string url = "http://";
    url += DEVTOOLS_SCHEME;
    url += ".localhost/js_app.html?ws=";
    url += ws_target;
    url += "&experiments=true&v8only=true";
    return url;
}

std::string target_in_url(std::string_view ws_target) {
    static constexpr std::string_view MEANINGFUL = "#%&+?";
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string text;
    for (char c : ws_target) {
        // Unsigned, because a negative char would pass the control test and index HEX out of
        // range. "+" is 0x2B, giving "%2B"; bytes from 0x80 up pass through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || MEANINGFUL.find(c) != std::string_view::npos)
            text += {'%', HEX[byte >> 4], HEX[byte & 15]};
        else
            text += c;
    }
    return text;
}

namespace {

std::optional<std::string> frontend_template() {
    auto url_template = environment_value(std::string(FRONTEND_ENV).c_str());
    // A template that is set but empty is kept and gives an empty URL; only invalid UTF-8 falls
    // back to the default.
    if (url_template && !is_valid_utf8(*url_template)) url_template.reset();
    return url_template;
}

std::string frontend_url_from(const std::optional<std::string>& url_template, std::string_view ws_target) {
    const std::string target = target_in_url(ws_target);
    return url_template ? apply_frontend_template(*url_template, target) : default_frontend_url(target);
}

}  // namespace

std::string compose_frontend_url(std::string_view ws_target) {
    return frontend_url_from(frontend_template(), ws_target);
}

bool is_loopback_target(std::string_view ws_target) {
    const std::size_t end = ws_target.find_first_of("/?#");
    return is_loopback_inspector(ws_target.substr(0, end));
}

std::string result_lines(std::string_view ws_target, std::string_view frontend_url) {
    std::string lines = "varnel_inspector: ws target  = ";
    lines += ws_target;
    lines += "\nvarnel_inspector: devtools   = ";
    lines += frontend_url;
    lines += "\nvarnel_inspector: (frontend is embedded; override with VARNEL_INSPECTOR_FRONTEND)\n";
    return lines;
}

namespace {

struct Discovered {
    std::string ws_target;
    std::string target_url;
};

// Both selections read the same response body, so the WebSocket target and the target URL come
// from one answer.
Result<Discovered> discover_target(const std::string& address) {
    auto body = fetch_targets(address);
    if (!body) return std::move(body).error();
    auto ws_target = select_ws_target(body.value());
    if (!ws_target) return std::move(ws_target).error();
    return Discovered{std::move(ws_target).value(), select_target_url(body.value())};
}

// One attempt, no retries: the window calls it again at its own pace. The
// user's template is read once here, on the main thread.
TargetRediscovery rediscovery_for(const std::string& address, std::shared_ptr<TargetName> target_name) {
    const bool loopback = is_loopback_inspector(address);
    // The captures are copies or shared ownership because the callback outlives this call; a
    // reference to address would dangle.
    return [address, url_template = frontend_template(), target_name, loopback]() -> std::optional<FoundTarget> {
        auto body = inspector_get(address, TARGETS_PATH);
        if (!body) return std::nullopt;
        auto ws_target = select_ws_target(body.value());
        if (!ws_target) return std::nullopt;
        // Reached only after a target was selected, so a failed attempt leaves the previous name
        // in place.
        target_name->set(select_target_url(body.value()));
        // The new target is checked again on each call, since a later answer may name a different
        // machine even when the address is loopback.
        return FoundTarget{frontend_url_from(url_template, ws_target.value()),
                           loopback && is_loopback_target(ws_target.value())};
    };
}

// Only comes back with an error: once the loop runs, the process ends there.
ChainedError open_inspector_window(const std::string& address, const Discovered& target,
                                   const std::string& frontend_url) {
    auto target_name = std::make_shared<TargetName>();
    target_name->set(target.target_url);
    // Local files are the program's own only when both the inspector and
    // the target the page connects to are on this machine: a loopback /json
    // may name a WebSocket on another.
    const bool local_files = is_loopback_inspector(address) && is_loopback_target(target.ws_target);
    set_host_services({rediscovery_for(address, target_name), local_files, target_name});
    UiLoop* loop = create_ui_loop();
    auto window = create_inspector_window(*loop);
    if (!window) {
        release_ui_loop(loop);
        return std::move(window).error();
    }
    auto web_view = attach_inspector_web_view(*window.value(), frontend_url);
    if (!web_view) {
        // The window is released before the loop it was created on.
        release_inspector_window(window.value());
        release_ui_loop(loop);
        return std::move(web_view).error();
    }
    run_ui_loop(loop, on_ui_event);
}

int fail(const ChainedError& error) {
    write_stderr(error.report());
    return 1;
}

}  // namespace

int run_viewer(std::span<const std::string_view> args) {
    // Must precede the first write to standard output, or a closed pipe could end the process
    // before fail reports it.
    ignore_broken_pipe();
    CommandLine command_line = parse_command_line(args);
    if (!command_line.address) return fail(ChainedError(std::string(USAGE)));
    const std::string& address = *command_line.address;

    auto target = discover_target(address);
    if (!target)
        return fail(std::move(target).error().context("failed to read inspector targets from http://" + address + "/json"));

    const std::string& ws_target = target.value().ws_target;
    std::string frontend_url = compose_frontend_url(ws_target);
    if (auto written = write_stdout(result_lines(ws_target, frontend_url)); !written)
        return fail(std::move(written).error().context("failed to write the result to standard output"));
    if (command_line.print_url) return 0;
    // Reached after the result lines are out, so they are printed even when the window cannot
    // open.
    return fail(open_inspector_window(address, target.value(), frontend_url));
}

}  // namespace varnel
