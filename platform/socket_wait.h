// Waiting on a connected socket with a time limit, for servers that bound how long a peer
// may take (a socket the server library accepted, passed as its native handle).
#pragma once

#include <chrono>
#include <cstdint>

namespace vc {

enum class SocketReady { Read, Write };

// Waits until the socket can be read (bytes or the peer's close) or written, at most
// `timeout`; false when the time ran out or the socket failed.
bool waitForSocket(std::intptr_t socket, SocketReady ready, std::chrono::milliseconds timeout);

// Lets a listening socket hold up to `connections` connections not yet taken (the server
// library listens with a short queue); best effort.
void widenListenQueue(std::intptr_t socket, int connections);

}  // namespace vc
