// The resource manager's provider chain.
#include "Internal.h"

namespace {

// Entries are shared between the manager's list and the chain copies of running requests; a
// provider is destroyed when the last of these lets its entry go.
struct ProviderEntry {
    std::unique_ptr<CefResourceManager::Provider> provider;
    int order;
    std::string identifier;
    uint64_t seq;
};

}  // namespace

// The manager holds this by shared_ptr and a ChainRequest only weakly, so a request that is
// answered late does not keep the state alive. If the state is gone by then, Settle stores no
// handler.
struct CefResourceManager::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<ProviderEntry>> providers;
    uint64_t nextSeq = 0;
    std::map<uint64_t, CefRefPtr<CefResourceHandler>> chosen;   // request id -> handler
};

namespace {

class ChainRequest : public CefResourceManager::Request {
public:
    ChainRequest(std::weak_ptr<CefResourceManager::State> state, CefRefPtr<CefRequest> request,
                 std::vector<std::shared_ptr<ProviderEntry>> chain, CefRefPtr<CefCallback> callback)
        : m_state(std::move(state)), m_request(request), m_chain(std::move(chain)), m_callback(callback) {}

    CefString url() const override { return m_request->GetURL(); }
    CefRefPtr<CefRequest> request() const override { return m_request; }

    // Ignored once settled. A null handler means that the next provider is to be asked. Called
    // from inside OnRequest, it only moves the index and the loop in Run goes on; called later, it
    // starts Run again. This keeps Run from nesting.
    void Continue(CefRefPtr<CefResourceHandler> handler) override {
        if (m_done) return;
        if (handler) {
            Settle(handler);
            return;
        }
        ++m_index;
        m_waiting = false;
        if (!m_inRun) Run();
    }
    void Stop() override {
        if (!m_done) Settle(nullptr);
    }

    // Asks providers from the current one on; true when settled at once.
    bool Run() {
        m_inRun = true;
        while (!m_done && m_index < m_chain.size()) {
            m_waiting = true;
            const size_t asked = m_index;
            if (!m_chain[m_index]->provider->OnRequest(this)) {
                ++m_index;
                m_waiting = false;
                continue;
            }
            // OnRequest returned true, so the provider has either answered already, which shows as
            // a moved index or m_done, or will answer later. With two providers of which the first
            // waits, Run returns false at index 0; a later Continue(nullptr) makes the index 1 and
            // asks the second.
            if (m_waiting && asked == m_index && !m_done) {
                // The provider answers later.
                m_inRun = false;
                m_async = true;
                return false;
            }
        }
        m_inRun = false;
        if (!m_done) Settle(nullptr);
        // Settle leaves the chain alone while m_inRun is set, because one of its providers may
        // still be executing. It is released here, after the loop.
        m_chain.clear();
        return true;
    }

private:
    void Settle(CefRefPtr<CefResourceHandler> handler) {
        m_done = true;
        if (auto state = m_state.lock()) {
            std::lock_guard l(state->mutex);
            if (handler) state->chosen[m_request->GetIdentifier()] = handler;
        }
        // A provider that keeps this request must not keep itself alive
        // through it: once settled, the chain is let go.
        if (!m_inRun) m_chain.clear();
        // Needed only after OnBeforeResourceLoad has returned RV_CONTINUE_ASYNC; a chain that
        // settles at once is reported by the return value instead.
        if (m_async && m_callback) m_callback->Continue();
    }

    std::weak_ptr<CefResourceManager::State> m_state;
    CefRefPtr<CefRequest> m_request;
    std::vector<std::shared_ptr<ProviderEntry>> m_chain;
    CefRefPtr<CefCallback> m_callback;
    size_t m_index = 0;
    bool m_done = false, m_waiting = false, m_inRun = false, m_async = false;
};

}  // namespace

CefResourceManager::CefResourceManager() : m_state(std::make_shared<State>()) {}
CefResourceManager::~CefResourceManager() = default;

void CefResourceManager::AddProvider(Provider* provider, int order, const std::string& identifier) {
    if (!provider) return;
    std::lock_guard l(m_state->mutex);
    auto entry = std::make_shared<ProviderEntry>();
    entry->provider.reset(provider);
    entry->order = order;
    entry->identifier = identifier;
    entry->seq = m_state->nextSeq++;
    auto& ps = m_state->providers;
    // Stopping at the first larger order keeps equal orders in the sequence they were added: with
    // 0, 5, 5 in the list, a new 5 goes last and a new 3 goes before the first 5.
    auto pos = std::find_if(ps.begin(), ps.end(), [order](auto& e) { return e->order > order; });
    ps.insert(pos, entry);
}

// Removes every entry with this identifier. Requests already running keep their own copy of the
// chain and may still ask the removed providers.
void CefResourceManager::RemoveProviders(const std::string& identifier) {
    std::lock_guard l(m_state->mutex);
    auto& ps = m_state->providers;
    ps.erase(std::remove_if(ps.begin(), ps.end(), [&](auto& e) { return e->identifier == identifier; }), ps.end());
}

void CefResourceManager::RemoveAllProviders() {
    std::lock_guard l(m_state->mutex);
    m_state->providers.clear();
}

size_t CefResourceManager::ProviderCount() const {
    std::lock_guard l(m_state->mutex);
    return m_state->providers.size();
}

cef_return_value_t CefResourceManager::OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                            CefRefPtr<CefRequest> request,
                                                            CefRefPtr<CefCallback> callback) {
    if (!request) return RV_CANCEL;
    std::vector<std::shared_ptr<ProviderEntry>> chain;
    {
        std::lock_guard l(m_state->mutex);
        // Copied so that Run works without the lock. Settle takes the same non-recursive mutex and
        // would deadlock, as would a provider that calls AddProvider or RemoveProviders.
        chain = m_state->providers;
    }
    CefRefPtr<ChainRequest> chainRequest = new ChainRequest(m_state, request, std::move(chain), callback);
    return chainRequest->Run() ? RV_CONTINUE : RV_CONTINUE_ASYNC;
}

// Hands a chosen handler out once: the entry is erased, so a second call for the same request id
// gets null, as does a request for which no handler was chosen.
CefRefPtr<CefResourceHandler> CefResourceManager::GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                                     CefRefPtr<CefFrame> frame,
                                                                     CefRefPtr<CefRequest> request) {
    if (!request) return nullptr;
    std::lock_guard l(m_state->mutex);
    auto it = m_state->chosen.find(request->GetIdentifier());
    if (it == m_state->chosen.end()) return nullptr;
    CefRefPtr<CefResourceHandler> handler = it->second;
    m_state->chosen.erase(it);
    return handler;
}
