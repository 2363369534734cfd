// The tray icon on a desktop: a StatusNotifier host of the test's own (a
// minimal watcher on the test's session bus) sees the item an icon makes,
// reads its title and status over D-Bus, and clicks it as a panel would; the
// icon's callback message must reach the owner window as it does on Windows.
#include <windows.h>

#include "PlatformNotice.h"
#include "ShellAPI.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// GTK's accessibility bridge would start the a11y bus and its registry on the
// test's private session bus, slowly: nothing here reads them.
const bool kNoAccessibilityBus = ::setenv("NO_AT_BRIDGE", "1", 0) == 0;

constexpr UINT kCallback = WM_USER + 102;
constexpr UINT kIconId = 100;

// One turn of the default main context, where the item and the watcher live.
void Turn() {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
}

// Generous: under a full parallel test run the session bus answers slowly.
bool Until(const std::function<bool()>& done) { return jov::testing::WaitUntil(done, 30s, Turn); }

constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

// The panel's side: owns the watcher's name on a connection of its own and
// records the items that register, as (bus name, object path).
class TestHost {
public:
    TestHost() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (address == nullptr) return;
        m_bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (m_bus == nullptr) return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable{&TestHost::OnCall, &TestHost::OnGet, nullptr, {}};
        m_object = g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                     this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        m_name = g_bus_own_name_on_connection(
            m_bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<TestHost*>(self)->m_owned = true; },
            nullptr, this, nullptr);
    }
    ~TestHost() {
        if (m_name) g_bus_unown_name(m_name);
        if (m_object) g_dbus_connection_unregister_object(m_bus, m_object);
        if (m_bus) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
    }

    bool Ready() { return m_bus != nullptr && Until([&] { return m_owned; }); }

    struct Item {
        std::string bus;
        std::string path;
    };
    const std::vector<Item>& Items() const { return m_items; }

    // A method call to the item's process, answered while this thread turns
    // the main context (the item answers in that same context). Null on an error.
    GVariant* Call(const std::string& bus, const std::string& path, const char* interface, const char* method,
                   GVariant* parameters) {
        struct Pending {
            bool done = false;
            GVariant* reply = nullptr;
        } pending;
        g_dbus_connection_call(
            m_bus, bus.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                p->done = true;
            },
            &pending);
        // The call's time-out ends it in every case.
        while (!pending.done) g_main_context_iteration(nullptr, TRUE);
        return pending.reply;
    }

    // A string property of the item; empty when it cannot be read.
    std::string Property(const Item& item, const char* name) {
        GVariant* reply = Call(item.bus, item.path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (reply == nullptr) return {};
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string text;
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
        GVariant* reply = Call(item.bus, menu, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (reply == nullptr) return items;
        guint revision = 0;
        GVariant* root = nullptr;
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            g_variant_get_child(child, 0, "i", &id);
            GVariant* properties = g_variant_get_child_value(child, 1);
            const gchar* label = nullptr;
            g_variant_lookup(properties, "label", "&s", &label);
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
        auto* self = static_cast<TestHost*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // An item names its object path, or its bus name (then the path is the usual one).
            if (service[0] == '/')
                self->m_items.push_back({sender, service});
            else
                self->m_items.push_back({service, "/StatusNotifierItem"});
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* OnGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                           gpointer data) {
        auto* self = static_cast<TestHost*>(data);
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const Item& item : self->m_items) g_variant_builder_add(&items, "s", (item.bus + item.path).c_str());
        return g_variant_builder_end(&items);
    }

    GDBusConnection* m_bus = nullptr;
    guint m_object = 0;
    guint m_name = 0;
    bool m_owned = false;
    std::vector<Item> m_items;
};

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND NewWindow() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = L"JovDesktopTrayWindow";
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, L"JovDesktopTrayWindow", L"tray owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
}

NOTIFYICONDATAW IconData(HWND owner, const wchar_t* tip) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = kIconId;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kCallback;
    std::wcsncpy(data.szTip, tip, 127);
    return data;
}

class DesktopTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        ASSERT_TRUE(host_.Ready()) << "the test's StatusNotifier watcher could not take its name";
        window_ = NewWindow();
        ASSERT_NE(nullptr, window_);
    }
    void TearDown() override {
        if (window_) {
            NOTIFYICONDATAW data = IconData(window_, L"");
            Shell_NotifyIconW(NIM_DELETE, &data);
            DestroyWindow(window_);
        }
        MSG drop{};
        while (PeekMessageW(&drop, nullptr, kCallback, kCallback, PM_REMOVE)) {
        }
    }

    // The item the icon registered with the host.
    bool AddIcon(const wchar_t* tip, TestHost::Item& item) {
        NOTIFYICONDATAW data = IconData(window_, tip);
        if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
        if (!Until([&] { return !host_.Items().empty(); })) return false;
        item = host_.Items().back();
        return true;
    }

    // The mouse messages (lParam) of the icon's callbacks now waiting, in order.
    std::vector<LPARAM> Callbacks() {
        std::vector<LPARAM> seen;
        MSG message{};
        while (PeekMessageW(&message, window_, kCallback, kCallback, PM_REMOVE)) seen.push_back(message.lParam);
        return seen;
    }

    TestHost host_;
    HWND window_ = nullptr;
};

TEST_F(DesktopTrayTest, TheItemCarriesTheTipAndFollowsModifyAndDelete) {
    TestHost::Item item;
    ASSERT_TRUE(AddIcon(L"JOV Games", item));
    EXPECT_EQ("JOV Games", host_.Property(item, "Title"));
    EXPECT_EQ("Active", host_.Property(item, "Status"));
    EXPECT_FALSE(host_.Property(item, "IconName").empty());

    NOTIFYICONDATAW data = IconData(window_, L"Updating 40%");
    data.uFlags = NIF_TIP | NIF_STATE;
    data.dwState = NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    EXPECT_TRUE(Until([&] { return host_.Property(item, "Title") == "Updating 40%"; }));
    EXPECT_EQ("Passive", host_.Property(item, "Status"));
    // The tray's model is what it was headless.
    ASSERT_EQ(1u, JovTrayIcons().size());
    EXPECT_EQ(L"Updating 40%", JovTrayIcons()[0].tip);

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_TRUE(Until([&] { return host_.Property(item, "Title").empty(); })) << "the item is still on the bus";
    EXPECT_TRUE(JovTrayIcons().empty());
}

struct ClickCase {
    const char* name;
    UINT version;        // NIM_SETVERSION before the click; 0 for none
    const char* action;  // "open" (first menu item), "menu" (second), "middle" (SecondaryActivate)
    std::vector<UINT> expected;
};

void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class DesktopTrayClickTest : public DesktopTrayTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(DesktopTrayClickTest, AClickOnTheItemReachesTheOwnerAsOnWindows) {
    const ClickCase& click = GetParam();
    TestHost::Item item;
    ASSERT_TRUE(AddIcon(L"JOV Games", item));
    if (click.version != 0) {
        NOTIFYICONDATAW data = IconData(window_, L"JOV Games");
        data.uVersion = click.version;
        ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &data));
    }
    std::vector<std::pair<int, std::string>> entries;
    ASSERT_TRUE(Until([&] { return (entries = host_.MenuItems(item)).size() == 2; }));
    EXPECT_EQ("JOV Games", entries[0].second);

    if (std::string(click.action) == "middle")
        ASSERT_TRUE(host_.SecondaryActivate(item));
    else
        ASSERT_TRUE(host_.ClickMenuItem(item, entries[std::string(click.action) == "open" ? 0 : 1].first));

    std::vector<LPARAM> seen;
    ASSERT_TRUE(Until([&] {
        for (LPARAM lParam : Callbacks()) seen.push_back(lParam);
        return seen.size() >= click.expected.size();
    }));
    std::vector<UINT> mouse;
    for (LPARAM lParam : seen) {
        if (click.version >= NOTIFYICON_VERSION_4) {
            EXPECT_EQ(kIconId, HIWORD(lParam));
            mouse.push_back(LOWORD(lParam));
        } else {
            mouse.push_back(static_cast<UINT>(lParam));
        }
    }
    EXPECT_EQ(click.expected, mouse);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, DesktopTrayClickTest,
    ::testing::Values(
        ClickCase{"OpenItemIsADoubleClick", 0, "open",
                  {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        ClickCase{"MenuItemIsARightClick", 0, "menu", {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        ClickCase{"MiddleButtonOpensLikeTheFirstItem", 0, "middle",
                  {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        ClickCase{"VersionFourRightClickAddsTheContextMenu", NOTIFYICON_VERSION_4, "menu",
                  {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}}),
    [](const auto& info) { return std::string(info.param.name); });

std::mutex noticesLock;
std::vector<std::string> notices;

// Without a host on the bus the icon is still the model's, and the program's
// log is told once why nothing shows.
TEST(DesktopTrayWithoutHostTest, TheIconIsKeptAndTheMissingHostIsSaidOnce) {
    JOV_REQUIRE_DISPLAY();
    SetPlatformNoticeHandler([](const char* text) {
        std::lock_guard<std::mutex> guard(noticesLock);
        notices.emplace_back(text);
    });
    HWND window = NewWindow();
    ASSERT_NE(nullptr, window);
    for (UINT id : {1u, 2u}) {
        NOTIFYICONDATAW data = IconData(window, L"JOV Games");
        data.uID = id;
        EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    }
    EXPECT_EQ(2u, JovTrayIcons().size());
    SetPlatformNoticeHandler(nullptr);
    {
        std::lock_guard<std::mutex> guard(noticesLock);
        size_t said = 0;
        for (const std::string& text : notices) said += text.find("no StatusNotifier host") != std::string::npos;
        EXPECT_EQ(1u, said);
    }
    for (UINT id : {1u, 2u}) {
        NOTIFYICONDATAW data = IconData(window, L"");
        data.uID = id;
        EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    }
    DestroyWindow(window);
}

}  // namespace
