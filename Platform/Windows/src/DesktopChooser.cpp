// The desktop's chooser (DesktopChooser.h) on GTK 3: a GtkFileChooserDialog
// shown with gtk_widget_show and answered through its "response" signal,
// never gtk_dialog_run, so the caller's own modal loop keeps serving sent
// messages while it is up. Like the rest of the desktop backend it lives on
// the UI thread alone.
#include "DesktopChooser.h"
#include "DisplayBackend.h"
#include "Utf8Text.h"
#include "WinUser.h"

#include <gtk/gtk.h>

#include <cstring>

struct JovDesktopChooser {
    GtkWidget* dialog = nullptr;  // null once answered or closed
    JovChooserAnswer answer;
    bool answering = false;
    bool closed = false;  // closed from inside the answer: freed once it returns
};

namespace {

using jov::text::FromUtf8;
using jov::text::ToUtf8;

// The desktop window GtkBackend mirrors a top-level window in.
GtkWindow* DesktopWindowOf(HWND hwnd) {
    HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
    if (!root) return nullptr;
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it && !found; it = it->next)
        if (g_object_get_data(G_OBJECT(it->data), "jov-hwnd") == root) found = GTK_WINDOW(it->data);
    g_list_free(windows);
    return found;
}

// GTK 3 matches patterns case by case; Windows filters ("*.jpg") take
// "SHOT.JPG" as well.
std::string AnyCase(const std::string& pattern) {
    std::string out;
    bool inClass = false;
    for (char c : pattern) {
        if (inClass || !g_ascii_isalpha(c)) {
            if (c == '[') inClass = true;
            if (c == ']') inClass = false;
            out += c;
            continue;
        }
        out += '[';
        out += g_ascii_tolower(c);
        out += g_ascii_toupper(c);
        out += ']';
    }
    return out;
}

// The folder to show first: the one asked for or, when it is not there
// yet (an install folder to be made), the nearest folder above it; with
// none given the process's current folder, as on Windows (GTK would open
// its list of recent files, where a typed path goes nowhere).
gchar* ShownFolder(const std::wstring& asked) {
    if (asked.empty()) return g_get_current_dir();
    gchar* folder = g_strdup(ToUtf8(asked).c_str());
    while (!g_file_test(folder, G_FILE_TEST_IS_DIR)) {
        gchar* up = g_path_get_dirname(folder);
        const bool top = std::strcmp(up, folder) == 0;
        g_free(folder);
        folder = up;
        if (top) break;
    }
    return folder;
}

void AddFilters(GtkFileChooser* chooser, const JovChooserRequest& request) {
    for (size_t i = 0; i < request.filters.size(); ++i) {
        const JovChooserFilter& filter = request.filters[i];
        GtkFileFilter* gtkFilter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtkFilter, ToUtf8(filter.name).c_str());
        const std::string patterns = ToUtf8(filter.patterns);
        gchar** parts = g_strsplit(patterns.c_str(), ";", -1);
        for (gchar** part = parts; *part; ++part) {
            g_strstrip(*part);
            if (**part) gtk_file_filter_add_pattern(gtkFilter, AnyCase(*part).c_str());
        }
        g_strfreev(parts);
        gtk_file_chooser_add_filter(chooser, gtkFilter);  // takes the floating reference
        if (i == request.filter) gtk_file_chooser_set_filter(chooser, gtkFilter);
    }
}

void Dismiss(JovDesktopChooser* chooser) {
    GtkWidget* dialog = chooser->dialog;
    if (!dialog) return;
    chooser->dialog = nullptr;
    g_signal_handlers_disconnect_by_data(dialog, chooser);
    gtk_widget_destroy(dialog);
}

void OnResponse(GtkDialog* dialog, gint response, JovDesktopChooser* chooser) {
    const bool accepted = response == GTK_RESPONSE_ACCEPT;
    std::wstring path;
    if (accepted) {
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (!name) {  // not a local file: nothing the caller could open
            gtk_widget_error_bell(GTK_WIDGET(dialog));
            return;
        }
        path = FromUtf8(name);
        g_free(name);
    }
    chooser->answering = true;
    const bool taken = chooser->answer(accepted, path);
    chooser->answering = false;
    if (chooser->closed) {
        delete chooser;
        return;
    }
    if (!taken) {
        if (chooser->dialog) gtk_widget_error_bell(chooser->dialog);
        return;
    }
    Dismiss(chooser);
}

}  // namespace

HJOVCHOOSER JovOpenDesktopChooser(const JovChooserRequest& request, JovChooserAnswer answer) {
    if (!platform_display::IsUiThread() || !answer) return nullptr;
    const bool folder = request.kind == JovChooserKind::Folder;
    GtkWindow* owner = DesktopWindowOf(request.owner);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        ToUtf8(request.title).c_str(), owner,
        folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, folder ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    // Return in the location entry answers, as the button would.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (owner) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    GtkFileChooser* fileChooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(fileChooser, TRUE);
    if (!folder) AddFilters(fileChooser, request);
    gchar* shown = ShownFolder(request.folder);
    gtk_file_chooser_set_current_folder(fileChooser, shown);
    g_free(shown);
    if (!request.selected.empty()) {
        const std::string selected = ToUtf8(request.selected);
        if (g_file_test(selected.c_str(), G_FILE_TEST_IS_REGULAR))
            gtk_file_chooser_set_filename(fileChooser, selected.c_str());
    }
    auto* chooser = new JovDesktopChooser;
    chooser->dialog = dialog;
    chooser->answer = std::move(answer);
    g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), chooser);
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    return chooser;
}

void JovCloseDesktopChooser(HJOVCHOOSER chooser) {
    if (!chooser) return;
    // Only the UI thread opens one, and its dialog is GTK's.
    JOV_REQUIRE_UI_THREAD();
    Dismiss(chooser);
    if (chooser->answering) {
        chooser->closed = true;
        return;
    }
    delete chooser;
}
