// Download destinations (see window_gtk_downloads.h).
#include "window_gtk_downloads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace varnel_gtk {

namespace {

void on_download_failed(WebKitDownload* download, GError*, gpointer) {
    // The name was reserved with an empty file; give it back.
    const char* path = webkit_download_get_destination(download);
    if (path == nullptr) return;
    struct stat st {};
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(path);
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
    auto* host = static_cast<const VarnelHost*>(data);
    char* path = host->download_path(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir(),
                                     suggested != nullptr ? suggested : "");
    // The file at `path` is the reservation this download writes over.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, path);
    std::free(path);
    return TRUE;
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

}  // namespace

void watch_downloads(const VarnelHost* host, WebKitNetworkSession* session) {
    g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), const_cast<VarnelHost*>(host));
}

}  // namespace varnel_gtk
