/*
 * Gives every effect its shared life: binding to a server object, following it, and removing its
 * own client object. It also supplies the memory for effects, keeping freed blocks in chains by
 * rounded size and handing them out again before asking the heap. The chains are shared by the
 * whole process and guarded by one mutex.
 */
#include "drev/client/sfx/special_fx.h"

#include <algorithm>
#include <mutex>

GameBodyView TakeMessageBody(IKRMessage* msg) {
  if (!msg) return GameBodyView();
  uint32_t count = 0;
  const uint8_t* bytes = msg->TakeUnreadBytes(0xFFFFFFFFu, &count);
  return bytes ? GameBodyView(bytes, count) : GameBodyView();
}

// RemoveClientObject clears the handle, so deleting an effect after Term does not remove its
// object twice.
CSpecialFX::~CSpecialFX() { RemoveClientObject(); }

namespace {

// The kept blocks of deleted effects, a chain per block size (sizes rounded to 16 bytes).
// The largest effect list holds 1000 effects: no size keeps more.
struct KeptEffectBlocks {
  static constexpr std::size_t kSizes = 48, kMaxPerSize = 1000, kGrain = 16;
  // The link is written into the freed block itself, so a kept block needs no extra memory.
  struct Free {
    Free* next;
  };
  struct Chain {
    std::size_t size = 0;
    Free* head = nullptr;
    std::size_t count = 0;
  };
  std::mutex mutex;
  Chain chains[kSizes];

  // Rounds up to a multiple of 16: 100 gives 115 / 16 = 7, times 16 = 112.
  static std::size_t Rounded(std::size_t size) { return (size + kGrain - 1) / kGrain * kGrain; }
  // The chain of the size, made when there is room (null: blocks of the size are not kept).
  Chain* Find(std::size_t size, bool make) {
    // Chains are claimed in order and never given up, so the first with size 0 ends the search.
    // The caller must hold the mutex. Once all 48 are claimed, a new size gets null and its blocks
    // go to the heap.
    for (Chain& c : chains) {
      if (c.size == size) return &c;
      if (c.size == 0) {
        if (!make) return nullptr;
        c.size = size;
        return &c;
      }
    }
    return nullptr;
  }
};

KeptEffectBlocks& Kept() {
  static KeptEffectBlocks* kept = new KeptEffectBlocks;  // lives to the end: effects may go late
  return *kept;
}

void* TakeKept(std::size_t size) {
  KeptEffectBlocks& k = Kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  KeptEffectBlocks::Chain* c = k.Find(KeptEffectBlocks::Rounded(size), false);
  if (!c || !c->head) return nullptr;
  KeptEffectBlocks::Free* f = c->head;
  c->head = f->next;
  --c->count;
  return f;
}

}  // namespace

void* CSpecialFX::operator new(std::size_t size) {
  if (void* block = TakeKept(size)) return block;
  // The full rounded size is allocated because the block may later serve any size that rounds the
  // same, such as 112 after 100.
  return ::operator new(KeptEffectBlocks::Rounded(size));
}

void* CSpecialFX::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (void* block = TakeKept(size)) return block;
  return ::operator new(KeptEffectBlocks::Rounded(size), std::nothrow);
}

void CSpecialFX::operator delete(void* block, std::size_t size) noexcept {
  if (!block) return;
  KeptEffectBlocks& k = Kept();
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    KeptEffectBlocks::Chain* c = k.Find(KeptEffectBlocks::Rounded(size), true);
    if (c && c->count < KeptEffectBlocks::kMaxPerSize) {
      // The new link takes the old head before head is replaced, which pushes the block on the
      // front of the chain.
      c->head = ::new (block) KeptEffectBlocks::Free{c->head};
      ++c->count;
      return;
    }
  }
  ::operator delete(block);
}

void CSpecialFX::operator delete(void* block, std::size_t size, const std::nothrow_t&) noexcept {
  CSpecialFX::operator delete(block, size);
}

void CSpecialFX::KeepRoom(std::size_t size, std::size_t n) {
  n = std::min(n, KeptEffectBlocks::kMaxPerSize);
  const std::size_t have = KeptBlocks(size);
  for (std::size_t i = have; i < n; ++i) {
    // Taken straight from the heap, since the class's own operator new would hand back the blocks
    // just kept. The mutex is not held here: it is not recursive, and the delete below locks it.
    void* block = ::operator new(KeptEffectBlocks::Rounded(size), std::nothrow);
    if (!block) return;
    CSpecialFX::operator delete(block, size);
  }
}

std::size_t CSpecialFX::KeptBlocks(std::size_t size) {
  KeptEffectBlocks& k = Kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  const KeptEffectBlocks::Chain* c = k.Find(KeptEffectBlocks::Rounded(size), false);
  return c ? c->count : 0;
}

void CSpecialFX::RemoveClientObject() {
  if (client_ && clientObject_) client_->RemoveObject(clientObject_);
  clientObject_ = 0;
}

void CSpecialFX::Term() { RemoveClientObject(); }

bool CSpecialFX::CreateObject(IKRClient* client) {
  if (!client) return false;
  client_ = client;
  // Gives the first Update a real starting point; otherwise its velocity would be measured from
  // the initial value of lastServerPos_.
  if (serverObject_) client_->GetObjectPos(serverObject_, &lastServerPos_);
  return true;
}

bool CSpecialFX::Init(const SFXCREATESTRUCT* cs) {
  if (!cs) return false;
  serverObject_ = cs->hServerObj;
  return true;
}

bool CSpecialFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  serverObject_ = serverObject;
  return true;
}

bool CSpecialFX::Update() {
  if (serverObject_ && client_) {
    KRVector pos;
    client_->GetObjectPos(serverObject_, &pos);
    const float frameTime = client_->GetFrameTime();
    // Moving 2 units in 0.05 seconds gives 40 units a second. A frame time of 0 keeps the previous
    // velocity and avoids the division.
    if (frameTime > 0) serverVelocity_ = (pos - lastServerPos_) * (1.0f / frameTime);
    lastServerPos_ = pos;
  }
  return true;
}

void CSpecialFX::WantRemove(bool remove) {
  wantRemove_ = remove;
  // Unbinding at once hides the effect from lookups by server object before it is deleted. Passing
  // false later withdraws the request but does not restore the binding.
  if (remove) serverObject_ = 0;
}

namespace sfx {

void ChangeObjectFlags(IKRClient* client, ObjectHandle object, uint32_t set, uint32_t clear) {
  if (!client || !object) return;
  // Clearing comes after setting, so a bit given in both ends up clear.
  client->SetObjectFlags(object, ((client->GetObjectFlags(object) & ~FLAG_DRAWN_LAST_FRAME) | set) & ~clear);
}

}  // namespace sfx
