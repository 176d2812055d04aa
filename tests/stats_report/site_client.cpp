/*
 * Finds a free loopback port and sends raw GET requests over plain POSIX sockets, reporting
 * failures as -1.
 */
#include "site_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace norr::stats::test {
namespace {

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close it twice. If socket() fails, the descriptor is -1 and the bind or connect that
// follows fails.
class Socket {
 public:
  Socket() : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {}
  ~Socket() {
    if (m_fd >= 0) close(m_fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Fd() const { return m_fd; }

 private:
  int m_fd;
};

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

int FreeLoopbackPort() {
  Socket probe;
  // Port 0 lets the kernel choose; getsockname then tells which. The port is released on return,
  // not reserved for the caller.
  sockaddr_in address = Loopback(0);
  if (bind(probe.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -1;
  socklen_t length = sizeof(address);
  if (getsockname(probe.Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

int SendGet(int port, const std::string& target) {
  Socket connection;
  sockaddr_in address = Loopback(port);
  if (connect(connection.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return -1;
  }
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
  if (send(connection.Fd(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return -1;
  }
  std::string response;
  char buffer[4096];
  // "Connection: close" makes the server end the stream, which ends this loop.
  for (ssize_t got; (got = recv(connection.Fd(), buffer, sizeof(buffer), 0)) > 0;) {
    response.append(buffer, static_cast<size_t>(got));
  }
  // "HTTP/1.1 204 No Content"
  if (response.size() < 12 || response.compare(0, 5, "HTTP/") != 0) return -1;
  return std::atoi(response.c_str() + response.find(' ') + 1);
}

}  // namespace norr::stats::test
