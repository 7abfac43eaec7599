// The rules the window's host services follow, kept free of any toolkit so
// that they are tested as tables: who may ask (the front-end's own origin),
// what a URL is known by, which files and URLs may be read for source maps
// (only what a map the host read itself names), where a redirect may lead,
// and whether a closed socket was the page's connection to its target.
//
// The trust model: a debugged program chooses its own source maps, so what
// its maps name is what the front-end shows, as in Chromium's DevTools. For
// an inspector on this machine the files are the program's own; for one on
// another machine, a file: URL names that machine's files, so no local file
// is read at all.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// Bigger maps exist only for bundles far beyond what the page can work with;
// the bound keeps one request from holding gigabytes in either process.
inline constexpr std::size_t MAX_RESOURCE_BYTES = std::size_t{64} << 20;

// --- URLs ------------------------------------------------------------------

// An absolute URL split into its parts (RFC 3986); scheme and host lower-case.
// A host holding a bracket or a ':' must be one IP literal ("[::1]"), so
// that a URL joined from the parts splits into the same parts again.
struct UrlParts {
    std::string scheme;
    bool has_authority = false;
    std::string userinfo;
    std::string host;  // an IPv6 host keeps its brackets
    std::string port;  // digits, or empty
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

std::optional<UrlParts> split_url(std::string_view url);

// `reference` resolved against the absolute URL `base` (RFC 3986, 5.2), or
// nothing when `base` is not an absolute URL.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

// "/a/./b/../c" gives "/a/c"; ".." never climbs above the root.
std::string remove_dot_segments(std::string_view path);

// "%41" gives "A"; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// "scheme://host[:port]" for a URL with an authority, the scheme's default
// port left out; empty for anything else (data:, about:blank, garbage),
// which is no origin and equals none.
std::string url_origin(std::string_view url);

// What the front-end's document is recognised by: its origin, or for a URL
// without one (a file: page), the URL itself without query and fragment.
std::string page_identity(std::string_view url);

// Whether the page at `page_url` is the front-end's own document: the same
// identity as `front_end`, which must not be empty.
bool is_front_end_page(std::string_view page_url, std::string_view front_end);

// Whether `a` and `b` name the same page, as an engine may write back a URL
// it was given: scheme and host in any case, the default port written or
// not, an empty path or "/", characters escaped or bare; the fragment aside.
bool same_page(std::string_view a, std::string_view b);

// What becomes of a navigation in the window, known only by its
// destination `target`: the engine does not say which frame a navigation is
// for. `shown` is the top frame's URL.
enum class Navigation {
    Allow,       // the top frame's responses are checked when they arrive
    Refuse,      // an about: page, which has no response to check
    FindTarget,  // the top frame's reload: the front-end looks for its target
};
Navigation judge_navigation(bool reload, std::string_view target, std::string_view shown);

// The same for a web view that tells the top frame's navigations apart
// from its frames' (WebView2), and says of none whether it is a reload:
// the top frame never leaves the front-end's document `front_end`; there,
// the host's `own` navigations go ahead, the page asking again for the URL
// it shows is a reload, which looks for the target, and any other page is
// refused: a frame could move the top frame to a page naming another target.
Navigation judge_top_navigation(bool own, std::string_view target, std::string_view shown,
                                std::string_view front_end);

// --- What may be read --------------------------------------------------------

enum class ResourceKind { None, File, Web, Data };

// What a resource is known by: the decoded, normalised path of a file: URL
// on this host ("" or "localhost"), the URL without fragment or userinfo
// for http(s) (scheme and host lower-case, default port dropped). Data: URLs
// and anything else have no key.
struct ResourceKey {
    ResourceKind kind = ResourceKind::None;
    std::string key;
};
ResourceKey resource_key(std::string_view url);

// What one source map names, resolved as the front-end resolves it: against
// the map's URL behind its sourceRoot. A map in a data: URL has no base the
// host sees; its relative sources are kept as path endings ("/src/app.ts").
struct MapNames {
    std::vector<std::string> keys;
    std::vector<std::string> endings;
};

// The names of the source map `text` read from `map_url`, or nothing when
// `text` is not a source map (version 3 with mappings, or an index map with
// sections). A map from the network names no local file, and without
// `local_files` no map does.
std::optional<MapNames> source_map_names(std::string_view text, std::string_view map_url, bool local_files);

// The sources named by the maps read so far.
class NamedSources {
public:
    void learn(MapNames names);
    bool admits(const ResourceKey& key) const;

private:
    std::set<std::string> keys_;
    std::set<std::string> endings_;
};

// How one load asked by the front-end is done, or why it is refused. A
// data: URL is sized here: one that is malformed or larger than
// MAX_RESOURCE_BYTES is refused.
struct LoadPlan {
    ResourceKind kind = ResourceKind::None;  // None: refused
    std::string key;
    bool named = false;  // a named source need not be a map itself
    std::string refusal;
};
LoadPlan plan_load(std::string_view url, const NamedSources& named, bool local_files);

// Whether a load's text may be handed to the page: a source map, a source
// named where it was asked for and read from there, or one a map named
// where a redirect led (`final_key`, of the plan's kind).
bool admits_loaded_text(const LoadPlan& plan, std::string_view final_key, bool is_map, const NamedSources& named);

// The Windows path of a local file's resource key ("/C:/src/app.js.map"
// gives "C:\src\app.js.map"), or nothing for a key that names no plain
// file on a drive: not UTF-8 (no UTF-16 name), a UNC, device or
// drive-relative path, a name holding a backslash, a stream (':') or a
// character Windows refuses, a name ending in a space or a dot (which
// Windows drops), or, in any folder of the path, a name a device keeps:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9 and LPT0-LPT9 (also with
// the superscript digits 1, 2 and 3), in any case and with any extension,
// spaces before it included ("con .txt"). Such a name opens the device in
// any folder, so it is refused before anything is opened.
std::optional<std::string> windows_file_path(std::string_view key);

// Loads beyond the few that run at once wait for their turn, each keeping
// its URL. What the waiting loads hold is bounded: a load that would take
// them past it is refused, as the front-end shows any map that failed, so
// that a page asking for many large data: maps at once cannot grow the
// host without end. Plain file and http(s) URLs are small, so thousands of
// them still wait, and one load always may, however long its URL.
inline constexpr std::size_t MAX_WAITING_LOAD_BYTES = std::size_t{64} << 20;
inline constexpr std::size_t waiting_load_cost(std::string_view url) { return url.size() + 1024; }
bool admits_waiting_load(std::size_t waiting_bytes, std::string_view url);

// Where a redirect from `current` to `location` leads, when it may be
// followed: to http(s) only.
std::optional<std::string> redirect_target(std::string_view current, std::string_view location);

// The decoded size of a data: URL's payload, found without decoding it, or
// nothing when `url` is not a well-formed data: URL.
std::optional<std::size_t> data_url_size(std::string_view url);
// The payload itself (base64 or percent-encoded).
std::optional<std::string> decode_data_url(std::string_view url);

// The part of the UTF-8 `text` from `offset` (a character's boundary): at
// most `most` bytes, ending on a character's boundary, and never empty
// while text remains (a character longer than `most` is taken whole).
std::string_view text_part(std::string_view text, std::size_t offset, std::size_t most);

// --- Finding the target again ------------------------------------------------

// Whether the page at `page_url` was opened for the target that `socket_url`
// connects to: its URL carries the target's address (the front-end's ws=
// parameter, or the {ws} of the user's template), scheme aside.
bool names_target(std::string_view page_url, std::string_view socket_url);

// --- The window ------------------------------------------------------------

// The front-end's zoom (its own keys; the engine's are off), in the steps
// Chromium's DevTools window takes, from 25 % to 500 %.
enum class ZoomChange { In, Out, Reset };
double zoom_factor_after(double current, ZoomChange change);

// The URL handed to the desktop's browser for a link the page opens: an
// http(s) URL with a host, with every byte outside printable ASCII and the
// characters a command line or a URL may not hold bare (quote, space,
// angle brackets, ...) percent-encoded, so that the command line the system
// builds from it cannot gain arguments. Nothing for any other URL.
std::optional<std::string> browser_link(std::string_view url);

// The window's title once the front-end has named the inspected target:
// `base`, then " — " and the target's URL. Control characters (C0, DEL,
// C1, and the bidi controls U+061C, U+200E, U+200F, U+202A-U+202E and
// U+2066-U+2069, which could reorder what the title shows) become spaces,
// and a URL longer than 300 bytes is cut and ends in "…"; with no URL, or
// one that is not UTF-8 or holds nothing but spaces, the title is `base`.
std::string title_for_target(std::string_view base, std::string_view inspected_url);

}  // namespace varnel
