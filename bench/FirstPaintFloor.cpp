// The floor of the login window's first-paint benchmark: a process that
// opens an empty undecorated toolkit window of the login window's size
// (400 x 490) and reports, on one line, the time from its own start to the
// window's first draw, then exits:
//
//   firstPaintMs=<milliseconds>
//
// The start is the launcher's clock when it passes one (JOV_LAUNCH_NS: its
// CLOCK_MONOTONIC in nanoseconds, read just before it spawned this process,
// as the benchmark does for the client too), else the process's start time
// from /proc (10 ms steps). Needs a display; exits 1 without one.
#include <gtk/gtk.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double NowMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Milliseconds since this process started.
double SinceStartMs() {
    if (const char* launch = std::getenv("JOV_LAUNCH_NS"); launch && *launch)
        return NowMs(CLOCK_MONOTONIC) - std::strtod(launch, nullptr) / 1e6;
    // Field 22 of /proc/self/stat: the start in clock ticks since boot;
    // the command name (field 2) may hold spaces, so count after its ')'.
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    const double startMs = std::strtod(field.c_str(), nullptr) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return NowMs(CLOCK_BOOTTIME) - startMs;
}

gboolean FirstDraw(GtkWidget*, cairo_t*, gpointer) {
    static bool reported = false;
    if (!reported) {
        reported = true;
        std::printf("firstPaintMs=%.1f\n", SinceStartMs());
        std::fflush(stdout);
        gtk_main_quit();
    }
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "FirstPaintFloor: no display\n");
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 490);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(FirstDraw), nullptr);
    gtk_widget_show(window);
    gtk_main();
    gtk_widget_destroy(window);
    return 0;
}
