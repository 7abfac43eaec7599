// WebKitGTK blinks the caret of a focused text field for as long as it has
// the focus, and every blink is a frame of the whole view drawn in this
// process; in the editors it blinks unseen, under their own caret. The
// engine follows the toolkit's blink time as it changes, so after each key
// press or click (once the page has had it) the viewer asks the page where
// the focus is: in a plain text field the caret blinks at the desktop's
// rate; anywhere else the blink time becomes one so long that the engine's
// caret no longer blinks. The next input gives the desktop's time back
// before the page sees it.
//  - A caret frozen so stays in its phase, shown or not: so it is frozen
//    only where it is not the one the user sees.
//  - Turning blinking off instead leaves WebKit 2.50 asking for a frame at
//    every vertical blank.
#include "window_gtk_caret.h"

#include <memory>
#include <string>

#include "caret_pacing.h"
#include "page_scripts.h"
#include "window_gtk_page.h"

namespace varnel_gtk {

namespace {

varnel::CaretPacing desktop_pacing(int* blink_time_ms) {
    gboolean blinks = TRUE;
    int timeout_s = 10;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-time", blink_time_ms,
                 "gtk-cursor-blink-timeout", &timeout_s, nullptr);
    return varnel::caret_pacing({blinks != FALSE, *blink_time_ms, timeout_s});
}

struct EngineCaret {
    WebKitWebView* view = nullptr;
    int desktop_blink_time_ms = 0;
    int frozen_blink_time_ms = 0;
    guint question = 0;  // the pending look at the focus
    bool frozen = false;
    unsigned inputs = 0;  // tells an answer that input has overtaken
};

void set_blink_time(int ms) {
    GtkSettings* settings = gtk_settings_get_default();  // none once the display has closed
    if (settings != nullptr) g_object_set(settings, "gtk-cursor-blink-time", ms, nullptr);
}

struct FocusQuestion {
    std::weak_ptr<EngineCaret> caret;  // the view may be gone when the answer comes
    unsigned inputs;
};

void on_focus_answer(GObject* view, GAsyncResult* result, gpointer data) {
    auto* question = static_cast<FocusQuestion*>(data);
    JSCValue* plain = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    const std::shared_ptr<EngineCaret> caret = question->caret.lock();
    // No answer (no document yet) is no plain text field: a field focused
    // later without input shows its caret, only unblinking.
    if (caret && caret->inputs == question->inputs && (plain == nullptr || !jsc_value_to_boolean(plain))) {
        caret->frozen = true;
        set_blink_time(caret->frozen_blink_time_ms);
    }
    if (plain != nullptr) g_object_unref(plain);
    delete question;
}

gboolean ask_where_the_focus_is(gpointer data) {
    const std::shared_ptr<EngineCaret>& caret = *static_cast<std::shared_ptr<EngineCaret>*>(data);
    caret->question = 0;
    if (caret->view == nullptr) return G_SOURCE_REMOVE;
    const std::string script = varnel::page_script("plain_text_focus.js");
    webkit_web_view_evaluate_javascript(caret->view, script.c_str(), -1, "varnel-caret", nullptr, nullptr,
                                        on_focus_answer, new FocusQuestion{caret, caret->inputs});
    return G_SOURCE_REMOVE;
}

// Time for the page to have handled the input (a click moves the focus).
constexpr guint SETTLE_MS = 150;

void on_input(std::shared_ptr<EngineCaret>* held) {
    EngineCaret* caret = held->get();
    ++caret->inputs;
    if (caret->frozen) set_blink_time(caret->desktop_blink_time_ms);
    caret->frozen = false;
    if (caret->question != 0) g_source_remove(caret->question);
    caret->question = caret->view != nullptr ? g_timeout_add(SETTLE_MS, ask_where_the_focus_is, held) : 0;
}

gboolean on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    const GdkEventType type = gdk_event_get_event_type(event);
    if (type == GDK_KEY_PRESS || type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN)
        on_input(static_cast<std::shared_ptr<EngineCaret>*>(data));
    return FALSE;  // seen, not taken
}

constexpr char CARET_KEY[] = "varnel-engine-caret";

void on_active(GtkWindow* window, GParamSpec*, gpointer view) {
    auto* held = static_cast<std::shared_ptr<EngineCaret>*>(g_object_get_data(G_OBJECT(view), CARET_KEY));
    if (held != nullptr && gtk_window_is_active(window)) on_input(held);
}

// A view being destroyed may outlive its last question; it is asked no more.
void on_view_destroy(GtkWidget*, gpointer data) {
    EngineCaret* caret = static_cast<std::shared_ptr<EngineCaret>*>(data)->get();
    if (caret->question != 0) g_source_remove(caret->question);
    caret->question = 0;
    caret->view = nullptr;
}

void release(gpointer data) {
    auto* held = static_cast<std::shared_ptr<EngineCaret>*>(data);
    if ((*held)->question != 0) g_source_remove((*held)->question);
    if ((*held)->frozen) set_blink_time((*held)->desktop_blink_time_ms);
    delete held;
}

}  // namespace

void add_caret_script(WebKitUserContentManager* content) {
    int blink_time_ms = 0;
    const varnel::CaretPacing pacing = desktop_pacing(&blink_time_ms);
    const std::string source = varnel::page_script("caret_blink.js") + "({ blinks: " +
                               (pacing.blinks ? "true" : "false") +
                               ", timeoutMs: " + std::to_string(pacing.timeout_ms) + " });";
    add_document_start_script(content, source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
}

void pace_engine_caret(GtkWindow* window, WebKitWebView* view) {
    auto caret = std::make_shared<EngineCaret>();
    caret->view = view;
    const varnel::CaretPacing pacing = desktop_pacing(&caret->desktop_blink_time_ms);
    if (!pacing.blinks) return;
    caret->frozen_blink_time_ms = pacing.frozen_blink_time_ms;
    auto* held = new std::shared_ptr<EngineCaret>(std::move(caret));
    // All go with the view: the data, the controller and the handlers.
    g_object_set_data_full(G_OBJECT(view), CARET_KEY, held, release);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), held);
    GtkEventController* watch = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(watch, GTK_PHASE_CAPTURE);
    g_signal_connect(watch, "event", G_CALLBACK(on_event), held);
    gtk_widget_add_controller(GTK_WIDGET(view), watch);
    g_signal_connect_object(window, "notify::is-active", G_CALLBACK(on_active), view, G_CONNECT_DEFAULT);
    on_input(held);
}

}  // namespace varnel_gtk
