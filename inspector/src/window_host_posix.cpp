// The services the executable offers the GUI module (see window_backend.h):
// the compiled-in front-end on the private scheme, download names that
// replace nothing, finding the target again, and whether local files may
// be read.
#include "window_host_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "assets.h"
#include "host_services.h"
#include "window.h"

namespace varnel {

namespace {

void serve_scheme(const char* webview_id, const VarnelSchemeRequest* request, VarnelRespondFn respond,
                  void* respond_context) {
    DevtoolsRequest value;
    value.method = request->method != nullptr ? request->method : "";
    value.uri = request->uri != nullptr ? request->uri : "";
    for (size_t i = 0; i < request->header_count; ++i)
        value.headers.push_back({request->headers[i].name, request->headers[i].value});
    const auto* body = reinterpret_cast<const std::byte*>(request->body);
    value.body.assign(body, body + request->body_size);

    handle_devtools_request(webview_id != nullptr ? webview_id : "", std::move(value),
                            [&](DevtoolsResponse response) {
                                std::vector<VarnelHeader> headers;
                                for (const auto& h : response.headers)
                                    headers.push_back({h.name.c_str(), h.value.c_str()});
                                const VarnelSchemeResponse out{
                                    response.status, headers.data(), headers.size(),
                                    reinterpret_cast<const unsigned char*>(response.body.data()),
                                    response.body.size()};
                                respond(respond_context, &out);
                            });
}

char* download_path(const char* xdg_download_dir, const char* home, const char* suggested) {
    const std::string directory = download_directory(xdg_download_dir, home != nullptr ? home : "/",
                                                     [](const std::string& p) {
                                                         struct stat st {};
                                                         return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                                                     });
    // The name is reserved by creating the file: another download choosing
    // a name a moment later sees it taken. A folder where nothing can be
    // created ends the search; the engine then reports why it cannot write.
    const std::string path = unique_download_path(directory, suggested, [](const std::string& p) {
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return false;
        }
        return errno == EEXIST;
    });
    return strdup(path.c_str());
}

char* rediscover(int* local_files) {
    *local_files = 0;
    const HostServices* services = host_services();
    if (services == nullptr || !services->rediscover) return nullptr;
    const std::optional<FoundTarget> found = services->rediscover();
    if (!found) return nullptr;
    *local_files = found->local_files ? 1 : 0;
    return strdup(web_view_url(found->front_end_url).c_str());
}

char* target_url() {
    const HostServices* services = host_services();
    return strdup(services != nullptr && services->target_name ? services->target_name->get().c_str() : "");
}


}  // namespace

const VarnelHost& module_host() {
    static VarnelHost host{};
    const HostServices* services = host_services();
    host = {VARNEL_BACKEND_ABI, serve_scheme, download_path, rediscover, target_url,
            services != nullptr && services->local_files ? 1 : 0};
    return host;
}

}  // namespace varnel
