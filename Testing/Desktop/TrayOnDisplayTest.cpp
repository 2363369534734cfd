// The real client's tray icon on a desktop: a StatusNotifier watcher of the
// test's own (on the test's private session bus) sees the item the client's
// main window makes; the item's menu stands for the mouse, so "Menu" is the
// right click after which the client shows its own tray menu at the
// pointer, and its "Exit" item, clicked through the X server, ends the
// client.
#include "CSettings.h"
#include "ClientProcess.h"
#include "LoginSeed.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"
#include "Screenshot.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"
#include "XVanishedWindows.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace jov::testing;
using namespace std::chrono_literals;

// One turn of this thread's main context, where the watcher lives.
void Turn() {
    if (!g_main_context_iteration(nullptr, FALSE)) ::usleep(1000);
}

constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

// The panel's side: the watcher's name on the session bus, the items that
// register with it, and what a panel reads and clicks of an item.
class Watcher {
public:
    struct Item {
        std::string bus, path;
    };

    Watcher() {
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!m_bus) return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable{&Watcher::OnCall, &Watcher::OnGet, nullptr, {}};
        m_object = g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                     this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        m_name = g_bus_own_name_on_connection(
            m_bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Watcher*>(self)->m_owned = true; },
            nullptr, this, nullptr);
    }
    ~Watcher() {
        if (m_name) g_bus_unown_name(m_name);
        if (m_object) g_dbus_connection_unregister_object(m_bus, m_object);
        if (m_bus) g_object_unref(m_bus);
    }

    bool Ready() { return m_bus && WaitUntil([&] { return m_owned; }, 10s, Turn); }
    const std::vector<Item>& Items() const { return m_items; }

    // A call answered while this thread turns its context; null on an error.
    GVariant* Call(const Item& item, const std::string& path, const char* interface, const char* method,
                   GVariant* parameters) {
        struct Pending {
            bool done = false;
            GVariant* reply = nullptr;
        } pending;
        g_dbus_connection_call(
            m_bus, item.bus.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                p->done = true;
            },
            &pending);
        while (!pending.done) g_main_context_iteration(nullptr, TRUE);
        return pending.reply;
    }

    std::string Property(const Item& item, const char* name) {
        GVariant* reply = Call(item, item.path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (!reply) return {};
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string text;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            text = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

    // The ids of the item's menu entries, in order.
    std::vector<int> MenuIds(const Item& item) {
        std::vector<int> ids;
        const std::string menu = Property(item, "Menu");
        if (menu.empty()) return ids;
        GVariant* reply = Call(item, menu, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (!reply) return ids;
        guint revision = 0;
        GVariant* root = nullptr;
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            g_variant_get_child(child, 0, "i", &id);
            ids.push_back(id);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(reply);
        return ids;
    }

    bool Click(const Item& item, int id) {
        GVariant* reply = Call(item, Property(item, "Menu"), "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

private:
    static void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Watcher*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            if (service[0] == '/')
                self->m_items.push_back({sender, service});
            else
                self->m_items.push_back({service, "/StatusNotifierItem"});
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* OnGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                           gpointer data) {
        auto* self = static_cast<Watcher*>(data);
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const Item& item : self->m_items) g_variant_builder_add(&items, "s", (item.bus + item.path).c_str());
        return g_variant_builder_end(&items);
    }

    GDBusConnection* m_bus = nullptr;
    guint m_object = 0, m_name = 0;
    bool m_owned = false;
    std::vector<Item> m_items;
};

class TrayOnDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(screen_.Connected());
        LetVanishedWindowsPass();
        ASSERT_TRUE(watcher_.Ready()) << "the test's StatusNotifier watcher could not take its name";
        char pattern[] = "/tmp/jov-desktop-tray-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        client_ = std::make_unique<ClientProcess>(PROGRAM_DIR, root_);
        standIn_.Start();
        standIn_.WriteSettingsFile(client_->Folder());
        // A kept login: the client goes to its main window by itself.
        ProgramFolderScope folder(client_->Folder() + "/");
        ASSERT_TRUE(SeedRememberedLogin(client_->Folder(), OperatorStandIn::BuiltInAccounts().front()));
    }
    void TearDown() override {
        client_.reset();
        standIn_.Stop();
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    std::optional<ScreenRect> WaitForWindow(const std::string& title) {
        std::optional<ScreenRect> shown;
        WaitUntil([&] { return (shown = screen_.FindWindow(title)).has_value() || !client_->Running(); }, 30s, Turn);
        return shown;
    }

    std::string root_;
    Watcher watcher_;
    std::unique_ptr<ClientProcess> client_;
    OperatorStandIn standIn_{CSettings::Get("SignSecret")};
    XScreen screen_;
    XTestInput input_;
};

TEST_F(TrayOnDisplayTest, TheClientsIconRegistersWithItsTipAndAMenuThatStandsForTheMouse) {
    ASSERT_TRUE(client_->Start({}, {"JOV_SHELL_OPEN_LOG=" + root_ + "/opened.log", "NO_AT_BRIDGE=1"}));
    ASSERT_TRUE(WaitForWindow("JOVGames").has_value()) << "no main window; its output: " << root_ << "/JOVClient.out";
    ASSERT_TRUE(WaitUntil([&] { return !watcher_.Items().empty(); }, 30s, Turn)) << "no item registered";
    const Watcher::Item item = watcher_.Items().front();
    EXPECT_EQ("JOVGames", watcher_.Property(item, "Title"));
    EXPECT_EQ("Active", watcher_.Property(item, "Status"));
    // The double click (open) and the right click (menu).
    std::vector<int> ids;
    EXPECT_TRUE(WaitUntil([&] { return (ids = watcher_.MenuIds(item)).size() == 2; }, 10s, Turn));
}

TEST_F(TrayOnDisplayTest, ItsMenuEntryOpensTheClientsTrayMenuWhoseExitEndsTheClient) {
    ASSERT_TRUE(client_->Start({}, {"JOV_SHELL_OPEN_LOG=" + root_ + "/opened.log", "NO_AT_BRIDGE=1"}));
    ASSERT_TRUE(WaitForWindow("JOVGames").has_value()) << "no main window; its output: " << root_ << "/JOVClient.out";
    ASSERT_TRUE(WaitUntil([&] { return !watcher_.Items().empty(); }, 30s, Turn)) << "no item registered";
    const Watcher::Item item = watcher_.Items().front();
    std::vector<int> ids;
    ASSERT_TRUE(WaitUntil([&] { return (ids = watcher_.MenuIds(item)).size() == 2; }, 10s, Turn));

    // The pointer where a panel's icon would be; "Menu" is the right click,
    // and the client's own menu opens at the pointer.
    ASSERT_TRUE(input_.MoveTo(900, 500)) << input_.Error();
    ASSERT_TRUE(watcher_.Click(item, ids[1]));
    const auto menu = WaitForWindow("DuiMenuWnd");
    if (!menu) screen_.Capture(screen_.Bounds()).Save("Tray-no-menu");
    ASSERT_TRUE(menu.has_value()) << "the client's tray menu did not open";
    screen_.Capture(*menu).Save("Tray-menu");

    // "Exit" (TrayMenu.xml: settings, clear cache, about, a separator, exit;
    // 30 pixels each).
    ASSERT_TRUE(input_.MoveTo(menu->x + menu->width / 2, menu->y + 3 * 30 + 1 + 15)) << input_.Error();
    ASSERT_TRUE(input_.Click()) << input_.Error();
    ASSERT_TRUE(client_->WaitForExit(60s)) << "the client did not exit";
    const int status = client_->WaitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
