/* Start-up trace for the launch benchmark, preloaded into the viewer
 * (LD_PRELOAD). It wraps a few library calls the viewer's window back-end
 * makes and writes "<unix ms> <event>" lines to the file named by
 * LAUNCH_TRACE_FILE, so the benchmark can say where the seconds go.
 * Benchmark tooling only; the viewer knows nothing about it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static FILE *trace_file(void) {
    static FILE *f;
    static int tried;
    if (!tried) {
        tried = 1;
        const char *path = getenv("LAUNCH_TRACE_FILE");
        if (path) f = fopen(path, "a");
        if (f) setvbuf(f, NULL, _IOLBF, 0);
    }
    return f;
}

static void mark(const char *fmt, ...) {
    FILE *f = trace_file();
    if (!f) return;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    fprintf(f, "%.3f %d ", ts.tv_sec * 1e3 + ts.tv_nsec / 1e6, (int)getpid());
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    fputc('\n', f);
}

/* The GUI libraries are loaded privately by the module, so look them up by name. */
static void *lib_symbol(const char *lib, const char *name) {
    void *h = dlopen(lib, RTLD_LAZY | RTLD_NOLOAD);
    return h ? dlsym(h, name) : NULL;
}

__attribute__((constructor)) static void started(void) { mark("process started"); }

void *dlopen(const char *file, int mode) {
    static void *(*real)(const char *, int);
    if (!real) real = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
    void *h = real(file, mode);
    if (file && strstr(file, "window_gtk.so") && !(mode & RTLD_NOLOAD)) mark("module loaded");
    return h;
}

int gtk_init_check(void) {
    int (*real)(void) = (int (*)(void))lib_symbol("libgtk-4.so.1", "gtk_init_check");
    mark("GTK init begins");
    int ok = real();
    mark("display open, GTK ready");
    return ok;
}

void gtk_window_present(void *window) {
    void (*real)(void *) = (void (*)(void *))lib_symbol("libgtk-4.so.1", "gtk_window_present");
    real(window);
    mark("window presented");
}

void webkit_web_view_load_uri(void *view, const char *uri) {
    void (*real)(void *, const char *) =
        (void (*)(void *, const char *))lib_symbol("libwebkitgtk-6.0.so.4", "webkit_web_view_load_uri");
    mark("web view created, navigation starts");
    real(view, uri);
}

void *g_subprocess_launcher_spawnv(void *launcher, const char *const *argv, void **error) {
    void *(*real)(void *, const char *const *, void **) =
        (void *(*)(void *, const char *const *, void **))lib_symbol("libgio-2.0.so.0", "g_subprocess_launcher_spawnv");
    const char *exe = argv && argv[0] ? strrchr(argv[0], '/') : NULL;
    for (int i = 0; argv && argv[i]; ++i)
        if (strstr(argv[i], "WebKit") && strchr(argv[i], '/')) exe = strrchr(argv[i], '/');
    mark("spawn %s", exe ? exe + 1 : "?");
    return real(launcher, argv, error);
}

void webkit_uri_scheme_request_finish_with_response(void *request, void *response) {
    static void (*real)(void *, void *);
    static const char *(*get_path)(void *);
    static unsigned served;
    if (!real) {
        real = (void (*)(void *, void *))lib_symbol("libwebkitgtk-6.0.so.4",
                                                    "webkit_uri_scheme_request_finish_with_response");
        get_path = (const char *(*)(void *))lib_symbol("libwebkitgtk-6.0.so.4", "webkit_uri_scheme_request_get_path");
    }
    mark("served %u %s", ++served, get_path ? get_path(request) : "?");
    real(request, response);
}
