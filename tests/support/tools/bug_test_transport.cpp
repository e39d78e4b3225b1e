/*
 * Stands in for the HTTP layer by filling an operations table with captureless lambdas that find
 * their transport through user_data or through the request handle. A request is recorded in
 * created, grows there as its body is appended, and is copied to performed when it is sent.
 */
#include "support/tools/bug_test_transport.h"

#include <algorithm>

namespace drev::test {
namespace {

using tools::HttpRequestRecord;

// The fake's own request record, handed out under the opaque request type.
struct FakeRequest {
  BugTestTransport* owner;
  // An index and not a pointer, since created may move its elements when it grows.
  size_t index;
};
FakeRequest* Fake(HttpRequestRecord* r) { return reinterpret_cast<FakeRequest*>(r); }

}  // namespace

BugTestTransport::BugTestTransport() {
  ops_.user_data = this;
  ops_.create_request = [](void* user, const char* method, const char* url, const char* content_type,
                           const char* authorization) -> HttpRequestRecord* {
    auto* self = static_cast<BugTestTransport*>(user);
    if (self->refuse_create) return nullptr;
    Sent s;
    s.method = method ? method : "";
    s.url = url ? url : "";
    s.content_type = content_type ? content_type : "";
    s.has_authorization = authorization && *authorization;
    s.authorization = authorization ? authorization : "";
    self->created.push_back(s);
    return reinterpret_cast<HttpRequestRecord*>(new FakeRequest{self, self->created.size() - 1});
  };
  ops_.append_body = [](HttpRequestRecord* req, const void* data, size_t length) -> int {
    if (!req) return 1;
    FakeRequest* r = Fake(req);
    BugTestTransport* self = r->owner;
    // Counted even when it fails; the default of -1 matches no call, as counting starts at 0.
    if (self->append_calls++ == self->fail_append_call) return 1;
    if (data && length) self->created[r->index].body.append(static_cast<const char*>(data), length);
    return 0;
  };
  ops_.perform = [](HttpRequestRecord* req, int* status, tools::HttpBodyCallback, void*) -> int {
    if (!req) return 1;
    FakeRequest* r = Fake(req);
    BugTestTransport* self = r->owner;
    self->performed.push_back(self->created[r->index]);
    // Performing uses the handle up even when the answer is a failure, so free_request is only for
    // requests that were not performed.
    delete r;
    Answer a;
    // With two answers scripted, the third perform takes index min(2, 1) = 1, the last one.
    if (!self->script.empty())
      a = self->script[std::min(self->performed.size() - 1, self->script.size() - 1)];
    if (!a.answered) return 1;
    if (status) *status = a.status;
    return 0;
  };
  ops_.free_request = [](HttpRequestRecord* req) {
    if (!req) return;
    FakeRequest* r = Fake(req);
    ++r->owner->free_calls;
    delete r;
  };
}

}  // namespace drev::test
