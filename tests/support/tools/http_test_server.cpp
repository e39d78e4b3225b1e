/*
 * Runs a scripted server on a background thread, so that a client in the test process can talk to
 * it over loopback. Start opens the socket and launches Loop, which accepts one connection at a
 * time, picks its reply and lets Serve play it to the end before the next is accepted. A derived
 * class supplies the byte stream through OpenStream. The test's thread and the server's share the
 * atomic stop flag and connection counter, and the recorded requests under a mutex. A separate
 * listener does the opposite and leaves connects hanging.
 */
#include "support/tools/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "support/tools/http_test_request.h"

namespace drev::test {

HttpTestReply HttpReplyWithStatus(int status, const std::string& body) {
  HttpTestReply r;
  r.bytes = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
  return r;
}

ScriptedServerBase::ScriptedServerBase(std::vector<HttpTestReply> replies) : replies_(std::move(replies)) {
  // Loop indexes with size() - 1, which would wrap on an empty list.
  if (replies_.empty()) replies_.push_back(HttpReplyWithStatus(200));
}

ScriptedServerBase::~ScriptedServerBase() { Stop(); }

bool ScriptedServerBase::Start(int backlog) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below reads back the choice.
  addr.sin_port = 0;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, backlog) != 0)
    return false;
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because Loop uses the listening descriptor without a lock.
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void ScriptedServerBase::Stop() {
  // The order matters: the flag ends Loop, the join waits for it, and only then is the descriptor
  // closed that Loop polls. A second call finds nothing left to do.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

std::vector<std::string> ScriptedServerBase::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ScriptedServerBase::Record(std::string request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(std::move(request));
}

void ScriptedServerBase::StallFor(int ms) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop_ && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void ScriptedServerBase::Loop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The short time-out makes the loop look at stop_ again about every 20 ms when nobody
    // connects.
    if (poll(&p, 1, 20) != 1) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int n = connections_++;
    // With two replies, the fourth connection has n = 3 and gets index min(3, 1) = 1.
    const HttpTestReply& reply = replies_[std::min<size_t>(n, replies_.size() - 1)];
    Serve(fd, reply);
    close(fd);
  }
}

void ScriptedServerBase::Serve(int fd, const HttpTestReply& reply) {
  // This mode and kTrickle return before OpenStream, so their connections are counted but leave no
  // entry in requests().
  if (reply.mode == HttpTestReply::kStallBeforeRead) {
    StallFor(reply.stall_ms);
    return;
  }
  if (reply.mode == HttpTestReply::kTrickle) {
    for (size_t i = 0; i < reply.bytes.size() && !stop_; ++i) {
      if (send(fd, reply.bytes.data() + i, 1, MSG_NOSIGNAL) != 1) break;
      StallFor(reply.stall_ms);
    }
    return;
  }
  std::unique_ptr<Stream> stream = OpenStream(fd, reply);
  if (!stream) return;
  Record(ReadRequestBytes([&](char* buf, size_t size) -> long {
    long n = stream->Read(buf, size);
    // ReadRequestBytes retries on -2 until its own time limit; turning it into -1 once stopping
    // lets Stop return sooner.
    return n == -2 && stop_ ? -1 : n;
  }));
  switch (reply.mode) {
    case HttpTestReply::kRespond:
      // A write may take only part of the bytes, so the rest is offered again from the new offset.
      for (size_t off = 0; off < reply.bytes.size();) {
        long n = stream->Write(reply.bytes.data() + off, reply.bytes.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      break;
    case HttpTestReply::kStall:
      StallFor(reply.stall_ms);
      break;
    default:
      break;
  }
}

HttpTestServer::HttpTestServer(std::vector<HttpTestReply> replies)
    : ScriptedServerBase(std::move(replies)) {
  Start();
}

// Stops the thread while this class's OpenStream still exists; in the base destructor the override
// is already gone.
HttpTestServer::~HttpTestServer() { Stop(); }

namespace {

class PlainStream final : public ScriptedServerBase::Stream {
 public:
  explicit PlainStream(int fd) : fd_(fd) {}
  long Read(char* buffer, size_t size) override {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) return -2;  // nothing yet
    return static_cast<long>(recv(fd_, buffer, size, 0));
  }
  long Write(const char* data, size_t size) override {
    // Without MSG_NOSIGNAL, a client that hung up early could end the whole test process with
    // SIGPIPE.
    return static_cast<long>(send(fd_, data, size, MSG_NOSIGNAL));
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<ScriptedServerBase::Stream> HttpTestServer::OpenStream(int fd, const HttpTestReply&) {
  return std::make_unique<PlainStream>(fd);
}

UnansweredListener::UnansweredListener() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 0) != 0)
    return;
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Fill the accept queue (never accepted) until a non-blocking connect stops completing.
  for (int i = 0; i < 8; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Kept open even when the connect succeeded, since the open connections are what fills the
    // queue.
    fillers_.push_back(fd);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // Zero means that the connect was still pending after 200 ms.
      if (poll(&p, 1, 200) == 0) {
        ok_ = true;  // this one hangs: the queue is full
        break;
      }
    }
  }
}

UnansweredListener::~UnansweredListener() {
  for (int fd : fillers_) close(fd);
  if (listen_fd_ >= 0) close(listen_fd_);
}

}  // namespace drev::test
