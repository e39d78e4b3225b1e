#pragma once
// Plain TCP for the HTTP client: a connect that gives up after a time-out, whole-buffer
// sends and single receives, each bounded by the same time-out.
#include <cstddef>
#include <cstdint>

namespace drev::tools {

struct TcpSocket {
  int fd = -1;
  int timeout_ms = 0;
};

// Resolves host (IPv4 and IPv6) and connects to the first address that answers within
// timeout_ms in total. Sets receive and send time-outs of timeout_ms on success.
// Closes whatever the handle held first.
bool TcpConnect(TcpSocket& sock, const char* host, int port, int timeout_ms);
bool TcpSendAll(TcpSocket& sock, const void* data, size_t length);
// One receive: byte count, 0 at the end of the stream, negative on error or time-out.
long TcpReceive(TcpSocket& sock, void* buffer, size_t size);
void TcpClose(TcpSocket& sock);
// True when the connected peer is 127.0.0.0/8 or ::1 (also as a v4-mapped address).
bool TcpPeerIsLoopback(const TcpSocket& sock);
// Waits until fd is readable or timeout_ms passed: 1 readable, 0 timed out, -1 error.
int WaitReadable(int fd, int timeout_ms);

}  // namespace drev::tools
