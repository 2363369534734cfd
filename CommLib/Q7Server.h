// The bridge's loopback listener and its room of connected games. One
// accept is always pending; every accepted connection becomes a Q7Session.
#pragma once

#include "CommExport.h"
#include "Q7ServerManager.h"
#include "session_room.h"

class COMM_API Q7Server {
public:
    // Opens, binds and listens (throws std::system_error on failure), then
    // starts accepting.
    Q7Server(Q7ServerManager& manager, asio::io_context& ioContext, const asio::ip::tcp::endpoint& endpoint);
    ~Q7Server();
    Q7Server(const Q7Server&) = delete;
    Q7Server& operator=(const Q7Server&) = delete;

    void do_accept();
    asio::ip::tcp::endpoint LocalEndpoint() const;
    session_room& Room();
    // Closes the listener and every connection; only once the I/O thread ended.
    void Close();

private:
    void OnAccept(const std::error_code& error, asio::ip::tcp::socket socket);

    Q7ServerManager& m_manager;
    asio::ip::tcp::acceptor m_acceptor;
    // Paces accepting after a failure (out of descriptors), which would
    // otherwise fail again at once and spin.
    asio::steady_timer m_retry;
    session_room m_room;
};
