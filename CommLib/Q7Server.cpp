/*
 * Accepts loopback connections for the bridge and turns each one that passes the owner check into
 * a started session sharing the room. Accepting is a chain: the completion handler starts the next
 * accept, directly or through the retry timer. Handlers run on the manager's I/O thread, so the
 * room needs no lock here.
 */
#include "Q7Server.h"

#include "BridgeLog.h"
#include "Q7Session.h"

#include <LoopbackPeer.h>

#include <exception>

namespace {

// Pause before the next accept after a failed one.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

}  // namespace

Q7Server::Q7Server(Q7ServerManager& manager, asio::io_context& ioContext, const asio::ip::tcp::endpoint& endpoint)
    : m_manager(manager), m_acceptor(ioContext), m_retry(ioContext) {
    // These overloads throw, so a failed bind leaves the constructor; Init catches it and the port
    // stays 0, which makes GetInstance try again.
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(asio::socket_base::max_listen_connections);
    do_accept();
}

Q7Server::~Q7Server() = default;

asio::ip::tcp::endpoint Q7Server::LocalEndpoint() const { return m_acceptor.local_endpoint(); }

session_room& Q7Server::Room() { return m_room; }

// The handler holds a bare pointer: the server must outlive the I/O thread's run, and the manager
// releases it only after the join.
void Q7Server::do_accept() {
    m_acceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
        OnAccept(error, std::move(socket));
    });
}

void Q7Server::OnAccept(const std::error_code& error, asio::ip::tcp::socket socket) {
    if (error == asio::error::operation_aborted || !m_acceptor.is_open() || m_manager.IsStopped()) return;
    if (error) {
        BRIDGE_WARN("Accept failed: {}", error.message());
        m_retry.expires_after(kAcceptRetry);
        m_retry.async_wait([this](const std::error_code& waitError) {
            if (!waitError) do_accept();
        });
        // The timer continues the chain; falling through would start a second accept beside it.
        return;
    }
    try {
        std::error_code ignored;
        // Only the user's own processes may speak to the bridge: the action
        // ids it accepts can be read from any process's command line.
        const asio::ip::tcp::endpoint peer = socket.remote_endpoint(ignored);
        if (ignored || !IsLoopbackPeerOfCurrentUser(socket.native_handle())) {
            BRIDGE_WARN("Connection from a process of another user closed, port: [{}]", peer.port());
            socket.close(ignored);
            do_accept();
            return;
        }
        // Replies are small and must not wait for delayed acknowledgements.
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        BRIDGE_DEBUG("Client connect, id: [{}]", static_cast<int32_t>(socket.native_handle()));
        auto session = std::make_shared<Q7Session>(std::move(socket), m_room, m_manager);
        session->start();
    } catch (const std::exception& e) {
        // Caught here so that one failed session still reaches the next accept.
        BRIDGE_ERROR("Starting a connection failed: {}", e.what());
    }
    do_accept();
}

void Q7Server::Close() {
    std::error_code ignored;
    m_acceptor.close(ignored);
    m_retry.cancel();
    m_room.CloseAll();
}
