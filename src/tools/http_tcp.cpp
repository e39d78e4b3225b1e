/*
 * Opens TCP connections with a bounded wait and moves bytes over them. TcpConnect tries the
 * resolved addresses through ConnectOne under one shared deadline and leaves a blocking socket
 * with kernel time-outs in the handle; TcpSendAll and TcpReceive rely on those time-outs and set
 * none themselves. An fd of -1 marks a closed handle, which makes a repeated TcpClose harmless.
 */
#include "tools/http_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace drev::tools {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // poll takes a negative time-out as no limit, so a passed deadline has to become 0.
  return left > 0 ? static_cast<int>(left) : 0;
}

bool SetBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// The socket is non-blocking only while connecting, so that poll can bound the wait. The
// descriptor is closed here on failure and belongs to the caller on success.
bool ConnectOne(const addrinfo* ai, Clock::time_point deadline, int timeout_ms, int* out_fd) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return false;
  bool ok = SetBlocking(fd, false);
  if (ok && connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    ok = false;
    if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int r;
      do {
        // Worked out anew on each retry, so signals do not lengthen the wait.
        r = poll(&p, 1, RemainingMs(deadline));
      } while (r < 0 && errno == EINTR);
      if (r == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        // POLLOUT also comes up when the connect failed; SO_ERROR tells the two apart.
        ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
    }
  }
  if (ok) ok = SetBlocking(fd, true);
  if (ok) {
    timeval tv{};
    tv.tv_sec = timeout_ms / 1000;
    // 2500 ms becomes 2 seconds and 500000 microseconds.
    tv.tv_usec = (timeout_ms % 1000) * 1000;
    ok = setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
  }
  if (!ok) {
    close(fd);
    return false;
  }
  *out_fd = fd;
  return true;
}

}  // namespace

bool TcpConnect(TcpSocket& sock, const char* host, int port, int timeout_ms) {
  TcpClose(sock);
  if (!host || port <= 0 || port > 65535) return false;
  // A zero SO_RCVTIMEO would mean no time-out at all.
  if (timeout_ms <= 0) timeout_ms = 10000;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  char service[8];
  std::snprintf(service, sizeof service, "%d", port);
  addrinfo* list = nullptr;
  if (getaddrinfo(host, service, &hints, &list) != 0 || !list) return false;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (RemainingMs(deadline) <= 0) break;
    int fd = -1;
    if (ConnectOne(ai, deadline, timeout_ms, &fd)) {
      sock.fd = fd;
      sock.timeout_ms = timeout_ms;
      break;
    }
  }
  freeaddrinfo(list);
  return sock.fd >= 0;
}

bool TcpSendAll(TcpSocket& sock, const void* data, size_t length) {
  if (sock.fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE. send may take only
    // part: 4096 of 10000 bytes leaves 5904 for the next round.
    ssize_t n = send(sock.fd, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // error, or the send time-out ran out (EAGAIN)
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

long TcpReceive(TcpSocket& sock, void* buffer, size_t size) {
  if (sock.fd < 0 || !buffer || size == 0) return -1;
  ssize_t n;
  do {
    n = recv(sock.fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

void TcpClose(TcpSocket& sock) {
  if (sock.fd >= 0) close(sock.fd);
  sock.fd = -1;
}

bool TcpPeerIsLoopback(const TcpSocket& sock) {
  if (sock.fd < 0) return false;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(sock.fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return false;
  if (ss.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (ss.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

int WaitReadable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  // A hang-up or error on fd also counts as 1; the read that follows reports it.
  return r == 0 ? 0 : 1;
}

}  // namespace drev::tools
