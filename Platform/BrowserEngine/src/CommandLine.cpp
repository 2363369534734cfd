// The engine's command line.
#include <fstream>
#include <iterator>

#include "Internal.h"
#include "ShellAPI.h"

namespace cefimpl {
CefRefPtr<CefCommandLine> g_globalCommandLine;   // guarded by g_globalMutex
std::mutex g_globalMutex;
bool g_globalReadOnly = false;
}  // namespace cefimpl

using namespace cefimpl;

namespace {

// Holds a command line in parsed form: a program, switches and plain arguments. The InitFrom
// methods all reduce their input to a list of words and hand it to InitFromWords, and GetArgv
// turns the parts back into words. Each method that changes the contents first asks Refused, then
// works under m_mutex.
class CommandLineImpl : public CefCommandLine {
public:
    bool IsValid() override { return true; }
    bool IsReadOnly() override { return m_readOnly; }
    CefRefPtr<CefCommandLine> Copy() override {
        std::lock_guard l(m_mutex);
        // The new object starts with m_readOnly false, so a copy of a read-only line can be
        // edited.
        CefRefPtr<CommandLineImpl> c = new CommandLineImpl();
        c->m_program = m_program;
        c->m_switches = m_switches;
        c->m_order = m_order;
        c->m_args = m_args;
        return c.get();
    }
    void InitFromArgv(int argc, const char* const* argv) override {
        std::vector<std::wstring> words;
        // A null entry becomes an empty word, so the words after it keep their positions.
        for (int i = 0; i < argc; ++i) words.push_back(FromUtf8(argv[i] ? argv[i] : ""));
        InitFromWords(words);
    }
    void InitFromString(const CefString& commandLine) override {
        std::vector<std::wstring> words;
        if (!commandLine.empty()) {
            int count = 0;
            LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &count);
            if (!argv) {
                Log()->warn("[cef]: a command line that does not parse was ignored");
            } else {
                // The words are copied out before LocalFree releases the array they point into.
                for (int i = 0; i < count; ++i) words.emplace_back(argv[i]);
                LocalFree(argv);
            }
        }
        // Reached with no words when the text is empty or does not parse; the line then ends up
        // cleared rather than keeping its earlier contents.
        InitFromWords(words);
    }
    void InitFromWords(const std::vector<std::wstring>& words) {
        if (Refused()) return;
        std::lock_guard l(m_mutex);
        m_program.clear();
        m_switches.clear();
        m_order.clear();
        m_args.clear();
        bool switchesDone = false;
        for (size_t i = 0; i < words.size(); ++i) {
            const std::wstring& w = words[i];
            if (i == 0) {
                m_program = w;
                continue;
            }
            // The first bare "--" is dropped and makes each later word an argument, even one that
            // begins with a dash.
            if (!switchesDone && w == L"--") {
                switchesDone = true;
                continue;
            }
            size_t prefix = 0;
            if (!switchesDone) {
                if (w.rfind(L"--", 0) == 0) prefix = 2;
                else if (w.size() > 1 && (w[0] == L'-' || w[0] == L'/')) prefix = 1;
            }
            if (prefix == 0) {
                m_args.push_back(w);
                continue;
            }
            std::wstring body = w.substr(prefix);
            // Only the first "=" splits: "--Lang=a=B" gives the name "lang" and the value "a=B".
            // Names are lower-cased, values keep their case. Without "=", find gives npos, so
            // substr takes the whole body as the name.
            size_t eq = body.find(L'=');
            std::wstring name = LowerW(body.substr(0, eq));
            std::wstring value = eq == std::wstring::npos ? std::wstring() : body.substr(eq + 1);
            // A word such as "--=x" has no name and is kept whole as an argument.
            if (name.empty()) {
                m_args.push_back(w);
                continue;
            }
            PutSwitch(name, value);
        }
    }
    void Reset() override {
        if (Refused()) return;
        std::lock_guard l(m_mutex);
        m_program.clear();
        m_switches.clear();
        m_order.clear();
        m_args.clear();
    }
    void GetArgv(std::vector<CefString>& argv) override {
        std::lock_guard l(m_mutex);
        // Appends to the caller's vector without clearing it. The program always takes the first
        // place, even when empty.
        argv.push_back(m_program);
        for (auto& name : m_order) {
            const std::wstring& v = m_switches[name];
            argv.push_back(v.empty() ? L"--" + name : L"--" + name + L"=" + v);
        }
        // The marker makes a later parse read what follows as arguments. For example "app x --a"
        // comes back as app, --a, --, x: switches move ahead of arguments.
        if (!m_args.empty()) argv.push_back(L"--");
        for (auto& a : m_args) argv.push_back(a);
    }
    CefString GetCommandLineString() override {
        std::vector<CefString> argv;
        // GetArgv locks m_mutex itself, and a std::mutex cannot be locked twice by one thread, so
        // this method must not hold it here.
        GetArgv(argv);
        std::wstring out;
        for (size_t i = 0; i < argv.size(); ++i) {
            if (i == 0 && argv[i].empty()) continue;
            if (!out.empty()) out += L' ';
            out += JovQuoteCommandLineArgument(argv[i]);
        }
        return out;
    }
    CefString GetProgram() override { std::lock_guard l(m_mutex); return m_program; }
    void SetProgram(const CefString& program) override {
        if (Refused()) return;
        std::lock_guard l(m_mutex);
        m_program = program;
    }
    bool HasSwitches() override { std::lock_guard l(m_mutex); return !m_switches.empty(); }
    bool HasSwitch(const CefString& name) override {
        std::lock_guard l(m_mutex);
        return m_switches.count(LowerW(name)) > 0;
    }
    CefString GetSwitchValue(const CefString& name) override {
        std::lock_guard l(m_mutex);
        auto it = m_switches.find(LowerW(name));
        // A missing switch and one without a value both give an empty string; HasSwitch tells them
        // apart.
        return it == m_switches.end() ? CefString() : CefString(it->second);
    }
    void GetSwitches(SwitchMap& switches) override {
        std::lock_guard l(m_mutex);
        for (auto& [k, v] : m_switches) switches[k] = v;
    }
    void AppendSwitch(const CefString& name) override { AppendSwitchWithValue(name, CefString()); }
    void AppendSwitchWithValue(const CefString& name, const CefString& value) override {
        if (Refused()) return;
        std::wstring n = LowerW(name);
        while (!n.empty() && n[0] == L'-') n.erase(0, 1);
        if (n.empty()) return;
        std::lock_guard l(m_mutex);
        PutSwitch(n, value);
    }
    bool HasArguments() override { std::lock_guard l(m_mutex); return !m_args.empty(); }
    void GetArguments(ArgumentList& arguments) override {
        std::lock_guard l(m_mutex);
        for (auto& a : m_args) arguments.push_back(a);
    }
    void AppendArgument(const CefString& argument) override {
        if (Refused()) return;
        std::lock_guard l(m_mutex);
        m_args.push_back(argument);
    }
    void PrependWrapper(const CefString& wrapper) override {
        if (Refused() || wrapper.empty()) return;
        std::lock_guard l(m_mutex);
        // The old program becomes the first argument: program "app" with argument "x" and wrapper
        // "w" gives program "w" with arguments "app", "x". Switches stay as they are.
        m_args.insert(m_args.begin(), m_program);
        m_program = wrapper;
    }

    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }

private:
    bool Refused() {
        if (!m_readOnly) return false;
        Log()->warn("[cef]: the global command line cannot be changed after CefInitialize");
        return true;
    }
    // The caller holds m_mutex and passes a lower-case name. A repeated switch keeps its first
    // position in m_order but takes the latest value.
    void PutSwitch(const std::wstring& name, const std::wstring& value) {
        if (!m_switches.count(name)) m_order.push_back(name);
        m_switches[name] = value;
    }

    std::mutex m_mutex;
    std::atomic<bool> m_readOnly{false};
    std::wstring m_program;
    // Keys are lower-case, which is why lookups lower-case the name they are given. Each key
    // appears exactly once in m_order, since the map itself sorts by name.
    std::map<std::wstring, std::wstring> m_switches;
    std::vector<std::wstring> m_order;
    std::vector<std::wstring> m_args;
};

}  // namespace

namespace cefimpl {

// The process's own command line, from /proc/self/cmdline.
CefRefPtr<CefCommandLine> ProcessCommandLine() {
    CefRefPtr<CommandLineImpl> line = new CommandLineImpl();
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> words;
    size_t start = 0;
    // Entries end in a NUL: "app\0-x\0" gives "app" from 0 to 3 and "-x" from 4 to 6, then start
    // is 7, the size, and the loop stops without an extra empty word.
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        words.push_back(FromUtf8(all.substr(start, end - start)));
        start = end + 1;
    }
    line->InitFromWords(words);
    return line.get();
}

CefRefPtr<CefCommandLine> CommandLineFromArgs(const CefMainArgs& args) {
    if (args.command_line.empty()) return ProcessCommandLine();
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromString(args.command_line);
    return line;
}

void SetGlobalCommandLine(CefRefPtr<CefCommandLine> line, bool readOnly) {
    std::lock_guard l(g_globalMutex);
    g_globalCommandLine = line;
    // The flag is set on the object itself, so the caller's own reference to this line becomes
    // read-only as well.
    if (auto* impl = dynamic_cast<CommandLineImpl*>(line.get())) impl->SetReadOnly(readOnly);
}

}  // namespace cefimpl

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLineImpl(); }

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
    std::lock_guard l(g_globalMutex);
    // Built on first use if none was set, and left editable. Callers share this one object, so a
    // change by one is seen by the others.
    if (!g_globalCommandLine) g_globalCommandLine = ProcessCommandLine();
    return g_globalCommandLine;
}
