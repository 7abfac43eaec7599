// The run sequence: choose the address from the command line, discover the
// target, compose the front-end URL, print the three result lines, then
// stop (--print-url) or open the inspector window. Every failure becomes
// one report on standard error and exit status 1.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chained_error.h"

namespace varnel {

inline constexpr std::string_view FRONTEND_ENV = "VARNEL_INSPECTOR_FRONTEND";
inline constexpr std::string_view USAGE =
    "usage: varnel_inspector [--print-url] <inspector-http-addr e.g. 127.0.0.1:9229>";

struct CommandLine {
    bool print_url = false;
    std::optional<std::string> address;  // first argument not starting with "--"
};

// `args` excludes the program name.
CommandLine parse_command_line(std::span<const std::string_view> args);

// Every "{ws}" replaced by `ws_target`, left to right, inserted text not
// searched again.
std::string apply_frontend_template(std::string_view url_template, std::string_view ws_target);

// The default front-end URL for `ws_target`.
std::string default_frontend_url(std::string_view ws_target);

// `ws_target` as it goes into a URL: the characters that would change what
// the URL says percent-encoded (a fragment, another query parameter, a plus
// read as a space, a percent read as an escape, spaces and controls the URL
// parser drops, a query in a path), so that the page reads back exactly the
// target; an ordinary target ("127.0.0.1:9229/0f2c") is unchanged.
std::string target_in_url(std::string_view ws_target);

// From VARNEL_INSPECTOR_FRONTEND when it is set to valid UTF-8, else the
// default, with the target as target_in_url gives it.
std::string compose_frontend_url(std::string_view ws_target);

// Whether the WebSocket target `ws_target` ("127.0.0.1:9229/0f2c", as
// select_ws_target gives it) is on this machine, as is_loopback_inspector
// says of an address; anything it cannot read plainly counts as another
// machine.
bool is_loopback_target(std::string_view ws_target);

// The three lines printed on success.
std::string result_lines(std::string_view ws_target, std::string_view frontend_url);

// The whole run; returns the exit status. Does not return once the window's
// event loop runs.
int run_viewer(std::span<const std::string_view> args);

}  // namespace varnel
