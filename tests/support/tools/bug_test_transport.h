#pragma once
// An HttpTransportOps that records what the bug reporter sends and answers from a script.
#include <string>
#include <vector>

#include "tools/http_transport.h"

namespace drev::test {

class BugTestTransport {
 public:
  struct Sent {
    std::string method, url, content_type, authorization, body;
    bool has_authorization = false;
  };
  struct Answer {
    bool answered = true;  // false: no HTTP answer
    int status = 200;
  };

  BugTestTransport();
  const tools::HttpTransportOps* ops() const { return &ops_; }

  // One answer per perform; the last repeats. Empty: 200.
  std::vector<Answer> script;
  bool refuse_create = false;
  int fail_append_call = -1;  // 0-based append call that fails (counted over all requests)

  std::vector<Sent> created;    // every request made, body as appended
  std::vector<Sent> performed;  // requests that reached perform
  int append_calls = 0;
  int free_calls = 0;

 private:
  tools::HttpTransportOps ops_{};
};

}  // namespace drev::test
