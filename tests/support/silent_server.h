#pragma once
// A server that answers nothing: for waits on the network that must be stopped by the user.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace tamrel {

// Listens on 127.0.0.1 and never answers: a connection is made and nothing ever comes back.
struct SilentServer {
  SilentServer() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd, 8) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~SilentServer() {
    for (int c : held) close(c);
    if (fd >= 0) close(fd);
  }
  // Waits for a program's connection: true once one has come within guardMs. It is taken and
  // held open, unanswered, so that the next wait sees the next connection.
  bool AcceptOne(int guardMs) {
    pollfd p{fd, POLLIN, 0};
    if (fd < 0 || poll(&p, 1, guardMs) <= 0) return false;
    const int c = accept(fd, nullptr, nullptr);
    if (c < 0) return false;
    held.push_back(c);
    return true;
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int fd = -1;
  int port = 0;
  std::vector<int> held;  // the connections taken
};

}  // namespace tamrel
