/*
 * Ties a client object's lifetime to its effect; WantRemove(false) withdraws a request but does
 * not restore the server binding.
 */
#include "special_fx.h"

CSpecialFX::~CSpecialFX() {
  if (client_ && clientObject_) client_->RemoveObject(clientObject_);
  clientObject_ = 0;
}

void CSpecialFX::WantRemove(bool remove) {
  wantRemove_ = remove;
  if (remove) serverObject_ = 0;
}
