// CMarkup, the control factory and CDialogBuilder.
#include "Internal.h"

#include <pugixml.hpp>

#include <functional>
#include <shared_mutex>
#include <unordered_map>

namespace DuiLib {

// ---- CMarkup ------------------------------------------------------------------

struct CMarkup::Impl {
    // The document owns the whole node tree. A CMarkupNode is a bare pointer into it, so each node
    // taken from this markup dangles after Release or the next Load.
    pugi::xml_document doc;
};

CMarkup::CMarkup() = default;
CMarkup::~CMarkup() = default;

bool CMarkup::IsValid() const { return m_impl != nullptr; }

bool CMarkup::Load(const char* data, size_t size, LPCTSTR sourceName) {
    // The former document goes first, so a failed load leaves the markup empty rather than still
    // holding the previous skin.
    Release();
    m_sSource = sourceName;
    auto impl = std::make_unique<Impl>();
    // pugixml copies the buffer, so the caller may free the data after the call. With
    // encoding_auto the encoding is worked out from the bytes themselves, and the tree then holds
    // UTF-8, which is why names and values are converted on the way in and out.
    pugi::xml_parse_result r = impl->doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
    if (!r) {
        m_sError = detail::FromUtf8(std::string(r.description()) + " at offset " + std::to_string(r.offset)).c_str();
        return false;
    }
    if (!impl->doc.document_element()) {
        m_sError = _T("no root element");
        return false;
    }
    // Ownership moves here, after both checks, so a valid markup has a root element. On the
    // earlier returns the local pointer frees the rejected document.
    m_impl = std::move(impl);
    m_sError.Empty();
    return true;
}

// Frees the tree alone; the source name and the last error text stay readable.
void CMarkup::Release() { m_impl.reset(); }

// Handed out untyped, and CDialogBuilder::Create casts it back to pugi::xml_document. The markup
// keeps ownership.
void* CMarkup::GetDocument() const { return m_impl ? &m_impl->doc : nullptr; }

CMarkupNode CMarkup::GetRoot() const {
    return m_impl ? CMarkupNode(m_impl->doc.document_element().internal_object()) : CMarkupNode();
}

// ---- CMarkupNode ---------------------------------------------------------------

namespace {

// A null pointer gives an empty handle, on which pugixml calls return empty strings or further
// empty handles. That is why GetName, GetValue and the attribute getters need no null test of
// their own.
pugi::xml_node Node(void* p) { return pugi::xml_node(static_cast<pugi::xml_node_struct*>(p)); }

CMarkupNode Wrap(pugi::xml_node n) { return n ? CMarkupNode(n.internal_object()) : CMarkupNode(); }

// The next element (skipping text, comments and the like) from n on.
pugi::xml_node FirstElement(pugi::xml_node n, LPCTSTR name) {
    // The comparison is done in UTF-8 and is case-sensitive, unlike the builder's own test for
    // Window and Include. A null name accepts whichever element comes first.
    std::string wanted = name ? detail::ToUtf8(name) : std::string();
    for (; n; n = n.next_sibling())
        if (n.type() == pugi::node_element && (!name || wanted == n.name())) return n;
    return {};
}

// Attributes form a linked list, so the index is counted down on the way: with 2 the test sees 2,
// 1 and then 0 at the third attribute. Past the end the result is the empty attribute, whose name
// and value are empty strings.
pugi::xml_attribute AttributeAt(pugi::xml_node n, int index) {
    if (index < 0) return {};
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
        if (index-- == 0) return a;
    return {};
}

}  // namespace

CDuiString CMarkupNode::GetName() const { return detail::FromUtf8(Node(m_pNode).name()); }

// Takes the text directly under this element; text inside nested elements is not gathered.
CDuiString CMarkupNode::GetValue() const { return detail::FromUtf8(Node(m_pNode).child_value()); }

CMarkupNode CMarkupNode::GetParent() const {
    // The parent of the root element is the document node, which is not an element, so a climb
    // through GetParent ends with an empty node at the root.
    pugi::xml_node parent = Node(m_pNode).parent();
    return parent.type() == pugi::node_element ? Wrap(parent) : CMarkupNode();
}

CMarkupNode CMarkupNode::GetSibling() const {
    // The search starts one past this node, so a node cannot find itself.
    return m_pNode ? Wrap(FirstElement(Node(m_pNode).next_sibling(), nullptr)) : CMarkupNode();
}

CMarkupNode CMarkupNode::GetSibling(LPCTSTR pstrName) const {
    // A null name is refused here because FirstElement would read it as "any element".
    return m_pNode && pstrName ? Wrap(FirstElement(Node(m_pNode).next_sibling(), pstrName)) : CMarkupNode();
}

CMarkupNode CMarkupNode::GetChild() const {
    return m_pNode ? Wrap(FirstElement(Node(m_pNode).first_child(), nullptr)) : CMarkupNode();
}

CMarkupNode CMarkupNode::GetChild(LPCTSTR pstrName) const {
    return m_pNode && pstrName ? Wrap(FirstElement(Node(m_pNode).first_child(), pstrName)) : CMarkupNode();
}

int CMarkupNode::GetAttributeCount() const {
    int count = 0;
    for (pugi::xml_attribute a = Node(m_pNode).first_attribute(); a; a = a.next_attribute()) ++count;
    return count;
}

// Each call walks from the first attribute again, so a loop over all indexes costs quadratic time;
// that matters only for elements with very many attributes.
CDuiString CMarkupNode::GetAttributeName(int iIndex) const {
    return detail::FromUtf8(AttributeAt(Node(m_pNode), iIndex).name());
}

CDuiString CMarkupNode::GetAttributeValue(int iIndex) const {
    return detail::FromUtf8(AttributeAt(Node(m_pNode), iIndex).value());
}

// True for an attribute that is present but empty, which the value alone cannot tell from a
// missing one.
bool CMarkupNode::HasAttribute(LPCTSTR pstrName) const {
    return pstrName && m_pNode && Node(m_pNode).attribute(detail::ToUtf8(pstrName).c_str());
}

CDuiString CMarkupNode::GetAttributeValue(LPCTSTR pstrName) const {
    CDuiString value;
    GetAttributeValue(pstrName, value);
    return value;
}

bool CMarkupNode::GetAttributeValue(LPCTSTR pstrName, CDuiString& value) const {
    // Cleared before the checks, so when the result is false the caller finds an empty string and
    // not the text of an earlier call.
    value.Empty();
    if (!pstrName || !m_pNode) return false;
    pugi::xml_attribute a = Node(m_pNode).attribute(detail::ToUtf8(pstrName).c_str());
    if (!a) return false;
    value = detail::FromUtf8(a.value());
    return true;
}

// ---- CControlFactory ---------------------------------------------------------------

namespace {
// Lookups take the mutex shared and registration takes it exclusively. Both lower-case the name
// before touching the map, so a new access path must do the same or it will miss entries.
struct FactoryState {
    std::shared_mutex mutex;
    std::unordered_map<std::wstring, CreateClass> classes;  // lower-case names
};
FactoryState& Factory() {
    // Made on first use, so static initialisers elsewhere can register classes whatever order they
    // run in. As it is not deleted, lookups during shutdown still find a live map.
    static FactoryState* s = new FactoryState;  // lives to the end of the process
    return *s;
}
}  // namespace

CControlFactory* CControlFactory::GetInstance() {
    static CControlFactory instance;
    return &instance;
}

CControlUI* CControlFactory::CreateControl(LPCTSTR strClassName) {
    if (!strClassName) return nullptr;
    // The function pointer is copied under the lock and called after the lock is gone. A control's
    // constructor may thus create or register other controls; under the lock, a registration from
    // it would deadlock, as the mutex is not recursive.
    CreateClass create = nullptr;
    {
        std::shared_lock lock(Factory().mutex);
        auto it = Factory().classes.find(detail::ToLowerAscii(strClassName));
        if (it != Factory().classes.end()) create = it->second;
    }
    return create ? create() : nullptr;
}

void CControlFactory::RegistControl(LPCTSTR strClassName, CreateClass pFunc) {
    if (!strClassName || !*strClassName || !pFunc) return;
    std::unique_lock lock(Factory().mutex);
    // Registering a name again replaces the earlier function. Names differing only in ASCII case
    // count as the same.
    Factory().classes[detail::ToLowerAscii(strClassName)] = pFunc;
}

bool CControlFactory::IsRegistered(LPCTSTR strClassName) const {
    std::shared_lock lock(Factory().mutex);
    return strClassName && Factory().classes.count(detail::ToLowerAscii(strClassName)) != 0;
}

// ---- the framework's own classes ---------------------------------------------------

namespace detail {

// Returns a new control that the caller owns, or null for an unknown name, which CreateByName
// takes as the cue to try its other sources.
CControlUI* CreateBuiltinControl(const std::wstring& name) {
    using Make = CControlUI* (*)();
    // Filled once, on the first call, and constant afterwards, so reading needs no lock. Keys must
    // be written in lower case, since the lookup lower-cases the wanted name. Two keys may give
    // the same class, as "listlabelelement" and "listtextelement" do.
    static const std::unordered_map<std::wstring, Make> table = {
        {L"control", [] () -> CControlUI* { return new CControlUI; }},
        {L"container", [] () -> CControlUI* { return new CContainerUI; }},
        {L"verticallayout", [] () -> CControlUI* { return new CVerticalLayoutUI; }},
        {L"horizontallayout", [] () -> CControlUI* { return new CHorizontalLayoutUI; }},
        {L"tablayout", [] () -> CControlUI* { return new CTabLayoutUI; }},
        {L"label", [] () -> CControlUI* { return new CLabelUI; }},
        {L"text", [] () -> CControlUI* { return new CTextUI; }},
        {L"button", [] () -> CControlUI* { return new CButtonUI; }},
        {L"option", [] () -> CControlUI* { return new COptionUI; }},
        {L"checkbox", [] () -> CControlUI* { return new CCheckBoxUI; }},
        {L"edit", [] () -> CControlUI* { return new CEditUI; }},
        {L"richedit", [] () -> CControlUI* { return new CRichEditUI; }},
        {L"progress", [] () -> CControlUI* { return new CProgressUI; }},
        {L"slider", [] () -> CControlUI* { return new CProgressUI; }},
        {L"list", [] () -> CControlUI* { return new CListUI; }},
        {L"listcontainerelement", [] () -> CControlUI* { return new CListContainerElementUI; }},
        {L"listlabelelement", [] () -> CControlUI* { return new CListLabelElementUI; }},
        {L"listtextelement", [] () -> CControlUI* { return new CListLabelElementUI; }},
        {L"combo", [] () -> CControlUI* { return new CComboUI; }},
        {L"scrollbar", [] () -> CControlUI* { return new CScrollBarUI; }},
        {L"webbrowser", [] () -> CControlUI* { return new CWebBrowserUI; }},
        {L"menu", [] () -> CControlUI* { return new CMenuUI; }},
        {L"menuelement", [] () -> CControlUI* { return new CMenuElementUI; }},
    };
    auto it = table.find(ToLowerAscii(name));
    return it == table.end() ? nullptr : it->second();
}

}  // namespace detail

// ---- CDialogBuilder -------------------------------------------------------------------

namespace {

// Skin elements that describe the window rather than controls.
bool IsResourceElement(const std::wstring& name) {
    // BuildChildren passes over these names at any depth, before a class is looked for, so a
    // control registered under one of them could not be made as a child element.
    std::wstring n = detail::ToLowerAscii(name);
    return n == L"font" || n == L"default" || n == L"image" || n == L"style";
}

// Shared by the whole recursion. The function that meets a fault writes error and returns null or
// false; its callers just unwind, so the message of the innermost fault survives.
struct BuildContext {
    IDialogBuilderCallback* callback;
    CPaintManagerUI* manager;
    std::string source;
    std::string error;
    int includeDepth = 0;
};

// The order sets precedence: built-in classes win over the callback, and the callback wins over
// registered classes. A callback therefore cannot replace a built-in name such as "button".
CControlUI* CreateByName(const std::wstring& name, BuildContext& ctx) {
    if (CControlUI* c = detail::CreateBuiltinControl(name)) return c;
    if (ctx.callback)
        if (CControlUI* c = ctx.callback->CreateControl(name.c_str())) return c;
    auto* factory = CControlFactory::GetInstance();
    if (CControlUI* c = factory->CreateControl(name.c_str())) return c;
    // Lets skins use the short name: an element Gauge finds a class registered as CGaugeUI. Case
    // does not matter, as the factory lower-cases the name.
    return factory->CreateControl((L"C" + name + L"UI").c_str());
}

// Must run before any control is built, because BuildElement asks the manager for the default
// attributes stored here. Without a manager there is nothing to receive them.
void ApplyWindowElement(pugi::xml_node window, BuildContext& ctx) {
    CPaintManagerUI* pm = ctx.manager;
    if (!pm) return;
    for (pugi::xml_attribute a : window.attributes())
        pm->SetWindowAttribute(detail::FromUtf8(a.name()).c_str(), detail::FromUtf8(a.value()).c_str());
    for (pugi::xml_node child : window.children()) {
        if (child.type() != pugi::node_element) continue;
        std::wstring name = detail::ToLowerAscii(detail::FromUtf8(child.name()));
        if (name == L"font") {
            // Missing attributes fall back to id -1, size 12 and plain style.
            pm->AddFont(child.attribute("id").as_int(-1), detail::FromUtf8(child.attribute("name").value()).c_str(),
                        child.attribute("size").as_int(12), child.attribute("bold").as_bool(),
                        child.attribute("underline").as_bool(), child.attribute("italic").as_bool());
        } else if (name == L"default") {
            pm->AddDefaultAttributeList(detail::FromUtf8(child.attribute("name").value()).c_str(),
                                        detail::FromUtf8(child.attribute("value").value()).c_str());
        }
    }
}

// Declared ahead because BuildElement and BuildChildren call each other. False means that
// ctx.error is set.
bool BuildChildren(pugi::xml_node node, CControlUI* parent, BuildContext& ctx, CControlUI** first);

// Builds one element (and its subtree); adds it to parent. Null on a fault.
CControlUI* BuildElement(pugi::xml_node node, CControlUI* parent, BuildContext& ctx) {
    std::wstring name = detail::FromUtf8(node.name());
    CControlUI* control = CreateByName(name, ctx);
    if (!control) {
        ctx.error = "unknown control class \"" + std::string(node.name()) + "\"";
        return nullptr;
    }
    // The manager is set before the attributes, since handlers use it: "vscrollbar", for one,
    // passes it on to the new scroll bar. The parent stays null until the control is added at the
    // end.
    control->SetManager(ctx.manager, nullptr, false);
    if (ctx.manager) {
        // Defaults go in before the element's own attributes, so a value written on the element
        // overrides the default.
        CDuiString defaults = ctx.manager->GetDefaultAttributeList(name.c_str());
        if (!defaults.IsEmpty()) control->ApplyAttributeList(defaults);
    }
    // Attributes act in the order written, and that can matter: "vscrollbarstyle" has an effect
    // only once "vscrollbar" has created the bar.
    for (pugi::xml_attribute a : node.attributes())
        control->SetAttribute(detail::FromUtf8(a.name()).c_str(), detail::FromUtf8(a.value()).c_str());
    // The subtree is finished before the control joins its parent, so a parent does not receive a
    // half-built child. On a fault, deleting the control also deletes the children it already
    // owns.
    if (node.first_child() && !BuildChildren(node, control, ctx, nullptr)) {
        delete control;
        return nullptr;
    }
    // While the attributes were being set the tab had no pages, so selectedid="2" could not select
    // anything then. With the pages built, the stored value is applied here, without a
    // notification.
    if (auto* tab = static_cast<CTabLayoutUI*>(control->GetInterface(_T("TabLayout"))))
        if (control->HasAttribute(_T("selectedid"))) tab->SelectItem(detail::ToInt(control->GetAttribute(_T("selectedid"))), false);
    if (parent) {
        // GetInterface returns void*, so the cast must name the very type that was converted
        // there, CContainerUI.
        auto* container = static_cast<CContainerUI*>(parent->GetInterface(_T("Container")));
        if (!container) {
            ctx.error = "\"" + std::string(node.name()) + "\" is inside a control that cannot hold others";
            delete control;
            return nullptr;
        }
        // From here the container owns the control. Adding also sets the parent link and, where
        // the container has a manager, runs InitControls on the new child.
        container->Add(control);
    }
    return control;
}

// Builds the included elements straight into the including parent, as if they stood in place of
// the Include element. The first control is reported only if the caller has none yet.
bool BuildInclude(pugi::xml_node node, CControlUI* parent, BuildContext& ctx, CControlUI** first) {
    std::wstring file = detail::FromUtf8(node.attribute("source").value());
    std::string content;
    // The main skin's includes enter with depth 0 and the test lets 0 to 8 through, so nine levels
    // can nest and the tenth, entering with 9, is refused. This also stops a file that includes
    // itself.
    if (ctx.includeDepth > 8) {
        ctx.error = "includes nested too deeply at \"" + detail::ToUtf8(file) + "\"";
        return false;
    }
    if (!CPaintManagerUI::LoadResourceFile(file.c_str(), content)) {
        ctx.error = "included skin file \"" + detail::ToUtf8(file) + "\" not found";
        return false;
    }
    // This tree needs to last just for the build below, because controls are given converted
    // strings and no nodes.
    pugi::xml_document doc;
    if (!doc.load_buffer(content.data(), content.size())) {
        ctx.error = "included skin file \"" + detail::ToUtf8(file) + "\" is not valid XML";
        return false;
    }
    ++ctx.includeDepth;
    pugi::xml_node root = doc.document_element();
    bool ok;
    // A Window root merely wraps the controls here: its attributes, fonts and defaults are not
    // applied. Any other root is itself built as one control.
    if (detail::EqualsNoCase(detail::FromUtf8(root.name()).c_str(), L"Window"))
        ok = BuildChildren(root, parent, ctx, first);
    else {
        CControlUI* c = BuildElement(root, parent, ctx);
        ok = c != nullptr;
        if (ok && first && !*first) *first = c;
    }
    // Lowered on success and failure alike, so includes that follow one another do not add up;
    // only nesting counts.
    --ctx.includeDepth;
    return ok;
}

bool BuildChildren(pugi::xml_node node, CControlUI* parent, BuildContext& ctx, CControlUI** first) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        std::wstring name = detail::FromUtf8(child.name());
        if (IsResourceElement(name)) continue;
        // Tested before any class lookup, so Include is reserved and cannot name a control.
        if (detail::EqualsNoCase(name.c_str(), L"Include")) {
            if (!BuildInclude(child, parent, ctx, first)) return false;
            continue;
        }
        CControlUI* c = BuildElement(child, parent, ctx);
        if (!c) return false;
        if (first && !*first) *first = c;
        if (!parent) return true;  // without a parent only the first control is built
    }
    return true;
}

}  // namespace

namespace {
// The bytes of a resource of the resource module (the executable when none is set).
bool LoadSkinResource(STRINGorID xml, LPCTSTR type, std::string& content, std::wstring& source) {
    // For an ID the pointer itself holds the number and must not be read as text. The description
    // is completed before the lookup, so a failure can still be logged with it.
    source = xml.IsId() ? L"resource #" + std::to_wstring(reinterpret_cast<ULONG_PTR>(xml.m_lpstr))
                        : L"resource " + std::wstring(xml.m_lpstr ? xml.m_lpstr : L"");
    source += L" of type " + std::wstring(type);
    HMODULE module = CPaintManagerUI::GetResourceDll();
    HRSRC found = FindResourceW(module, xml.m_lpstr, type);
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(module, found);
    if (!bytes) return false;
    // Resource memory belongs to the module and has no guaranteed terminator, so the bytes are
    // copied with their explicit size.
    content.assign(static_cast<const char*>(bytes), size);
    return true;
}
}  // namespace

CControlUI* CDialogBuilder::Create(STRINGorID xml, LPCTSTR type, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
    m_sError.Empty();
    std::string content;
    std::wstring source;
    // A type turns a string into a resource name: "main" with type "xml" is looked up as a
    // resource, while "main.xml" without a type is a skin file. An ID is a resource either way,
    // with "xml" as the default type.
    if (xml.IsId() || (type && *type)) {
        // A skin held as a resource ("xml" unless another type is given).
        if (!LoadSkinResource(xml, type && *type ? type : L"xml", content, source)) {
            // Drops any skin loaded earlier, so that a later call of the other Create cannot build
            // the old one by mistake.
            m_xml.Release();
            m_sError = _T("resource not found");
            detail::Log()->error("skin {} not found in the resource module", detail::ToUtf8(source));
            return nullptr;
        }
        if (!m_xml.Load(content.data(), content.size(), source.c_str())) {
            m_sError = m_xml.GetLastErrorMessage();
            detail::Log()->error("skin {} is not valid XML: {}", detail::ToUtf8(source), detail::ToUtf8(m_sError.str()));
            return nullptr;
        }
        return Create(pCallback, pManager, pParent);
    }
    std::wstring name = xml.m_lpstr ? xml.m_lpstr : L"";
    // Leading blanks are skipped, so "  <Window>" still counts as inline text. No Windows file
    // name can begin with "<", so the test does not clash with real files. A null or blank string
    // goes on to the file lookup.
    size_t start = name.find_first_not_of(L" \t\r\n");
    source = name;
    if (start != std::wstring::npos && name[start] == L'<') {
        content = detail::ToUtf8(name);  // the skin given as text
        source = L"(inline skin)";
    } else if (!CPaintManagerUI::LoadResourceFile(name.c_str(), content)) {
        m_xml.Release();
        m_sError = _T("file not found");
        detail::Log()->error("skin file \"{}\" not found in the skin resources", detail::ToUtf8(name));
        return nullptr;
    }
    if (!m_xml.Load(content.data(), content.size(), source.c_str())) {
        m_sError = m_xml.GetLastErrorMessage();
        detail::Log()->error("skin file \"{}\" is not valid XML: {}", detail::ToUtf8(source),
                             detail::ToUtf8(m_sError.str()));
        return nullptr;
    }
    return Create(pCallback, pManager, pParent);
}

// Builds from the markup already loaded and leaves it in place, so further calls can make more
// control trees from one skin. Without pParent the caller gets ownership of the result; with it,
// the parent owns the controls.
CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
    if (!m_xml.IsValid()) {
        m_sError = _T("no skin loaded");
        detail::Log()->error("dialog builder: no skin loaded to build from");
        return nullptr;
    }
    auto* doc = static_cast<pugi::xml_document*>(m_xml.GetDocument());
    BuildContext ctx{pCallback, pManager, detail::ToUtf8(m_xml.GetSourceName().str()), {}};
    pugi::xml_node root = doc->document_element();
    CControlUI* first = nullptr;
    bool ok;
    if (detail::EqualsNoCase(detail::FromUtf8(root.name()).c_str(), L"Window")) {
        // Building into an existing parent adds a fragment to a live window, whose own attributes,
        // fonts and defaults must stay as they are.
        if (!pParent) ApplyWindowElement(root, ctx);
        ok = BuildChildren(root, pParent, ctx, &first);
    } else {
        first = BuildElement(root, pParent, ctx);
        ok = first != nullptr;
    }
    // A Window without control elements passes BuildChildren but yields nothing; it is made a
    // fault so that the null result comes with a message.
    if (ok && !first) {
        ctx.error = "no control in the skin";
        ok = false;
    }
    if (!ok) {
        m_sError = detail::FromUtf8(ctx.error).c_str();
        detail::Log()->error("skin file \"{}\" cannot be built: {}", ctx.source, ctx.error);
        // Controls already added to pParent stay there (they were complete).
        if (first && !pParent) delete first;
        return nullptr;
    }
    // With a parent, adding to the container has already attached the controls to its manager. A
    // new top-level tree has had no such step, so it is initialised here, once it is complete.
    if (pManager && !pParent) {
        pManager->InitControls(first);
        first->Init();
    }
    return first;
}

}  // namespace DuiLib
