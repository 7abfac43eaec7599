// Checks that every JavaScript file of a front-end folder parses in
// JavaScriptCore, the engine the Linux window runs it in: as a module, or
// failing that as a classic script (the injected scripts are classic).
// A bundler's output can use syntax another engine already has and this one
// lacks; the page would then fail only when that file is first loaded.
//
//   jsc_syntax <folder>
//
// Prints "<file>:<line>: <message>" for each file that parses neither way
// and exits 1 then; 0 when every file parses.
#include <jsc/jsc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> javascript_files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".js") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// An empty string when the text parses in that mode, else "line: message".
std::string syntax_error(JSCContext* context, const std::string& text, JSCCheckSyntaxMode mode, const char* uri) {
    JSCException* exception = nullptr;
    const JSCCheckSyntaxResult result =
        jsc_context_check_syntax(context, text.data(), static_cast<gssize>(text.size()), mode, uri, 1, &exception);
    if (result == JSC_CHECK_SYNTAX_RESULT_SUCCESS) return {};
    std::string message = "does not parse";
    if (exception) {
        message = std::to_string(jsc_exception_get_line_number(exception)) + ": " + jsc_exception_get_message(exception);
        g_object_unref(exception);
    }
    return message;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !fs::is_directory(argv[1])) {
        std::fprintf(stderr, "usage: jsc_syntax <front-end folder>\n");
        return 2;
    }
    const fs::path folder = argv[1];
    JSCContext* context = jsc_context_new();
    int failed = 0;
    std::size_t checked = 0;
    for (const fs::path& file : javascript_files(folder)) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string name = fs::relative(file, folder).generic_string();
        const std::string uri = "file:///" + name;
        const std::string as_module = syntax_error(context, text.str(), JSC_CHECK_SYNTAX_MODE_MODULE, uri.c_str());
        if (!as_module.empty() &&
            !syntax_error(context, text.str(), JSC_CHECK_SYNTAX_MODE_SCRIPT, uri.c_str()).empty()) {
            std::fprintf(stderr, "%s:%s\n", name.c_str(), as_module.c_str());
            ++failed;
        }
        ++checked;
    }
    g_object_unref(context);
    if (failed) {
        std::fprintf(stderr, "jsc_syntax: %d of %zu JavaScript files in %s do not parse in JavaScriptCore %u.%u\n",
                     failed, checked, argv[1], jsc_get_major_version(), jsc_get_minor_version());
        return 1;
    }
    std::printf("jsc_syntax: %zu JavaScript files parse in JavaScriptCore %u.%u\n", checked, jsc_get_major_version(),
                jsc_get_minor_version());
    return 0;
}
