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

// How long an item may take to reach the host before it is made again, and
// how many times; see StatusNotifierTray::Watch.
constexpr guint kRegisterSeconds = 5;
constexpr int kRegisterAttempts = 5;

struct Item {
    IconState state;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    GtkWidget* open = nullptr;
    bool registered = false;  // the host took the item
    guint watch = 0;          // the timeout that checks it did, 0 none
    int attempts = 0;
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

bool HostPresent(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// Said once: a session bus without a StatusNotifier host shows no item
// (appindicator falls back to an XEmbed tray icon where there is a tray).
void CheckForHost(GDBusConnection* bus) {
    if (!HostPresent(bus))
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
        MakeIndicator(*item);
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }

    // The item's StatusNotifierItem. appindicator asks GLib for the session
    // bus on its own, asynchronously, and an answer without a connection
    // (a bus slow to answer under load) leaves the item off the bus for
    // good; so the item is watched until the host has it, and made again
    // when a host is there and the item did not reach it.
    void MakeIndicator(Item& item) {
        static std::atomic<unsigned> serial{0};
        const std::string id = "jov-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        item.registered = false;
        item.indicator = app_indicator_new(id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        g_signal_connect(item.indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(OnConnection), &item);
        app_indicator_set_menu(item.indicator, GTK_MENU(item.menu));
        app_indicator_set_secondary_activate_target(item.indicator, item.open);
        if (item.watch == 0) {
            auto* watch = new std::pair<StatusNotifierTray*, Item*>(this, &item);
            item.watch = g_timeout_add_seconds_full(
                G_PRIORITY_DEFAULT, kRegisterSeconds,
                [](gpointer data) -> gboolean {
                    auto* w = static_cast<std::pair<StatusNotifierTray*, Item*>*>(data);
                    return w->first->Watch(*w->second);
                },
                watch, [](gpointer data) { delete static_cast<std::pair<StatusNotifierTray*, Item*>*>(data); });
        }
    }

    static void OnConnection(AppIndicator*, gboolean connected, gpointer data) {
        static_cast<Item*>(data)->registered = connected;
    }

    // The timeout's turn: G_SOURCE_REMOVE once the item is on the host, no
    // host is there, or the attempts are spent.
    gboolean Watch(Item& item) {
        // Registered, or no host to register with (appindicator itself
        // registers when one starts, as long as it has the bus).
        // "connected": it has the bus and sees the host (its registration
        // may still be on its way).
        gboolean connected = FALSE;
        g_object_get(item.indicator, "connected", &connected, nullptr);
        if (item.registered || connected || !HostPresent(m_bus)) {
            item.watch = 0;
            return G_SOURCE_REMOVE;
        }
        if (++item.attempts >= kRegisterAttempts) {
            jov::platform::RaiseNotice("tray: the icon did not reach the StatusNotifier host; it is not shown");
            item.watch = 0;
            return G_SOURCE_REMOVE;
        }
        g_signal_handlers_disconnect_by_data(item.indicator, &item);
        g_object_unref(item.indicator);
        MakeIndicator(item);
        ShowNow(item.state);
        return G_SOURCE_CONTINUE;
    }

    void RemoveNow(HWND hWnd, UINT id) {
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            Item& item = **it;
            if (item.state.hWnd != hWnd || item.state.id != id) continue;
            // The item leaves the bus with its object.
            if (item.watch != 0) g_source_remove(item.watch);
            g_signal_handlers_disconnect_by_data(item.indicator, &item);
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
