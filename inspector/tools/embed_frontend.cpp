// embed_frontend: turns a front-end directory into the program's asset table.
//
//   embed_frontend [--coff] [--table <name>] <dir> <out.cpp> <out.s> <out.d>
//
// --coff writes the assembly for Windows (PE/COFF) objects rather than ELF.
// --table names the function that returns the table (default
// frontend_assets, whose folder must hold js_app.html); the GUI module
// carries its page scripts in a table of its own made the same way.
//
// Every regular file below <dir> becomes one entry, its path relative to
// <dir> with components joined by '/'. Entries are sorted byte-wise (as
// unsigned bytes, no locale) and written as:
//   <out.s>   one `.incbin` per file into read-only data, so the assembler
//             copies the bytes straight from disk and the compiler never sees
//             them; each blob checks its own size so a file that changed
//             after this step ran cannot go unnoticed;
//   <out.cpp> the constant `FrontendAsset` array over those blobs and
//             `varnel::frontend_assets()`;
//   <out.d>   a depfile naming every file and directory read, so the build
//             runs this step again when a file is added, removed or changed.
// Output files are written only when their text changes; the assembly names
// each file's size and time stamp, so any change to a file changes it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string path;   // relative, '/'-separated
    fs::path file;      // absolute
    std::uintmax_t size = 0;
    long long mtime_ns = 0;
};

struct Failure {
    std::string message;
};

[[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

// The table's function and the prefix of its blobs' symbols.
std::string table_function = "frontend_assets";
std::string symbol_prefix = "varnel_frontend_file_";

// A C++ string literal for arbitrary bytes. Octal escapes are always three
// digits, so a following digit can never extend them.
std::string cpp_literal(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// A string for the GNU assembler; the same escapes are understood there.
std::string asm_string(const std::string& bytes) { return cpp_literal(bytes); }

// Make-style depfile escaping as ninja and make read it.
std::string dep_escape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        if (c == '\n') fail("a path in the front-end directory contains a line feed: " + path);
        out += c;
    }
    return out;
}

void write_if_changed(const fs::path& file, const std::string& text) {
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == text) return;
        }
    }
    fs::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) fail("could not write " + tmp.string());
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (ec) fail("could not write " + file.string() + ": " + ec.message());
}

void collect(const fs::path& root, std::vector<Entry>& entries, std::vector<fs::path>& dirs) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec) fail("could not read the front-end directory " + root.string() + ": " + ec.message());
    dirs.push_back(root);
    for (; it != end; it.increment(ec)) {
        if (ec) fail("could not read " + it->path().string() + ": " + ec.message());
        const fs::directory_entry& de = *it;
        if (de.is_directory(ec)) {
            if (de.is_symlink(ec)) {
                fail("the front-end directory holds a link to a directory, which is not followed: " +
                     de.path().string());
            }
            dirs.push_back(de.path());
            continue;
        }
        if (!de.is_regular_file(ec)) {
            fail("not a regular file: " + de.path().string());
        }
        std::string rel = de.path().lexically_relative(root).generic_string();
        if (rel.find('\\') != std::string::npos) {
            // Lookups turn every backslash into '/', so such a file could never be served.
            fail("a file name in the front-end directory contains a backslash: " + rel);
        }
        std::uintmax_t size = de.file_size(ec);
        if (ec) fail("could not read " + de.path().string() + ": " + ec.message());
        auto mtime = de.last_write_time(ec);
        if (ec) fail("could not read " + de.path().string() + ": " + ec.message());
        long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
        entries.push_back({std::move(rel), de.path(), size, ns});
    }
}

std::string make_cpp(const std::vector<Entry>& entries, const fs::path& root) {
    std::ostringstream o;
    o << "// Generated by embed_frontend from " << root.generic_string() << ". Do not edit.\n"
      << "#include \"assets.h\"\n\n"
      << "extern \"C\" {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        o << "extern const std::byte " << symbol_prefix << i << "[];\n";
    }
    o << "}\n\nnamespace varnel {\nnamespace {\n\n"
      << "constexpr FrontendAsset kFrontendFiles[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        o << "    {std::string_view(" << cpp_literal(e.path) << ", " << e.path.size() << "), "
          << "{" << symbol_prefix << i << ", " << e.size << "}},\n";
    }
    o << "};\n\n"
      << "constexpr AssetTable kFrontendTable{std::span<const FrontendAsset>(kFrontendFiles)};\n\n"
      << "}  // namespace\n\n"
      << "const AssetTable& " << table_function << "() { return kFrontendTable; }\n\n"
      << "}  // namespace varnel\n";
    return o.str();
}

std::string make_asm(const std::vector<Entry>& entries, bool coff) {
    std::ostringstream o;
    o << "# Generated by embed_frontend. Do not edit.\n";
    // COFF knows no .hidden, .type, .size or @progbits; "dr" is its
    // read-only data, which the linker merges into .rdata.
    if (coff)
        o << "\t.section .rdata$varnel_frontend,\"dr\"\n";
    else
        o << "\t.section .rodata.varnel_frontend,\"a\",@progbits\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::string sym = symbol_prefix + std::to_string(i);
        // The time stamp changes this text whenever a file does, even at the
        // same size, so the assembler reads the new bytes.
        o << "# " << e.size << " bytes, modified " << e.mtime_ns << "\n"
          << "\t.balign 16\n"
          << "\t.globl " << sym << "\n";
        if (!coff) o << "\t.hidden " << sym << "\n\t.type " << sym << ", @object\n";
        o << sym << ":\n"
          << "\t.incbin " << asm_string(e.file.string()) << "\n";
        if (!coff) o << "\t.size " << sym << ", . - " << sym << "\n";
        o << "\t.if . - " << sym << " - " << e.size << "\n"
          << "\t.error " << asm_string(e.path + " changed size since the asset table was generated")
          << "\n\t.endif\n";
    }
    if (!coff) o << "\t.section .note.GNU-stack,\"\",@progbits\n";
    return o.str();
}

std::string make_depfile(const std::vector<Entry>& entries, const std::vector<fs::path>& dirs,
                         const fs::path& target) {
    std::string o = dep_escape(target.string()) + ":";
    for (const fs::path& d : dirs) o += " \\\n  " + dep_escape(d.string());
    for (const Entry& e : entries) o += " \\\n  " + dep_escape(e.file.string());
    return o + "\n";
}

int run(int argc, char** argv) {
    const bool coff = argc > 1 && std::string(argv[1]) == "--coff";
    if (coff) {
        --argc;
        ++argv;
    }
    if (argc > 2 && std::string(argv[1]) == "--table") {
        table_function = argv[2];
        symbol_prefix = "varnel_" + table_function + "_file_";
        argc -= 2;
        argv += 2;
    }
    if (argc != 5) {
        fail("usage: embed_frontend [--coff] [--table <name>] <front-end dir> <out.cpp> <out.s> <out.d>");
    }
    std::error_code ec;
    fs::path root = fs::absolute(argv[1], ec).lexically_normal();
    if (!root.empty() && root.filename().empty()) root = root.parent_path();  // trailing '/'
    if (!fs::is_directory(root, ec)) {
        fail("the front-end directory " + root.string() + " does not exist or is not a directory");
    }
    const fs::path out_cpp = fs::absolute(argv[2]);
    const fs::path out_asm = fs::absolute(argv[3]);
    const fs::path out_dep = fs::absolute(argv[4]);

    std::vector<Entry> entries;
    std::vector<fs::path> dirs;
    collect(root, entries, dirs);
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned char: exactly the byte-wise order lookups rely on.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });
    if (entries.empty()) fail("the front-end directory " + root.string() + " holds no files");
    if (table_function == "frontend_assets" &&
        !std::binary_search(entries.begin(), entries.end(), Entry{"js_app.html", {}, 0, 0},
                            [](const Entry& a, const Entry& b) { return a.path < b.path; })) {
        fail("the front-end directory " + root.string() +
             " has no js_app.html at its root, the page the viewer opens");
    }

    write_if_changed(out_asm, make_asm(entries, coff));
    write_if_changed(out_cpp, make_cpp(entries, root));
    // The depfile is rewritten every time: its time stamp tells the build
    // that this step has seen the directory as it is now.
    fs::remove(out_dep, ec);
    write_if_changed(out_dep, make_depfile(entries, dirs, out_cpp));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::cerr << "embed_frontend: " << f.message << "\n";
    } catch (const std::exception& e) {
        std::cerr << "embed_frontend: " << e.what() << "\n";
    }
    return 1;
}
