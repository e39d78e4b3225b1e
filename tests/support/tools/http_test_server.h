#pragma once
// A scripted HTTP server on 127.0.0.1 (port chosen by the system) for client tests: it
// records each request and answers it as told, one reply per connection (the last one
// repeats). tls_test_server.h runs the same script over TLS.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace drev::test {

struct HttpTestReply {
  enum Mode {
    kRespond,            // read the request, send bytes, close
    kCloseAfterRequest,  // read the request, close without a word
    kStall,              // read the request, then say nothing for stall_ms, then close
    kStallBeforeRead,    // accept, say nothing for stall_ms (TLS: no handshake either)
    kTrickle,            // accept, send bytes one at a time stall_ms apart, unread and raw
  };
  Mode mode = kRespond;
  std::string bytes;
  int stall_ms = 0;
  bool close_notify = true;  // TLS only: send the close notification before closing
};

// "HTTP/1.1 <status> X\r\nContent-Length: <n>\r\n\r\n<body>"
HttpTestReply HttpReplyWithStatus(int status, const std::string& body = "");

class ScriptedServerBase {
 public:
  virtual ~ScriptedServerBase();
  int port() const { return port_; }
  std::vector<std::string> requests() const;
  int connections() const { return connections_.load(); }
  // Stops accepting and joins the thread; the destructor does it too.
  void Stop();

  // One accepted connection as the script sees it.
  class Stream {
   public:
    virtual ~Stream() = default;
    // Bytes read, 0 at the end, -1 on error, -2 when nothing came yet.
    virtual long Read(char* buffer, size_t size) = 0;
    // Bytes taken, 0 or less on failure.
    virtual long Write(const char* data, size_t size) = 0;
  };

 protected:
  explicit ScriptedServerBase(std::vector<HttpTestReply> replies);
  // Binds, listens (backlog given) and starts the thread.
  bool Start(int backlog = 16);
  // The connection's stream (after the TLS server's handshake); null when that failed.
  virtual std::unique_ptr<Stream> OpenStream(int fd, const HttpTestReply& reply) = 0;

 private:
  void Loop();
  // Plays one reply of the script on an accepted connection.
  void Serve(int fd, const HttpTestReply& reply);
  void Record(std::string request);
  // Sleeps up to ms, waking early when the server stops.
  void StallFor(int ms) const;

  std::vector<HttpTestReply> replies_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

class HttpTestServer : public ScriptedServerBase {
 public:
  explicit HttpTestServer(std::vector<HttpTestReply> replies);
  ~HttpTestServer() override;

 private:
  std::unique_ptr<Stream> OpenStream(int fd, const HttpTestReply& reply) override;
};

// A listening socket on 127.0.0.1 whose accept queue is full, so that a further connect
// gets no answer at all (for connect time-outs).
class UnansweredListener {
 public:
  UnansweredListener();
  ~UnansweredListener();
  int port() const { return port_; }
  bool ok() const { return ok_; }

 private:
  int listen_fd_ = -1;
  std::vector<int> fillers_;
  int port_ = 0;
  bool ok_ = false;
};

}  // namespace drev::test
