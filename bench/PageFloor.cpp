// The floor of the page engine's benchmarks: a bare WebKit window, no suite
// code. An undecorated toolkit window titled "JovPageFloor" holding one
// WebKitWebView that loads the address it is given, in WebKit's sandbox as
// the client's pages are. Its size is the client's browser's, given by the
// benchmark that measured it, else that of the browser in a 1200 x 760 main
// window (1194 x 707).
//
//   PageFloor [--size WxH] <address>            shows the page until interrupted
//   PageFloor --bridge [--size WxH] <address>   also answers the page's script
//       messages: window.webkit.messageHandlers.ping.postMessage(text)
//       resolves at once with "pong"; a text "result:<json>" is printed on
//       one line as "result=<json>" and the program exits.
//
// Needs a display; exits 1 without one.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

gboolean Quit(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

gboolean OnPing(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    char* text = jsc_value_to_string(value);
    if (std::strncmp(text, "result:", 7) == 0) {
        std::printf("result=%s\n", text + 7);
        std::fflush(stdout);
        g_idle_add(Quit, nullptr);
    }
    g_free(text);
    JSCValue* pong = jsc_value_new_string(jsc_value_get_context(value), "pong");
    webkit_script_message_reply_return_value(reply, pong);
    g_object_unref(pong);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "PageFloor: no display\n");
        return 1;
    }
    bool bridge = false;
    int width = 1194, height = 707;
    const char* address = nullptr;
    bool usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--bridge") == 0 && !address) {
            bridge = true;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc && !address) {
            usage = std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0;
        } else if (!address && argv[i][0] != '-') {
            address = argv[i];
        } else {
            usage = true;
        }
    }
    if (!address || usage) {
        std::fprintf(stderr, "usage: PageFloor [--bridge] [--size WxH] <address>\n");
        return 2;
    }
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (bridge) {
        g_signal_connect(content, "script-message-with-reply-received::ping", G_CALLBACK(OnPing), nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "ping", nullptr);
    }
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "JovPageFloor");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_unix_signal_add(SIGTERM, Quit, nullptr);
    g_unix_signal_add(SIGINT, Quit, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
    gtk_widget_show_all(window);
    gtk_main();
    gtk_widget_destroy(window);
    return 0;
}
