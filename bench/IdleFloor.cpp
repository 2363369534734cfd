// The floor of the desktop idle benchmark: a process that opens an empty
// undecorated toolkit window of the main window's size (1200 x 760), titled
// "JovIdleFloor", and sits in the toolkit's loop until it is interrupted.
// Needs a display; exits 1 without one.
#include <gtk/gtk.h>

#include <glib-unix.h>
#include <signal.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "IdleFloor: no display\n");
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "JovIdleFloor");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 760);
    g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    g_unix_signal_add(SIGINT, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_widget_show(window);
    gtk_main();
    gtk_widget_destroy(window);
    return 0;
}
