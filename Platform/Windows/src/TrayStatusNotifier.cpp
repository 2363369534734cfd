// Tray icons on a desktop: each icon is a StatusNotifierItem on the session
// bus (through appindicator), titled with the icon's tip. A StatusNotifier
// item has no click events of its own to give: the host shows the item's menu
// on a click, and the middle button activates one chosen menu item. So each
// icon gets a small menu that stands for the mouse on Windows:
//   - the first item (labelled with the tip, and the middle button's target)
//     is the double-click that opens the program's window;
//   - "Menu" is the right click, after which the program shows its own menu
//     at the pointer, as it does on Windows.
// Everything here runs in GLib's default main context: the UI thread's waits
// iterate it.
#include "DesktopSession.h"
#include "PlatformNoticeRaise.h"
#include "TrayDesktop.h"
#include "Utf8Text.h"
#include "WinUser.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace platform_tray {
namespace {

// The subset makes no icon pictures of its own (nothing creates an HICON):
// the item shows the theme's program icon.
constexpr const char* kIconName = "application-x-executable";

struct Item {
    IconState state;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    GtkWidget* open = nullptr;
};

void Post(const Item& item, std::initializer_list<UINT> mouse) {
    const IconState& s = item.state;
    if (s.callbackMessage == 0) return;
    POINT pointer{};
    ::GetCursorPos(&pointer);
    for (UINT message : mouse) {
        if (s.version >= 4)
            ::PostMessageW(s.hWnd, s.callbackMessage, MAKEWPARAM(pointer.x, pointer.y), MAKELPARAM(message, s.id));
        else
            ::PostMessageW(s.hWnd, s.callbackMessage, s.id, message);
    }
}

void OnOpen(GtkMenuItem*, gpointer data) {
    Post(*static_cast<Item*>(data), {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP});
}

void OnMenu(GtkMenuItem*, gpointer data) {
    const Item& item = *static_cast<Item*>(data);
    if (item.state.version >= 4)
        Post(item, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU});
    else
        Post(item, {WM_RBUTTONDOWN, WM_RBUTTONUP});
}

std::string TipText(const IconState& state) {
    const std::string tip = jov::text::ToUtf8(state.tip);
    return tip.empty() ? std::string("Open") : tip;
}

// Said once: a session bus without a StatusNotifier host shows no item
// (appindicator falls back to an XEmbed tray icon where there is a tray).
void CheckForHost(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    if (!owned)
        jov::platform::RaiseNotice("tray: no StatusNotifier host on the session bus; "
                                   "the tray icon is not shown until one starts");
}

class StatusNotifierTray final : public DesktopTray {
public:
    explicit StatusNotifierTray(GDBusConnection* bus) : m_bus(bus) {}

    void Show(const IconState& state) override {
        auto* job = new std::pair<StatusNotifierTray*, IconState>(this, state);
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* job = static_cast<std::pair<StatusNotifierTray*, IconState>*>(data);
                job->first->ShowNow(job->second);
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::pair<StatusNotifierTray*, IconState>*>(data); });
    }

    void Remove(HWND hWnd, UINT id) override {
        auto* job = new Key{this, hWnd, id};
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* key = static_cast<Key*>(data);
                key->tray->RemoveNow(key->hWnd, key->id);
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<Key*>(data); });
    }

private:
    struct Key {
        StatusNotifierTray* tray;
        HWND hWnd;
        UINT id;
    };

    Item* Find(HWND hWnd, UINT id) {
        for (auto& item : m_items)
            if (item->state.hWnd == hWnd && item->state.id == id) return item.get();
        return nullptr;
    }

    void ShowNow(const IconState& state) {
        if (!platform_display::OnDesktop()) return;
        Item* item = Find(state.hWnd, state.id);
        if (item == nullptr) item = Create(state);
        item->state = state;
        const std::string tip = TipText(state);
        app_indicator_set_title(item->indicator, tip.c_str());
        app_indicator_set_icon_full(item->indicator, kIconName, tip.c_str());
        gtk_menu_item_set_label(GTK_MENU_ITEM(item->open), tip.c_str());
        app_indicator_set_status(item->indicator,
                                 state.hidden ? APP_INDICATOR_STATUS_PASSIVE : APP_INDICATOR_STATUS_ACTIVE);
    }

    Item* Create(const IconState& state) {
        static std::atomic<unsigned> serial{0};
        const std::string id = "jov-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        auto item = std::make_unique<Item>();
        item->state = state;
        item->menu = gtk_menu_new();
        g_object_ref_sink(item->menu);
        item->open = gtk_menu_item_new_with_label(TipText(state).c_str());
        GtkWidget* menu = gtk_menu_item_new_with_label("Menu");
        g_signal_connect(item->open, "activate", G_CALLBACK(OnOpen), item.get());
        g_signal_connect(menu, "activate", G_CALLBACK(OnMenu), item.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(item->menu), item->open);
        gtk_menu_shell_append(GTK_MENU_SHELL(item->menu), menu);
        gtk_widget_show_all(item->menu);
        item->indicator = app_indicator_new(id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_menu(item->indicator, GTK_MENU(item->menu));
        app_indicator_set_secondary_activate_target(item->indicator, item->open);
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }

    void RemoveNow(HWND hWnd, UINT id) {
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            Item& item = **it;
            if (item.state.hWnd != hWnd || item.state.id != id) continue;
            // The item leaves the bus with its object.
            g_object_unref(item.indicator);
            gtk_widget_destroy(item.menu);
            g_object_unref(item.menu);
            m_items.erase(it);
            return;
        }
    }

    GDBusConnection* m_bus;
    std::vector<std::unique_ptr<Item>> m_items;  // touched only in the main context
};

// A session bus to reach the host by, without letting GLib start one of its
// own (it would autolaunch a bus daemon per process on X).
bool SessionBusKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime != nullptr && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

DesktopTray* Open() {
    if (!platform_display::OnDesktop()) return nullptr;
    if (!SessionBusKnown()) {
        jov::platform::RaiseNotice("tray: no session bus; the tray icon is not shown");
        return nullptr;
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        jov::platform::RaiseNotice("tray: the session bus cannot be reached; the tray icon is not shown");
        return nullptr;
    }
    CheckForHost(bus);
    // The tray keeps its reference: the bus connection GLib shares lives only
    // while someone holds it, and appindicator's own asynchronous request for
    // it must not meet one that is closing.
    return new StatusNotifierTray(bus);
}

}  // namespace

DesktopTray* TheDesktopTray() {
    // Never destroyed: items may be asked for until the end of the process.
    static DesktopTray* tray = Open();
    return tray;
}

}  // namespace platform_tray
