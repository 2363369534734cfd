// Window framework: skins built from folders, zips and resources, their controls,
// attributes and texts, skins that cannot be built, and the markup and string
// helpers the builder rests on.
#include "WindowFrameworkTestSupport.h"

using namespace wftest;

namespace {

// ---- skins, controls, attributes, texts -----------------------------------------------

TEST_F(WindowFramework, EveryControlOfTheSkinIsBuiltAndFoundWithItsClass) {
    // The backslash in this path matters: the tests below open the same skin with a forward slash,
    // so both spellings have to reach one file.
    TestWindow w(L"WfAllControls", L"SkinXml\\AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    // Everything below dereferences controls of the built tree, so a failed creation ends the test
    // here. The captured log is printed because the reason for a failed build is written there.
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    struct Row {
        const wchar_t* name;
        const wchar_t* cls;
    } rows[] = {
        {L"root", L"VerticalLayoutUI"}, {L"windowhead", L"HorizontalLayoutUI"}, {L"titlelabel", L"LabelUI"},
        {L"closebtn", L"ButtonUI"}, {L"pages", L"TabLayoutUI"}, {L"plaintext", L"TextUI"},
        {L"nameedit", L"EditUI"}, {L"notes", L"RichEditUI"}, {L"opt_a", L"OptionUI"},
        {L"check", L"CheckBoxUI"}, {L"progress", L"ProgressUI"}, {L"list", L"ListUI"},
        {L"li0", L"ListLabelElementUI"}, {L"li2", L"ListContainerElementUI"}, {L"combo", L"ComboUI"},
        {L"web", L"WebBrowserUI"}, {L"windowui", L"WindowUI"}, {L"unknowntext", L"ControlUI"},
        {L"fancy", L"LabelUI"}, {L"special", L"LabelUI"},
    };
    // Both "fancy" and "special" report LabelUI although the table's other labels are built by the
    // framework itself. The class string therefore cannot tell who made a control, which is why
    // their user data is checked separately after the loop.
    for (const Row& r : rows) {
        SCOPED_TRACE(Narrow(r.name));
        CControlUI* c = w.Find(r.name);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->GetClass(), r.cls);
        EXPECT_EQ(c->GetManager(), w.GetPaintManager());
    }
    // The custom classes came from the factory ("Fancy" as CFancyUI) and the window's callback.
    EXPECT_EQ(w.Find(L"fancy")->GetUserData(), L"fancy");
    EXPECT_EQ(w.Find(L"special")->GetUserData(), L"from the window");
    EXPECT_NE(dynamic_cast<HostWindowUI*>(w.Find(L"windowui")), nullptr);  // the window's own class
    // The window is asked only for what the framework does not build itself.
    EXPECT_EQ(w.createAsked, (std::vector<std::wstring>{L"Fancy", L"Special", L"WindowUI"}));
    // A name that is not in the skin gives null rather than an error, and the null check in the
    // loop above depends on that.
    EXPECT_EQ(w.Find(L"nosuchcontrol"), nullptr);
    EXPECT_EQ(w.initCalls, 1);
    DestroyWindow(hwnd);
    // The window object lives on the stack and outlasts its HWND, so its counter can still be read
    // after the destruction that raises it.
    EXPECT_EQ(w.finalCalls, 1);
}

// Values are read back through typed getters after a complete build, so parsing, class defaults,
// clamping and layout are tested together. The static casts rely on each name having the class
// that the previous test checks.
TEST_F(WindowFramework, AttributesAreParsedAndKept) {
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    CPaintManagerUI* pm = w.GetPaintManager();
    // Window element.
    EXPECT_EQ(pm->GetInitSize().cx, 640);
    EXPECT_EQ(pm->GetInitSize().cy, 480);
    EXPECT_EQ(pm->GetMinInfo().cx, 320);
    EXPECT_EQ(pm->GetCaptionRect().bottom, 40);
    EXPECT_EQ(pm->GetWindowAttribute(L"roundcorner"), L"5,5");
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    // Create is given no size, so the real width of 640 can only come from the skin's window
    // element.
    EXPECT_EQ(rc.right - rc.left, 640);
    // Font 1 must exist before its flag is read. The title label checked next refers to the same
    // number.
    ASSERT_NE(pm->GetFontInfo(1), nullptr);
    EXPECT_TRUE(pm->GetFontInfo(1)->bBold);

    auto* title = static_cast<CLabelUI*>(w.Find(L"titlelabel"));
    EXPECT_EQ(title->GetFont(), 1);
    EXPECT_EQ(title->GetTextColor(), 0xFFFFFFFFu);
    EXPECT_TRUE(title->GetTextStyle() & DT_CENTER);
    EXPECT_TRUE(title->GetTextStyle() & DT_END_ELLIPSIS);
    EXPECT_EQ(w.Find(L"root")->GetBkColor(), 0xFF202020u);
    EXPECT_EQ(w.Find(L"windowhead")->GetBkColor(), 0xFF353535u);  // "0x" form
    EXPECT_EQ(w.Find(L"windowhead")->GetFixedHeight(), 40);
    // The image comes back as one text, inner quotes included, with its file and source parts not
    // separated.
    EXPECT_EQ(w.Find(L"closebtn")->GetBkImage(), L"file='Resource/close.png' source='0,0,30,26'");
    // A class default ("Default" element) applies unless the control sets its own.
    EXPECT_EQ(static_cast<CButtonUI*>(w.Find(L"closebtn"))->GetTextColor(), 0xFF112233u);
    EXPECT_EQ(w.Find(L"closebtn")->GetFixedHeight(), 30);
    auto* edit = static_cast<CEditUI*>(w.Find(L"nameedit"));
    EXPECT_EQ(edit->GetPadding().left, 10);
    EXPECT_EQ(edit->GetPadding().bottom, 5);
    EXPECT_EQ(edit->GetMaxChar(), 5u);
    EXPECT_EQ(edit->GetAttribute(L"maxchar"), L"5");  // kept as written
    EXPECT_FALSE(w.Find(L"restorebtn")->IsVisible());
    EXPECT_FALSE(w.Find(L"disabledbtn")->IsEnabled());
    auto* a = static_cast<COptionUI*>(w.Find(L"opt_a"));
    EXPECT_TRUE(a->IsSelected());
    EXPECT_EQ(a->GetGroup(), L"choice");
    EXPECT_EQ(static_cast<CProgressUI*>(w.Find(L"progress"))->GetValue(), 20);  // clamped to max
    // pos on a float control: offset and size.
    CControlUI* host = w.Find(L"windowui");
    EXPECT_TRUE(host->IsFloat());
    EXPECT_EQ(host->GetFixedWidth(), 100);
    EXPECT_EQ(host->GetFixedHeight(), 50);
    // selectedid chose page 1; the others are hidden with everything in them.
    auto* pages = static_cast<CTabLayoutUI*>(w.Find(L"pages"));
    EXPECT_EQ(pages->GetCurSel(), 1);
    EXPECT_TRUE(w.Find(L"opt_b")->IsVisible());
    EXPECT_FALSE(w.Find(L"nameedit")->IsVisible());
    // Layout: the head spans the width inside the inset; fixed buttons at the right.
    EXPECT_EQ(w.Find(L"windowhead")->GetPos().left, 2);
    // The head begins at the inset of 2 and is 40 high, so its lower edge lies at 2 + 40 = 42.
    EXPECT_EQ(w.Find(L"windowhead")->GetPos().bottom, 42);
    EXPECT_EQ(w.Find(L"closebtn")->GetWidth(), 30);
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, TextIdsResolveAndFollowTheLanguage) {
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    struct Row {
        const wchar_t* name;
        const wchar_t* en;
        const wchar_t* de;
    } rows[] = {
        {L"titlelabel", L"Settings", L"Einstellungen"},
        {L"nameedit", L"Your name", L"Dein Name"},
        {L"disabledbtn", L"OK", L"Gut"},  // the first of two "id_ok" counts
        {L"li2label", L"Item", L"Eintrag"},
        {L"plaintext", L"Plain, not an id", L"Plain, not an id"},
        {L"unknowntext", L"id_not_in_any_file", L"id_not_in_any_file"},
    };
    // The same table is run twice over the same controls, before and after the switch. Plain text,
    // and an id that no language file knows, are shown as written in both passes.
    for (const Row& r : rows) EXPECT_EQ(w.Find(r.name)->GetText(), r.en) << Narrow(r.name);
    EXPECT_EQ(w.Find(L"closebtn")->GetToolTip(), L"Close");
    // The id is kept beside the resolved text. Without it a later language load would have nothing
    // to look up again.
    EXPECT_EQ(w.Find(L"titlelabel")->GetTextId(), L"id_title");

    // The language name and the texts are set by separate calls; other tests here switch the texts
    // with LoadLanguage alone.
    CResourceManager::GetInstance().SetLanguage(_T("de"));
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(_T("Language/lan_de.xml")));
    EXPECT_EQ(CResourceManager::GetInstance().GetLanguage(), L"de");
    // Nothing is called on the window between the load and this read, so loading the file has to
    // refresh the open window by itself.
    for (const Row& r : rows) EXPECT_EQ(w.Find(r.name)->GetText(), r.de) << Narrow(r.name);
    EXPECT_EQ(w.Find(L"closebtn")->GetToolTip(), L"Schließen");

    // A text set from code replaces the id: a later switch leaves it alone.
    w.Find(L"titlelabel")->SetText(L"Fixed");
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(_T("Language/lan_en.xml")));
    EXPECT_EQ(w.Find(L"titlelabel")->GetText(), L"Fixed");
    // This control returning to English proves that the reload did reach the window, so the
    // unchanged title above is not just a missed refresh.
    EXPECT_EQ(w.Find(L"nameedit")->GetText(), L"Your name");
    DestroyWindow(hwnd);
}

// The second thread owns the window and pumps its messages, while the test thread waits, loads the
// language and reads the controls through Auto. The event orders the start and the join orders the
// end, so the event captured by reference is closed only after the thread has finished with it.
TEST_F(WindowFramework, ALanguageSwitchReachesWindowsOfOtherThreads) {
    // A manual-reset event stays signalled once it is set, so it does not matter whether the wait
    // or the signal comes first.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread ui([&] {
        TestWindow w(L"WfMain", L"SkinXml/Main.xml");
        // The message loop below has to end when this window goes away; otherwise the join at the
        // end of the test would wait forever.
        w.quitOnFinal = true;
        bool created = w.Create(nullptr, L"Other thread", WS_OVERLAPPEDWINDOW, 0) != nullptr;
        // The event is set whether or not creation worked, so the test thread cannot hang on it. A
        // failure then shows up as a window that is not found.
        SetEvent(ready);
        // Without a window nothing would end the loop, so it is entered only after a successful
        // creation.
        if (created) CPaintManagerUI::MessageLoop();
    });
    WaitForSingleObject(ready, INFINITE);
    HWND h = Auto::FindTopWindow(L"WfMain", L"Other thread");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Auto::GetState(h, L"title").text, L"Settings");
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(_T("Language/lan_de.xml")));
    // The reload was posted to the window's thread before this read.
    EXPECT_EQ(Auto::GetState(h, L"title").text, L"Einstellungen");
    EXPECT_EQ(Auto::GetState(h, L"openbtn").text, L"Gut");
    // Closing has to come before the join, because the end of the window is what lets the thread
    // leave its loop.
    EXPECT_EQ(Auto::Close(h), Auto::Result::Done);
    ui.join();
    CloseHandle(ready);
}

TEST_F(WindowFramework, ABadLanguageFileKeepsTheTextsLoadedBefore) {
    struct Row {
        const wchar_t* file;
        const char* logged;
    } rows[] = {
        {L"Language/lan_xx.xml", "not found"},
        {L"Language/lan_broken.xml", "not valid XML"},
        {L"SkinXml/Item.xml", "no \"Res\" root"},
    };
    // The rows fail at successive steps: the file is missing, it does not parse, or it parses but
    // has the wrong root. Item.xml is a good skin, which makes it a well-formed file of the wrong
    // kind. The old texts may be replaced only once all these steps have passed.
    for (const Row& r : rows) {
        // Clearing the log for each row keeps a message from an earlier row from satisfying this
        // one.
        Captured().Clear();
        EXPECT_FALSE(CResourceManager::GetInstance().LoadLanguage(r.file));
        EXPECT_NE(Captured().Text().find(r.logged), std::string::npos) << Captured().Text();
        EXPECT_NE(Captured().Text().find(Narrow(r.file)), std::string::npos) << Captured().Text();
        EXPECT_EQ(CResourceManager::GetInstance().GetText(L"id_title"), L"Settings");
    }
}

// ---- skins that cannot be built -----------------------------------------------------------

TEST_F(WindowFramework, ASkinThatCannotBeBuiltFailsTheWindowCleanly) {
    struct Row {
        const wchar_t* skin;
        const char* logged;
    } rows[] = {
        {L"SkinXml/NoSuchSkin.xml", "not found"},
        {L"SkinXml/Broken.xml", "not valid XML"},
        {L"SkinXml/UnknownClass.xml", "unknown control class \"Gizmo\""},
        {L"SkinXml/LabelWithChild.xml", "cannot hold others"},
        {L"SkinXml/Empty.xml", "no control"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Narrow(r.skin));
        Captured().Clear();
        // A new window object for each row starts its counters at zero, so the counts below belong
        // to this skin alone.
        TestWindow w(L"WfBroken", r.skin);
        HWND hwnd = w.Create(nullptr, L"Broken", WS_OVERLAPPEDWINDOW, 0);
        EXPECT_EQ(hwnd, nullptr);
        // A null result from Create does not prove that no window was left behind, so the
        // top-level windows are searched by class as well. The null title matches any title.
        EXPECT_EQ(FindWindowW(L"WfBroken", nullptr), nullptr);
        // Zero here and one on the next line show that the two callbacks are not always paired:
        // code that runs at the end must cope with an initialisation that never happened.
        EXPECT_EQ(w.initCalls, 0);
        EXPECT_EQ(w.finalCalls, 1);  // the object still learns that its window is gone
        // The log is copied once, and the reason, the skin and the window class must all be in it,
        // so that a failure can be traced to its window.
        std::string log = Captured().Text();
        EXPECT_NE(log.find(r.logged), std::string::npos) << log;
        EXPECT_NE(log.find(Narrow(r.skin)), std::string::npos) << log;
        EXPECT_NE(log.find("WfBroken"), std::string::npos) << log;
    }
}

TEST_F(WindowFramework, BuilderKeepsTheParsedSkinForItemsAndLeavesNoHalfTree) {
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    auto* list = static_cast<CListUI*>(w.Find(L"list"));
    CDialogBuilder builder;
    // A new builder holds no parsed skin, and the loop uses exactly this state to decide whether
    // the file still has to be read.
    EXPECT_FALSE(builder.GetMarkup()->IsValid());
    for (int i = 0; i < 3; ++i) {
        // On pass 0 the markup is not valid, so the file is named and parsed. On passes 1 and 2 it
        // is valid, and the short overload builds a new, separate tree from the kept markup.
        CControlUI* item = builder.GetMarkup()->IsValid()
                               ? builder.Create(&w, w.GetPaintManager())
                               : builder.Create(_T("SkinXml/Item.xml"), nullptr, &w, w.GetPaintManager());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetName(), L"mItem");
        // The built item is wrapped in a list row element before it goes into the list. The test
        // deletes neither of them itself.
        auto* element = new CListContainerElementUI;
        element->Add(item);
        list->Add(element);
    }
    // Three rows come from the skin and three from the loop, so the last added row has index 5,
    // the one removed below.
    EXPECT_EQ(list->GetCount(), 6);
    // Every item has its own option; the group spans them, so one stays selected.
    auto options = w.GetPaintManager()->FindSubControlsByClass(list, L"OptionUI");
    ASSERT_EQ(options.size(), 3u);
    // The options come from three separate builds. Selecting the last must still clear the first,
    // so membership of the group cannot be tied to a single Create call.
    static_cast<COptionUI*>(options[0])->Selected(true);
    static_cast<COptionUI*>(options[2])->Selected(true);
    EXPECT_FALSE(static_cast<COptionUI*>(options[0])->IsSelected());
    EXPECT_EQ(options[1]->GetText(), L"Item");
    // Removing an item forgets its controls.
    list->RemoveAt(5);
    // Three options had joined the group and two remain, so the removed row's option has also left
    // it. The pointer options[2] belonged to that row and must not be used from here on.
    EXPECT_EQ(w.GetPaintManager()->GetOptionGroup(L"groupbar")->size(), 2u);

    // A failed build into an existing container adds nothing of the bad part.
    CDialogBuilder bad;
    int before = list->GetCount();
    EXPECT_EQ(bad.Create(_T("SkinXml/UnknownClass.xml"), nullptr, nullptr, w.GetPaintManager(), nullptr), nullptr);
    EXPECT_EQ(bad.GetLastErrorMessage(), L"unknown control class \"Gizmo\"");
    EXPECT_EQ(list->GetCount(), before);
    // The lookup by name would reveal a control that had been registered before the build failed
    // and was then left behind.
    EXPECT_EQ(w.Find(L"fine"), nullptr);
    DestroyWindow(hwnd);
}

// ---- skins from a zip ---------------------------------------------------------------------

TEST_F(WindowFramework, SkinsAndLanguagesComeFromZipBytes) {
    std::string zip = ReadFile(WF_TEST_SKIN_ZIP);
    // This tells an unreadable test archive apart from a failure of the zip code itself.
    ASSERT_FALSE(zip.empty());
    // The folder must not be what answers: point it somewhere empty.
    CPaintManagerUI::SetResourcePath(_T("/nonexistent-folder"));
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size())));
    EXPECT_TRUE(CPaintManagerUI::IsCachedResourceZip());
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(_T("Language\\lan_de.xml")));
    // Backslashes and a different case find the same member.
    TestWindow w(L"WfZip", L"SKINXML\\sub\\dialog.XML");
    HWND hwnd = w.Create(nullptr, L"Zip", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    // The resource folder does not exist, so this German text shows that the language file came
    // out of the archive as well as the skin.
    EXPECT_EQ(w.Find(L"okbtn")->GetText(), L"Gut");
    DestroyWindow(hwnd);

    // Skin folder: tried first inside the archive.
    TestWindow inFolder(L"WfZip", L"Dialog.xml", L"SkinXml/Sub");
    hwnd = inFolder.Create(nullptr, L"Zip", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    DestroyWindow(hwnd);

    // The bytes start with the signature of a zip entry but have no directory behind them, so
    // looking at the first four bytes alone would wrongly accept them.
    std::string garbage = "PK\x03\x04 this is not really a zip";
    EXPECT_FALSE(CPaintManagerUI::SetResourceZip(garbage.data(), static_cast<unsigned>(garbage.size())));
    EXPECT_NE(Captured().Text().find("skin archive"), std::string::npos);
    // The same bytes were accepted above without the third argument, so it is that argument which
    // makes the call fail.
    EXPECT_FALSE(CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size()), _T("secret")));
    // The cast and the unsigned zero spell out the form that takes bytes, since the function can
    // also be given a file name.
    EXPECT_FALSE(CPaintManagerUI::SetResourceZip(static_cast<LPVOID>(nullptr), 0u));
    // With no archive left the (empty) folder answers: nothing found, cleanly.
    TestWindow gone(L"WfZip", L"SkinXml/Sub/Dialog.xml");
    // After the refused calls the archive loaded earlier is gone too. A bad language file behaves
    // differently and leaves the old texts in place.
    EXPECT_EQ(gone.Create(nullptr, L"Zip", WS_OVERLAPPEDWINDOW, 0), nullptr);

    // A zip file given by name, relative to the resource path.
    CPaintManagerUI::SetResourcePath(Wide(WF_TEST_SKINS "/..").c_str());
    std::string zipPath = WF_TEST_SKIN_ZIP;
    std::wstring wide(zipPath.begin(), zipPath.end());
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(wide.c_str()));
    std::string content;
    EXPECT_TRUE(CPaintManagerUI::LoadResourceFile(L"skinxml/menu.xml", content));
    EXPECT_NE(content.find("item_exit"), std::string::npos);
    CPaintManagerUI::Term();
    // This repeats the call that succeeded above with only Term in between, so the archive must
    // have been released there.
    EXPECT_FALSE(CPaintManagerUI::LoadResourceFile(L"skinxml/menu.xml", content));
}

// Three routes lead to a skin inside the module: a zip resource that becomes the archive, a number
// combined with resourceType, and a number combined with skinType.
TEST_F(WindowFramework, SkinsComeFromResourcesOfTheModule) {
    // The skin zip held as a resource of the executable, as start-up finds it.
    HRSRC zipRes = FindResourceW(nullptr, MAKEINTRESOURCEW(135), L"ZIPRES");
    ASSERT_NE(zipRes, nullptr);
    // Resource memory belongs to the module, so there is nothing to free. LockResource gives a
    // bare pointer, which is why the size has to be asked for separately.
    HGLOBAL zipData = LoadResource(nullptr, zipRes);
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(LockResource(zipData), SizeofResource(nullptr, zipRes)));
    TestWindow fromZip(L"WfMain", L"SkinXml\\Main.xml");
    HWND hwnd = fromZip.Create(nullptr, L"Main", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    DestroyWindow(hwnd);

    // A window skin held as an XML resource, by number.
    TestWindow fromXml(L"WfDialog", L"103");
    // This makes "103" a resource number instead of a file name, so it must be set before Create
    // looks for the skin.
    fromXml.resourceType = UILIB_RESOURCE;
    hwnd = fromXml.Create(nullptr, L"Dialog", WS_POPUP, 0);
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    EXPECT_EQ(fromXml.Find(L"okbtn")->GetText(), L"OK");
    DestroyWindow(hwnd);

    // A skin type names the resource type itself (compared without case);
    // a resource of another type is no skin.
    struct {
        const wchar_t* type;
        const wchar_t* skin;
        bool builds;
    } typed[] = {{L"XML", L"103", true}, {L"xml", L"103", true}, {L"ZIPRES", L"135", false}, {L"XML", L"135", false}};
    // The third row names the zip resource used above, which exists but holds no skin document.
    // The fourth asks for the same number under the type XML.
    for (auto& row : typed) {
        SCOPED_TRACE(Narrow(row.type) + " " + Narrow(row.skin));
        TestWindow byType(L"WfDialog", row.skin);
        byType.skinType = row.type;
        hwnd = byType.Create(nullptr, L"Dialog", WS_POPUP, 0);
        EXPECT_EQ(hwnd != nullptr, row.builds) << Captured().Text();
        // The check above does not end the test, so a row that fails to build must skip the
        // lookup. A row that builds against expectation still has its window destroyed.
        if (hwnd) {
            EXPECT_EQ(byType.Find(L"okbtn")->GetText(), L"OK");
            DestroyWindow(hwnd);
        }
    }

    Captured().Clear();
    TestWindow missing(L"WfDialog", L"999");
    missing.resourceType = UILIB_RESOURCE;
    EXPECT_EQ(missing.Create(nullptr, L"Dialog", WS_POPUP, 0), nullptr);
    // The message has to give both number and type, since the same number can exist under several
    // resource types.
    EXPECT_NE(Captured().Text().find("resource #999 of type xml"), std::string::npos) << Captured().Text();
    CDialogBuilder builder;
    // No window or manager takes part here, so the caller owns the built tree and the unique_ptr
    // deletes it.
    std::unique_ptr<CControlUI> first(builder.Create(STRINGorID(103u), nullptr));  // "xml" is the default type
    EXPECT_NE(first, nullptr);
    // The first tree is still alive while the second is built, so the two cannot share controls.
    std::unique_ptr<CControlUI> again(builder.Create());  // and the kept skin builds again
    EXPECT_NE(again, nullptr);
    // The builder still holds the good skin from 103 at this point. Naming a new source must not
    // fall back to it.
    EXPECT_EQ(builder.Create(STRINGorID(103u), _T("ZIPRES")), nullptr);  // a zip is no skin
}

// ---- strings -----------------------------------------------------------------------------------

// Looks a text of one column up in a string table and returns another column,
// the way code walks an XML resource with the markup nodes.
bool Translate(const CMarkup& table, LPCTSTR from, LPCTSTR to, LPCTSTR text, CDuiString& result) {
    // Asking for siblings by name steps over other elements between the rows, such as "Other" in
    // the test below. An invalid node ends the walk.
    for (CMarkupNode row = table.GetRoot().GetChild(L"Language"); row.IsValid(); row = row.GetSibling(L"Language")) {
        // A row without the source column answers with an empty value, so it is passed over for
        // any text that is not empty.
        if (row.GetChild(from).GetAttributeValue(L"Content") != text) continue;
        CMarkupNode cell = row.GetChild(to);
        // The first matching row decides. If it lacks the wanted column the search ends with
        // false, even if a later row has the same text, and the result is left untouched.
        return cell.IsValid() && cell.GetAttributeValue(L"Content", result);
    }
    return false;
}

TEST(DuiMarkup, DocumentsAreWalkedByElementsAndAttributes) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Languages>\n"
        "  <!-- login window -->\n"
        "  <Language><English Content=\"Email or Nickname\" NumId=\"1\"/>"
        "<France Content=\"Email ou pseudo\" NumId=\"4\"/><Russia Content=\"*#^_^#*\" NumId=\"6\"/></Language>\n"
        "  text between rows\n"
        "  <Other/>\n"
        "  <Language><English Content=\"Password\"/><France Content=\"Mot de passe \xC3\xA9\"/></Language>\n"
        "  <Language><English Content=\"Email or Nickname\"/><France Content=\"second match\"/></Language>\n"
        "</Languages>";
    CMarkup table;
    EXPECT_FALSE(table.GetRoot().IsValid());
    // The bytes C3 A9 in the Password row are UTF-8 for the single character U+00E9, which the
    // table below expects, so loading has to decode the text.
    ASSERT_TRUE(table.Load(xml.data(), xml.size(), L"resource 105"));
    CMarkupNode root = table.GetRoot();
    EXPECT_EQ(root.GetName(), L"Languages");
    EXPECT_FALSE(root.GetParent().IsValid());
    CMarkupNode first = root.GetChild();
    EXPECT_EQ(first.GetName(), L"Language");  // comments and text are skipped
    EXPECT_EQ(first.GetParentName(), L"Languages");
    // Without a name the next element of any kind is returned, and the loose text between the two
    // rows is skipped.
    EXPECT_EQ(first.GetSibling().GetName(), L"Other");
    CMarkupNode english = first.GetChild();
    EXPECT_EQ(english.GetAttributeCount(), 2);
    EXPECT_EQ(english.GetAttributeName(1), L"NumId");
    EXPECT_EQ(english.GetAttributeValue(1), L"1");
    // With two attributes the valid indexes are 0 and 1. Both 2 and -1 lie just outside and give
    // an empty text instead of failing.
    EXPECT_EQ(english.GetAttributeValue(2), L"");
    EXPECT_EQ(english.GetAttributeValue(-1), L"");
    EXPECT_TRUE(english.HasAttribute(L"Content"));
    EXPECT_FALSE(english.HasAttribute(L"content"));  // XML names are exact

    struct Row {
        const wchar_t* to;
        const wchar_t* text;
        bool found;
        const wchar_t* result;
    } rows[] = {
        {L"France", L"Email or Nickname", true, L"Email ou pseudo"},  // the first matching row wins
        {L"France", L"Password", true, L"Mot de passe \u00E9"},
        {L"Russia", L"Email or Nickname", true, L"*#^_^#*"},
        {L"Russia", L"Password", false, L""},  // no such column in that row
        {L"France", L"Not in the table", false, L""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Narrow(r.text) + " -> " + Narrow(r.to));
        // A new, empty result for each row lets the rows that are not found prove that nothing was
        // written to it.
        CDuiString result;
        EXPECT_EQ(Translate(table, L"English", r.to, r.text, result), r.found);
        EXPECT_EQ(result, r.result);
    }

    // An invalid node answers empty everywhere.
    CMarkupNode none = root.GetChild(L"NoSuch");
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetName(), L"");
    EXPECT_FALSE(none.GetChild().IsValid());
    EXPECT_FALSE(none.GetSibling(L"Language").IsValid());
    EXPECT_EQ(none.GetAttributeCount(), 0);
    EXPECT_EQ(none.GetAttributeValue(L"Content"), L"");

    // A document that does not parse leaves nothing to walk.
    const std::string broken = "<Languages><Language></Languages>";
    // The inner element is never closed. The table still holds the good document from above, so a
    // failed load has to drop that one too instead of leaving it to be walked.
    EXPECT_FALSE(table.Load(broken.data(), broken.size(), L"broken"));
    EXPECT_FALSE(table.GetRoot().IsValid());
    EXPECT_FALSE(table.GetLastErrorMessage().IsEmpty());
}

TEST(DuiString, OperationsWindowCodeUses) {
    CDuiString s(L"Hello World");
    EXPECT_EQ(s.GetLength(), 11);
    EXPECT_EQ(s.Left(5), L"Hello");
    EXPECT_EQ(s.Mid(6), L"World");
    // The second argument is a length, not an end position: two characters from index 6 give "Wo".
    EXPECT_EQ(s.Mid(6, 2), L"Wo");
    // A start beyond the end gives an empty text, and a count larger than the text, as in
    // Right(50), gives all of it.
    EXPECT_EQ(s.Mid(50), L"");
    EXPECT_EQ(s.Right(3), L"rld");
    EXPECT_EQ(s.Right(50), L"Hello World");
    EXPECT_EQ(s.Find(L'o'), 4);
    EXPECT_EQ(s.Find(L"World"), 6);
    EXPECT_EQ(s.Find(L"xyz"), -1);
    // Counting from 0, the letter "o" stands at 4 and 7. Find reports the first and ReverseFind
    // the last, both as positions from the start.
    EXPECT_EQ(s.ReverseFind(L'o'), 7);
    EXPECT_EQ(s.CompareNoCase(L"hello world"), 0);
    EXPECT_NE(s.Compare(L"hello world"), 0);
    CDuiString r = s;
    // The return value is the number of replacements, not a position. The change is made on a
    // copy, and the last check of this test finds the original text still in s.
    EXPECT_EQ(r.Replace(L"o", L"00"), 2);
    EXPECT_EQ(r, L"Hell00 W00rld");
    CDuiString f;
    f.Format(L"%s=%d", L"id", 42);
    EXPECT_EQ(f, L"id=42");
    std::wstring longText(5000, L'x');
    f.Format(L"[%s]", longText.c_str());
    // The 5000 letters and two brackets make 5002, so Format must size its buffer to the result
    // and not cut it at a fixed length.
    EXPECT_EQ(f.GetLength(), 5002);
    // In this wide format %hs takes a narrow string. The 1.5 is padded on the left to five places
    // as " 1.50", and the 7 is padded on the right to three.
    f.Format(L"%hs|%c|%5.2f|100%%|%-3d|", "narrow", L'w', 1.5, 7);
    EXPECT_EQ(f, L"narrow|w| 1.50|100%|7  |");
    EXPECT_EQ(CDuiString(nullptr), L"");
    // An explicit length of 0 means no characters; it is not a request to measure the text.
    EXPECT_TRUE(CDuiString(L"abc", 0).IsEmpty());
    EXPECT_EQ(CDuiString(L"abcdef", 3), L"abc");
    LPCTSTR view = s;
    EXPECT_STREQ(view, L"Hello World");
}

TEST(DuiAttributes, ColoursAndRectanglesParse) {
    struct Row {
        const wchar_t* text;
        DWORD colour;
    } colours[] = {
        {L"#FF112233", 0xFF112233u}, {L"0xFF112233", 0xFF112233u}, {L"FF112233", 0xFF112233u},
        {L"#112233", 0xFF112233u},   {L"", 0u},                    {L"zz", 0u},
    };
    // Eight hex digits carry their own alpha, while six get FF in front, so "#112233" becomes
    // 0xFF112233. Empty or unreadable text gives 0, the same value as fully transparent black.
    for (const Row& r : colours) EXPECT_EQ(CControlUI::ParseColor(r.text), r.colour) << Narrow(r.text);
    RECT rc = CControlUI::ParseRect(L"1, 2,3 ,4");
    EXPECT_EQ(rc.left, 1);
    EXPECT_EQ(rc.bottom, 4);
    // Sides that are not given become 0, so a single number sets only the left one.
    rc = CControlUI::ParseRect(L"7");
    EXPECT_EQ(rc.left, 7);
    EXPECT_EQ(rc.top, 0);
    CControlUI c;
    // Both kinds of quote are accepted in one list. The last entry has no value and is dropped,
    // while those before it stay applied. The control has no manager here, so applying attributes
    // must work without one.
    c.ApplyAttributeList(L"name=\"n\" text='id_x' width=\"12\" broken=");
    EXPECT_EQ(c.GetName(), L"n");
    EXPECT_EQ(c.GetFixedWidth(), 12);
    EXPECT_FALSE(c.HasAttribute(L"broken"));
}

}  // namespace
