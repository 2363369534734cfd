// A picture of a whole X display, for watching a client that runs on a
// virtual display (scripts/run.sh starts one where there is no desktop).
//
//   JovScreenshot DISPLAY FILE.png     e.g. JovScreenshot :99 shot.png
//
// The display's authority comes from XAUTHORITY, as for any X client.
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: JovScreenshot DISPLAY FILE.png\n");
        return 2;
    }
    Display* display = XOpenDisplay(argv[1]);
    if (display == nullptr) {
        std::fprintf(stderr, "JovScreenshot: cannot open display %s\n", argv[1]);
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    // The root window shows what every window on it shows.
    cairo_surface_t* root = cairo_xlib_surface_create(display, RootWindow(display, screen),
                                                      DefaultVisual(display, screen), width, height);
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(picture);
    cairo_set_source_surface(cr, root, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(picture, argv[2]);
    cairo_surface_destroy(picture);
    cairo_surface_destroy(root);
    XCloseDisplay(display);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "JovScreenshot: cannot write %s: %s\n", argv[2], cairo_status_to_string(status));
        return 1;
    }
    std::printf("%s: %dx%d of display %s\n", argv[2], width, height, argv[1]);
    return 0;
}
