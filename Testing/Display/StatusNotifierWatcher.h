// The desktop panel's side of the tray for tests: a StatusNotifierWatcher
// that owns the watcher's name on a session-bus connection of its own,
// records the items that register, as (bus name, object path), and reads and
// clicks them as a panel does. Calls are answered while the calling thread
// turns GLib's default main context.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace jov::testing {

// Plays the desktop panel so that a tray icon can be tested without a desktop. The constructor
// exports the watcher object and asks for its bus name; items that then register are collected by
// OnCall and handed out by Items. The reading and clicking methods go through Call, which sends a
// D-Bus request and turns the main context until the answer is in, so an item in the same process
// can reply. Ready turns the context too, but a test waiting for an item to register must do so
// itself. The state has no lock, so one thread should do all of this.
inline constexpr const char* kStatusNotifierWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

// GLib holds the plain address of this object as callback data, so it must not be copied or moved
// while it is in use.
class StatusNotifierWatcher {
public:
    // A connection that cannot be made leaves m_bus null. The constructor does not report it;
    // Ready then returns false at once.
    StatusNotifierWatcher() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (address == nullptr) return;
        // A new connection rather than the process's shared one makes the watcher a bus peer of
        // its own, apart from an item in the same process. The message bus flag makes GDBus
        // introduce itself to the bus and get a unique name.
        m_bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (m_bus == nullptr) return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kStatusNotifierWatcherXml, nullptr);
        // There is no setter, as the interface has read-only properties.
        static const GDBusInterfaceVTable vtable{&StatusNotifierWatcher::OnCall, &StatusNotifierWatcher::OnGet, nullptr, {}};
        // The object is exported before the name is requested, so whoever sees the name appear
        // finds the object behind it.
        m_object = g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                     this, nullptr, nullptr);
        // The registration keeps its own reference to the interface description.
        g_dbus_node_info_unref(node);
        // The name is granted asynchronously, and the callback runs when the context is turned.
        // With no flags set, a name that is already taken puts this request in the queue, and
        // m_owned stays false meanwhile.
        m_name = g_bus_own_name_on_connection(
            m_bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<StatusNotifierWatcher*>(self)->m_owned = true; },
            nullptr, this, nullptr);
    }
    // Takes things down in reverse order, while the connection is still there. An id of 0 means
    // that step was not reached.
    ~StatusNotifierWatcher() {
        if (m_name) g_bus_unown_name(m_name);
        if (m_object) g_dbus_connection_unregister_object(m_bus, m_object);
        if (m_bus) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
    }

    // True once the watcher's name is taken (within 30 s).
    bool Ready() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_bus != nullptr && !m_owned && std::chrono::steady_clock::now() < giveUp) {
            // The iteration does not block, because a blocking one could sleep past the deadline
            // if nothing happened. The short sleep keeps the loop from spinning.
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return m_bus != nullptr && m_owned;
    }

    struct Item {
        std::string bus;
        std::string path;
    };
    // This is the live list: a registration that arrives while the context is turned can move its
    // elements. Keep a copy of an Item, not a reference, across calls that turn it.
    const std::vector<Item>& Items() const { return m_items; }

    // A method call to the item's process, answered while this thread turns
    // the main context (the item answers in that same context). Null on an error.
    GVariant* Call(const std::string& bus, const std::string& path, const char* interface, const char* method,
                   GVariant* parameters) {
        // Lives on the stack, which works because Call does not return before the callback has set
        // done.
        struct Pending {
            bool done = false;
            GVariant* reply = nullptr;
        } pending;
        // The call takes over a floating parameters value, so callers pass a fresh g_variant_new.
        // The limit is 5000 ms.
        g_dbus_connection_call(
            m_bus, bus.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                // The error's text is dropped, and a failed call is seen as a null reply.
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                p->done = true;
            },
            &pending);
        // The call's time-out ends it in every case.
        while (!pending.done) g_main_context_iteration(nullptr, TRUE);
        // The caller owns the reply and must unref it.
        return pending.reply;
    }

    // A string property of the item; empty when it cannot be read.
    std::string Property(const Item& item, const char* name) {
        GVariant* reply = Call(item.bus, item.path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (reply == nullptr) return {};
        GVariant* value = nullptr;
        // Get wraps the value in a variant; the unpacked value is a new reference with its own
        // unref below.
        g_variant_get(reply, "(v)", &value);
        std::string text;
        // Menu is an object path, not a plain string, so both types are taken. Another type gives
        // empty text.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            text = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

    // The menu's items as (id, label), in order.
    std::vector<std::pair<int, std::string>> MenuItems(const Item& item) {
        std::vector<std::pair<int, std::string>> items;
        const std::string menu = Property(item, "Menu");
        if (menu.empty()) return items;
        // Asks for the whole tree (-1) below the root (0), and the empty name list asks for all
        // properties.
        GVariant* reply = Call(item.bus, menu, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (reply == nullptr) return items;
        guint revision = 0;
        GVariant* root = nullptr;
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
        // A menu node is (id, properties, children), so index 2 holds the children. Entries of
        // submenus are not listed.
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            // Each child is boxed in a variant and must be unwrapped before its fields can be
            // read.
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            g_variant_get_child(child, 0, "i", &id);
            GVariant* properties = g_variant_get_child_value(child, 1);
            const gchar* label = nullptr;
            // &s borrows the text from properties, so it is copied into items before properties is
            // released.
            g_variant_lookup(properties, "label", "&s", &label);
            // An entry without a label, such as a separator, is kept with an empty one, so
            // positions match the menu.
            items.emplace_back(id, label ? label : "");
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(reply);
        return items;
    }

    // True means the item answered the event without an error, not that the action has had its
    // effect. SecondaryActivate reports in the same way.
    bool ClickMenuItem(const Item& item, int id) {
        GVariant* reply = Call(item.bus, Property(item, "Menu"), "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

    bool SecondaryActivate(const Item& item) {
        GVariant* reply = Call(item.bus, item.path, "org.kde.StatusNotifierItem", "SecondaryActivate",
                               g_variant_new("(ii)", 0, 0));
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

private:
    static void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierWatcher*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            // The sender's unique name completes a bare path: "/Tray" from ":1.7" is stored as
            // (":1.7", "/Tray"). An item that registers twice is listed twice.
            g_variant_get(parameters, "(&s)", &service);
            // An item names its object path, or its bus name (then the path is the usual one).
            if (service[0] == '/')
                self->m_items.push_back({sender, service});
            else
                self->m_items.push_back({service, "/StatusNotifierItem"});
        }
        // Each call gets an empty reply, including a host's registration, which is otherwise
        // ignored; without one the caller would wait for its time-out.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* OnGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                           gpointer data) {
        auto* self = static_cast<StatusNotifierWatcher*>(data);
        // Tells an item that a panel is present to show it.
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        // Of the three declared properties the item list is left. Each entry joins name and path,
        // as in ":1.7/StatusNotifierItem".
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const Item& item : self->m_items) g_variant_builder_add(&items, "s", (item.bus + item.path).c_str());
        return g_variant_builder_end(&items);
    }

    GDBusConnection* m_bus = nullptr;
    guint m_object = 0;
    guint m_name = 0;
    // Set by the callback for the acquired name, so it can change only while the context is
    // turned.
    bool m_owned = false;
    std::vector<Item> m_items;
};

}  // namespace jov::testing
