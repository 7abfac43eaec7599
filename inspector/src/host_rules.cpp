/*
 * Decides which URLs the window may show and which files or web resources may be read, without
 * loading anything itself. split_url breaks a URL into the parts that the other functions compare,
 * resolve and join again. resource_key turns a URL into a kind and a canonical key;
 * source_map_names gathers such keys from a map, and NamedSources::learn stores them. plan_load
 * asks NamedSources::admits before a load and admits_loaded_text judges the result after it, so a
 * source is admitted by name only once its map has been learned. The rest decodes data: URLs and
 * shapes paths, links, titles and zoom steps.
 */
#include "host_rules.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "json.h"
#include "utf8.h"

namespace varnel {

namespace {

// ASCII letters only, whatever the locale: the bytes of a UTF-8 character pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The scheme's length, or 0 when `url` does not start with "scheme:".
std::size_t scheme_length(std::string_view url) {
    // A scheme starts with a letter, and any character outside its set before the colon ends the
    // search: "a/b:c" and "1x:y" have none and count as relative references.
    if (url.empty() || !is_alpha(url[0])) return 0;
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') return i;
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// An empty answer means the scheme has no known default, so a port given with such a scheme is
// kept.
std::string_view default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    return "";
}

std::string join_url(const UrlParts& parts) {
    std::string out = parts.scheme + ":";
    if (parts.has_authority) {
        out += "//";
        if (!parts.userinfo.empty()) out += parts.userinfo + "@";
        out += parts.host;
        if (!parts.port.empty()) out += ":" + parts.port;
    } else if (parts.path.starts_with("//")) {
        out += "/.";  // so that the path is not read back as an authority
    }
    out += parts.path;
    if (parts.query) out += "?" + *parts.query;
    if (parts.fragment) out += "#" + *parts.fragment;
    return out;
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Brackets and ':' belong to an IP literal only, "[...]" whole: a host left
// open ("[::1") would lose the ':' of an empty port when joined again, and
// its own ':' would then be read as the port's.
bool is_well_formed_host(std::string_view host) {
    // Inside the outer brackets no further bracket may stand. What is between them is not checked
    // to be an IP address.
    if (host.starts_with('[') && host.size() >= 2 && host.ends_with(']'))
        return host.substr(1, host.size() - 2).find_first_of("[]") == std::string_view::npos;
    return host.find_first_of("[]:") == std::string_view::npos;
}

}  // namespace

// --- URLs ----------------------------------------------------------------------

std::optional<UrlParts> split_url(std::string_view url) {
    // Returns nullopt for anything without a scheme, which resolve_url uses to tell absolute
    // references from relative ones.
    const std::size_t scheme_end = scheme_length(url);
    if (scheme_end == 0) return std::nullopt;
    UrlParts parts;
    parts.scheme = lowered(url.substr(0, scheme_end));
    std::string_view rest = url.substr(scheme_end + 1);
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        parts.has_authority = true;
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        // The last '@' ends the user information, so "a@b@h" gives user "a@b" and host "h".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            parts.userinfo = std::string(authority.substr(0, at));
            authority.remove_prefix(at + 1);
        }
        const auto bracket = authority.rfind(']');
        const auto colon = authority.rfind(':');
        // A colon counts as the port's only after any closing bracket: "[::1]:80" splits into
        // "[::1]" and "80", while "[::1]" alone has no port.
        if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
            parts.port = std::string(authority.substr(colon + 1));
            authority = authority.substr(0, colon);
            if (!std::all_of(parts.port.begin(), parts.port.end(), is_digit)) return std::nullopt;
        }
        if (!is_well_formed_host(authority)) return std::nullopt;
        parts.host = lowered(authority);
    }
    parts.path = std::string(rest);
    return parts;
}

// Keeps a stack of segments: "/a/b/../c" pushes a and b, pops b, pushes c and gives "/a/c". A ".."
// with nothing left to pop is dropped, so the result cannot climb above the root.
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> kept;
    const bool absolute = path.starts_with('/');
    bool trailing = false;
    std::size_t at = absolute ? 1 : 0;
    // When `at` equals the size there is still one empty segment to read; it is what keeps the
    // final slash of "/a/".
    while (at <= path.size()) {
        const auto slash = path.find('/', at);
        const std::string_view segment =
            path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        // Overwritten at each segment, so only the last one counts: "/a/b/.." names a folder and
        // becomes "/a/", not "/a".
        trailing = segment == "." || segment == "..";
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    if (trailing && !out.empty() && out.back() != '/') out += '/';
    return out;
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
    auto base_parts = split_url(base);
    if (!base_parts) return std::nullopt;
    // A reference with its own scheme takes nothing from the base, yet its dot segments are still
    // removed, so both ways give the same form.
    if (auto absolute = split_url(reference)) {
        absolute->path = remove_dot_segments(absolute->path);
        return join_url(*absolute);
    }
    UrlParts target = *base_parts;
    // The base's fragment is not inherited, even by an empty reference.
    target.fragment.reset();
    std::string_view ref = reference;
    if (const auto hash = ref.find('#'); hash != std::string_view::npos) {
        target.fragment = std::string(ref.substr(hash + 1));
        ref = ref.substr(0, hash);
    }
    std::optional<std::string> query;
    if (const auto question = ref.find('?'); question != std::string_view::npos) {
        query = std::string(ref.substr(question + 1));
        ref = ref.substr(0, question);
    }
    if (ref.starts_with("//")) {
        // The reference has lost its query and fragment by now, so they are put back after the
        // authority has been split.
        auto with_authority = split_url(target.scheme + ":" + std::string(ref));
        if (!with_authority) return std::nullopt;
        with_authority->path = remove_dot_segments(with_authority->path);
        with_authority->query = query;
        with_authority->fragment = target.fragment;
        return join_url(*with_authority);
    }
    if (ref.empty()) {
        if (query) target.query = query;
        return join_url(target);
    }
    // A reference with a path replaces the query even when it has none of its own.
    target.query = query;
    if (ref.starts_with('/')) {
        target.path = remove_dot_segments(ref);
    } else {
        std::string merged;
        // A host with no path needs the slash added, or "a.js" would run into the host's name.
        if (target.has_authority && target.path.empty())
            merged = "/" + std::string(ref);
        else
            merged = target.path.substr(0, target.path.rfind('/') + 1) + std::string(ref);
        target.path = remove_dot_segments(merged);
    }
    return join_url(target);
}

// A '%' without two hex digits after it is copied as it stands, so decoding cannot fail. The
// result may hold any byte, NUL included; resource_key checks for that.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string url_origin(std::string_view url) {
    const auto parts = split_url(url);
    if (!parts || !parts->has_authority || parts->host.empty()) return {};
    std::string origin = parts->scheme + "://" + parts->host;
    if (!parts->port.empty() && parts->port != default_port(parts->scheme)) origin += ":" + parts->port;
    return origin;
}

std::string page_identity(std::string_view url) {
    if (std::string origin = url_origin(url); !origin.empty()) return origin;
    if (!split_url(url)) return {};
    return std::string(url.substr(0, url.find_first_of("?#")));
}

// An unreadable URL has an empty identity, so an empty `front_end` must be turned away first or
// the two would match.
bool is_front_end_page(std::string_view page_url, std::string_view front_end) {
    return !front_end.empty() && page_identity(page_url) == front_end;
}

bool same_page(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const auto normal = [](std::string_view url) -> std::optional<UrlParts> {
        auto parts = split_url(url);
        if (!parts) return std::nullopt;
        if (parts->port == default_port(parts->scheme)) parts->port.clear();
        // Decoding comes after splitting, so an encoded "%3F" or "%23" cannot move the border
        // between path, query and fragment.
        parts->path = percent_decode(parts->path.empty() && parts->has_authority ? "/" : parts->path);
        if (parts->query) parts->query = percent_decode(*parts->query);
        parts->userinfo = percent_decode(parts->userinfo);
        parts->fragment.reset();
        return parts;
    };
    const auto left = normal(a);
    const auto right = normal(b);
    return left && right && left->scheme == right->scheme && left->has_authority == right->has_authority &&
           left->userinfo == right->userinfo && left->host == right->host && left->port == right->port &&
           left->path == right->path && left->query == right->query;
}

Navigation judge_navigation(bool reload, std::string_view target, std::string_view shown) {
    // A frame's reload asks for the frame's own URL, which is not the top
    // frame's (a frame showing the front-end's very page aside).
    if (reload && !shown.empty() && target == shown) return Navigation::FindTarget;
    // Such a page commits with no response, so the top frame would show it
    // unchecked. A frame that could not go to about:blank keeps what it
    // shows, and frames made with srcdoc still load.
    const auto parts = split_url(target);
    if (parts && parts->scheme == "about" && target != "about:srcdoc") return Navigation::Refuse;
    return Navigation::Allow;
}

// The front-end check comes before `own`, so even a navigation marked as own is refused outside
// the front-end. Otherwise only the exact URL on show gets through, and it leads to a search for
// the target, not to a plain load.
Navigation judge_top_navigation(bool own, std::string_view target, std::string_view shown,
                                std::string_view front_end) {
    if (front_end.empty() || !is_front_end_page(target, front_end)) return Navigation::Refuse;
    if (own) return Navigation::Allow;
    if (!shown.empty() && target == shown) return Navigation::FindTarget;
    return Navigation::Refuse;
}

// --- What may be read ----------------------------------------------------------

ResourceKey resource_key(std::string_view url) {
    const auto parts = split_url(url);
    if (!parts) return {};
    if (parts->scheme == "data") return {ResourceKind::Data, {}};
    if (parts->scheme == "file") {
        // Any other host would mean a file on another machine, and dropping the host would turn it
        // into a local path.
        if (!parts->host.empty() && parts->host != "localhost") return {};
        const std::string path = percent_decode(parts->path);
        if (!path.starts_with('/') || path.find('\0') != std::string::npos) return {};
        return {ResourceKind::File, remove_dot_segments(path)};
    }
    if (is_web_scheme(parts->scheme) && !parts->host.empty()) {
        // User name, fragment and default port do not tell resources apart here, but the query
        // does and stays in the key.
        UrlParts bare = *parts;
        bare.userinfo.clear();
        bare.fragment.reset();
        if (bare.port == default_port(bare.scheme)) bare.port.clear();
        bare.path = bare.path.empty() ? "/" : remove_dot_segments(bare.path);
        return {ResourceKind::Web, join_url(bare)};
    }
    return {};
}

namespace {

// Null both for a missing member and for one of another type, so callers need one test.
const std::string* string_of(const JsonValue* value) {
    return value != nullptr ? std::get_if<std::string>(&value->data) : nullptr;
}

const JsonArray* array_of(const JsonValue* value) {
    return value != nullptr ? std::get_if<JsonArray>(&value->data) : nullptr;
}

// The sources of one map (not an index map).
void collect_sources(const JsonValue& map, std::string_view map_url, bool inline_map, bool files_allowed,
                     MapNames& names) {
    const std::string* root_value = string_of(map.member("sourceRoot"));
    std::string root = root_value != nullptr ? *root_value : "";
    // The root is a prefix, not a base URL: "src" and "a.ts" must join as "src/a.ts".
    if (!root.empty() && root.back() != '/') root += '/';
    const JsonArray* sources = array_of(map.member("sources"));
    if (sources == nullptr) return;
    for (const JsonValue& item : *sources) {
        const std::string* name = string_of(&item);
        if (name == nullptr || name->empty()) continue;
        const bool absolute = split_url(*name).has_value();
        const std::string href = absolute ? *name : root + *name;
        ResourceKey key;
        if (inline_map && !absolute) {
            // Relative to the script, wherever it is: keep the ending, or
            // the path itself when it is absolute.
            if (!files_allowed) continue;
            // The leading slash makes an ending start at a whole name: "/src/a.ts" fits
            // "/home/me/src/a.ts" but not "/home/me/mysrc/a.ts". Leading ".." segments vanish
            // here, since the script's folder is not known.
            const std::string path = remove_dot_segments(href.starts_with('/') ? href : "/" + href);
            if (href.starts_with('/'))
                key = {ResourceKind::File, path};
            else
                names.endings.push_back(path);
        } else if (auto resolved = resolve_url(map_url, href)) {
            key = resource_key(*resolved);
        }
        // File keys are kept only where files are allowed, so an absolute "file:" name in a map
        // from the web gives nothing. Names that resolve to data: or to nothing readable are
        // dropped too.
        if (key.kind == ResourceKind::Web || (key.kind == ResourceKind::File && files_allowed))
            names.keys.push_back(std::move(key.key));
    }
}

}  // namespace

// Returns nullopt when the text is not a version 3 map. A valid map that names nothing usable
// gives empty lists instead.
std::optional<MapNames> source_map_names(std::string_view text, std::string_view map_url, bool local_files) {
    // Mappings and sourcesContent, nearly all of a large map, are not kept.
    constexpr std::size_t LONGEST_NAME = 64 * 1024;
    const auto parsed = parse_json_outline(text, LONGEST_NAME);
    if (!parsed || !parsed.value().is_object()) return std::nullopt;
    const JsonValue& map = parsed.value();
    const JsonValue* version = map.member("version");
    const double* number = version != nullptr ? std::get_if<double>(&version->data) : nullptr;
    if (number == nullptr || *number != 3) return std::nullopt;

    const ResourceKind from = resource_key(map_url).kind;
    const bool inline_map = from == ResourceKind::Data;
    // A map fetched from the web may not name local files, even when local files may be read.
    const bool files_allowed = local_files && from != ResourceKind::Web;
    MapNames names;
    // Only the presence of a "mappings" string counts; it marks an ordinary map, as against an
    // index map with sections.
    if (string_of(map.member("mappings")) != nullptr) {
        collect_sources(map, map_url, inline_map, files_allowed, names);
        return names;
    }
    const JsonArray* sections = array_of(map.member("sections"));
    if (sections == nullptr) return std::nullopt;
    // The sections' names are pooled in one result. A section without a map object of its own is
    // passed over.
    for (const JsonValue& section : *sections)
        if (const JsonValue* inner = section.member("map"); inner != nullptr && inner->is_object())
            collect_sources(*inner, map_url, inline_map, files_allowed, names);
    return names;
}

// Names add up over all the maps learned; nothing is taken out here.
void NamedSources::learn(MapNames names) {
    for (auto& key : names.keys) keys_.insert(std::move(key));
    for (auto& ending : names.endings) endings_.insert(std::move(ending));
}

// Web keys must match exactly. Files may also match by ending, because an inline map gives
// relative names without saying where the script lies.
bool NamedSources::admits(const ResourceKey& key) const {
    if (key.kind != ResourceKind::File && key.kind != ResourceKind::Web) return false;
    if (keys_.contains(key.key)) return true;
    if (key.kind != ResourceKind::File) return false;
    return std::any_of(endings_.begin(), endings_.end(),
                       [&](const std::string& ending) { return key.key.ends_with(ending); });
}

// A filled `refusal` means no load, and the plan then returns before its kind and key are set. Not
// being named is no refusal: it is only recorded, for admits_loaded_text to judge.
LoadPlan plan_load(std::string_view url, const NamedSources& named, bool local_files) {
    ResourceKey key = resource_key(url);
    LoadPlan plan;
    switch (key.kind) {
    case ResourceKind::None:
        plan.refusal = "only local files, http(s) and data: URLs are loaded";
        return plan;
    case ResourceKind::File:
        if (!local_files) {
            plan.refusal = "local files are not read for an inspector on another machine";
            return plan;
        }
        break;
    case ResourceKind::Data: {
        // Sized when asked for, so that a load refused for its size is
        // never kept while it waits for its turn.
        const auto size = data_url_size(url);
        if (!size) {
            plan.refusal = "not a well-formed data: URL";
            return plan;
        }
        // A resource of exactly the limit is still accepted. The shift by 20 turns bytes into MiB
        // for the message.
        if (*size > MAX_RESOURCE_BYTES) {
            plan.refusal = "larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
            return plan;
        }
        break;
    }
    case ResourceKind::Web:
        break;
    }
    plan.kind = key.kind;
    // Must come before the key is moved into the plan, as admits reads it.
    plan.named = named.admits(key);
    plan.key = std::move(key.key);
    return plan;
}

// The plan's answer holds only if the load ended at the key it was made for. After a redirect, or
// when a map learned meanwhile names the source, the final key is looked up afresh.
bool admits_loaded_text(const LoadPlan& plan, std::string_view final_key, bool is_map, const NamedSources& named) {
    if (is_map) return true;
    if (plan.named && final_key == plan.key) return true;
    return named.admits({plan.kind, std::string(final_key)});
}

namespace {

// Windows knows a device by a name's stem, what comes before its first dot,
// less the spaces that end it ("nul  .map" is NUL). COM and LPT take a
// digit, where the system's own digits include Latin-1's superscript
// one, two and three (U+00B9, U+00B2, U+00B3).
bool is_reserved_device_name(std::string_view name) {
    // Without a dot, find gives npos and the whole name is the stem.
    std::string_view stem = name.substr(0, name.find('.'));
    while (stem.ends_with(' ')) stem.remove_suffix(1);
    const std::string base = lowered(stem);
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" || base == "conout$")
        return true;
    if (!base.starts_with("com") && !base.starts_with("lpt")) return false;
    // Exactly one digit must follow: "com1.ts" is a device, "com10" and "common" are not.
    const std::string_view digit = std::string_view(base).substr(3);
    return (digit.size() == 1 && is_digit(digit[0])) || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

}  // namespace

// Turns a File key into a path to open: "/C:/src/a.ts" becomes "C:\src\a.ts". Names that Windows
// would read as something other than a plain file name give nullopt.
std::optional<std::string> windows_file_path(std::string_view key) {
    // "/C:/" and at least one name after it.
    if (key.size() < 5 || key[0] != '/' || !is_alpha(key[1]) || key[2] != ':' || key[3] != '/') return std::nullopt;
    if (!is_valid_utf8(key)) return std::nullopt;  // no UTF-16 name to open
    std::string path{key[1], ':'};
    std::string_view rest = key.substr(3);
    // Each turn starts at a '/', takes the name after it and leaves `rest` at the next '/' or
    // empty.
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the '/'
        const std::string_view name = rest.substr(0, rest.find('/'));
        rest.remove_prefix(name.size());
        if (name.empty()) {
            if (!rest.empty()) return std::nullopt;  // "//" inside the path
            break;                                   // a folder: the open fails
        }
        // A backslash would add a separator that the key did not have, and a colon would name a
        // stream of the file.
        for (const char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos)
                return std::nullopt;
        // Windows drops a name's trailing dots and spaces, which would make
        // "con." the console.
        if (name.back() == '.' || name.back() == ' ' || is_reserved_device_name(name)) return std::nullopt;
        path += '\\';
        path += name;
    }
    return path;
}

// Only web URLs with a host go to the browser. The text is kept as given but for bytes outside
// printable ASCII and a few marks: a space (0x20) becomes "%20". '%' is left alone, so existing
// escapes are not escaped twice.
std::optional<std::string> browser_link(std::string_view url) {
    const auto parts = split_url(url);
    if (!parts || !is_web_scheme(parts->scheme) || !parts->has_authority || parts->host.empty()) return std::nullopt;
    static const char* const HEX = "0123456789ABCDEF";
    std::string link;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos)
            link += {'%', HEX[byte >> 4], HEX[byte & 15]};
        else
            link += c;
    }
    return link;
}

// The new load's cost is counted before the comparison, and a total equal to the bound is
// accepted.
bool admits_waiting_load(std::size_t waiting_bytes, std::string_view url) {
    // One load always waits, whatever its size: the URL of the largest map
    // allowed, inline, is larger than the bound.
    return waiting_bytes == 0 || waiting_bytes + waiting_load_cost(url) <= MAX_WAITING_LOAD_BYTES;
}

// A relative location is resolved against the URL that sent it. Only http and https may follow, so
// a server cannot redirect a load to a local file or a data: URL.
std::optional<std::string> redirect_target(std::string_view current, std::string_view location) {
    auto target = resolve_url(current, location);
    if (!target || resource_key(*target).kind != ResourceKind::Web) return std::nullopt;
    return target;
}

namespace {

struct DataPayload {
    bool base64 = false;
    std::string_view text;
};

// The text is a view into `url`, which must outlive it. The first comma ends the header, and
// base64 counts only as the header's last part, in any letter case.
std::optional<DataPayload> data_payload(std::string_view url) {
    if (url.size() < 5 || lowered(url.substr(0, 5)) != "data:") return std::nullopt;
    const auto comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string header = lowered(url.substr(5, comma - 5));
    DataPayload payload;
    payload.base64 = header.ends_with(";base64");
    payload.text = url.substr(comma + 1);
    return payload;
}

// Takes both the standard alphabet and the URL one, so '+' and '-' are both 62.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (is_digit(c)) return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

}  // namespace

// Works out the decoded size without decoding, by the same rules as decode_data_url, which
// reserves that much.
std::optional<std::size_t> data_url_size(std::string_view url) {
    const auto payload = data_payload(url);
    if (!payload) return std::nullopt;
    std::size_t size = 0;
    if (!payload->base64) {
        // An escape counts as one byte: "a%20b" has size 3.
        for (std::size_t i = 0; i < payload->text.size(); ++i, ++size)
            if (payload->text[i] == '%' && i + 2 < payload->text.size() && hex_value(payload->text[i + 1]) >= 0 &&
                hex_value(payload->text[i + 2]) >= 0)
                i += 2;
        return size;
    }
    std::size_t digits = 0;
    for (char c : payload->text) {
        if (base64_value(c) >= 0)
            ++digits;
        else if (c != '=' && c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return std::nullopt;
    }
    // One digit left over carries 6 bits, too few for a byte. Two left over give one byte and
    // three give two: "e30=" has three digits and size 2.
    if (digits % 4 == 1) return std::nullopt;
    return digits / 4 * 3 + (digits % 4 == 0 ? 0 : digits % 4 - 1);
}

std::optional<std::string> decode_data_url(std::string_view url) {
    const auto size = data_url_size(url);
    // Also the check that makes the payload below readable without a test and its base64 free of
    // foreign characters.
    if (!size) return std::nullopt;
    const auto payload = data_payload(url);
    if (!payload->base64) return percent_decode(payload->text);
    std::string out;
    out.reserve(*size);
    unsigned bits = 0;
    int count = 0;
    for (char c : payload->text) {
        const int value = base64_value(c);
        // Only padding and white space can get here, as data_url_size has refused the rest.
        if (value < 0) continue;
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        // For "e30=" the count goes 6, 12, 10: the second digit completes '{' and leaves 4 bits,
        // the third completes '}' and leaves 2, which are dropped.
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// Cuts text into parts of about `most` bytes without splitting a UTF-8 character. A part is empty
// only at the end of the text, so a caller that advances by its size always gets there.
std::string_view text_part(std::string_view text, std::size_t offset, std::size_t most) {
    if (offset >= text.size()) return {};
    const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    // At least one byte is asked for, so that a `most` of 0 still moves on.
    std::size_t end = std::min(text.size(), offset + std::max<std::size_t>(most, 1));
    while (end < text.size() && end > offset && continues(end)) --end;
    // With the three-byte "€" and `most` 2, the end falls back to the offset, so the whole
    // character is taken although it is longer.
    if (end == offset)  // one character longer than `most`
        for (end = offset + 1; end < text.size() && continues(end);) ++end;
    return text.substr(offset, end - offset);
}

// --- Finding the target again --------------------------------------------------

bool names_target(std::string_view page_url, std::string_view socket_url) {
    std::string_view target = socket_url;
    for (std::string_view scheme : {"ws://", "wss://"})
        if (target.starts_with(scheme)) target.remove_prefix(scheme.size());
    // An empty address would be found in every URL.
    if (target.empty()) return false;
    // The page may carry the address encoded in its query, as in "ws=host%3A1%2Fid", hence the
    // decoding before the search.
    return percent_decode(page_url).find(target) != std::string::npos;
}

// --- The window ------------------------------------------------------------

double zoom_factor_after(double current, ZoomChange change) {
    // Must stay in ascending order: the searches below take the first step past the current factor
    // from either end.
    static constexpr double STEPS[] = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 0.8, 0.9, 1.0,
                                       1.1,  1.25,    1.5, 1.75,    2.0,  2.5, 3.0, 4.0, 5.0};
    // Without this margin, zooming in from 0.333 would stop at 1/3, a step with no visible change;
    // with it the next step is 0.5.
    constexpr double CLOSE = 0.001;  // a factor read back from the engine may be rounded
    switch (change) {
    case ZoomChange::Reset:
        return 1.0;
    case ZoomChange::In:
        for (double step : STEPS)
            if (step > current + CLOSE) return step;
        // At or past the last step the factor stays, so a current factor of 6 is not pulled down
        // to 5 by zooming in.
        return std::max(current, STEPS[std::size(STEPS) - 1]);
    case ZoomChange::Out:
        for (auto step = std::rbegin(STEPS); step != std::rend(STEPS); ++step)
            if (*step < current - CLOSE) return *step;
        return std::min(current, STEPS[0]);
    }
    return current;
}

namespace {

// The length of the UTF-8 control character at the start of `text`, or 0:
// C0, DEL and C1, and the bidi controls, which could make a title show its
// URL in another order than it is ("a" U+202E "sj.exe" shows as "aexe.js").
std::size_t control_length(std::string_view text) {
    // Positions past the end read as 0, which fits none of the second or third bytes below, so a
    // sequence cut short is not taken for a control. The caller passes at least one byte.
    const auto byte = [&](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0; };
    if (byte(0) < 0x20 || byte(0) == 0x7F) return 1;
    if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;  // U+0080-U+009F
    if (byte(0) == 0xD8 && byte(1) == 0x9C) return 2;                      // U+061C
    if (byte(0) != 0xE2) return 0;
    const unsigned second = byte(1), third = byte(2);
    const bool bidi = (second == 0x80 && (third == 0x8E || third == 0x8F)) ||  // U+200E, U+200F
                      (second == 0x80 && third >= 0xAA && third <= 0xAE) ||   // U+202A-U+202E
                      (second == 0x81 && third >= 0xA6 && third <= 0xA9);     // U+2066-U+2069
    return bidi ? 3 : 0;
}

}  // namespace

std::string title_for_target(std::string_view base, std::string_view inspected_url) {
    constexpr std::size_t MOST_URL_BYTES = 300;
    // The scan below knows characters by their first bytes, which holds only for valid UTF-8.
    if (!is_valid_utf8(inspected_url)) return std::string(base);
    const std::string_view kept = text_part(inspected_url, 0, MOST_URL_BYTES);
    std::string url;
    for (std::size_t at = 0; at < kept.size();) {
        const std::size_t control = control_length(kept.substr(at));
        // A control becomes one space, however many bytes it has. Other characters are copied byte
        // by byte, since their continuation bytes match no control.
        url += control > 0 ? std::string_view(" ") : kept.substr(at, 1);
        at += std::max<std::size_t>(control, 1);
    }
    // The mark is added after the cut, so the URL part can be 303 bytes long.
    if (kept.size() < inspected_url.size()) url += "\xE2\x80\xA6";  // …
    const auto first = url.find_first_not_of(' ');
    // An empty URL, or one of nothing but spaces and controls, leaves the base title without a
    // dash.
    if (first == std::string::npos) return std::string(base);
    url.erase(0, first);
    url.erase(url.find_last_not_of(' ') + 1);
    return std::string(base) + " \xE2\x80\x94 " + url;  // —
}

}  // namespace varnel
