// Where an ended message goes: to the client shell (game and effect messages, through
// replication records when the worlds are split) or to another server object.
#include "app/base/log.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/interface/iclient_shell.h"
#include "engine/server/message_buffer.h"
#include "engine/server/obj_rep.h"
#include "engine/server/server_tick.h"

namespace drev::compat {

void EngineServer::SetClientShell(IClientShell* shell) {
  clientShell_ = shell;
  if (!shell) {
    removedNotice_ = nullptr;
    return;
  }
  removedNotice_ = [this](ObjectHandle h) {
    if (!clientShell_) return;
    CurrentTableScope scope(GetEngineWorlds().clientTable ? GetEngineWorlds().clientTable : GetCurrentTable());
    clientShell_->OnObjectRemove(h);
  };
}

IKRMessage* EngineServer::StartSpecialEffectMessage(BaseClass* object) {
  pending_ = PendingMessage{};
  pending_.specialEffect = true;
  pending_.effectObject = object ? object->GetHandle() : 0;
  return MessageBuffer::CreateWriter();
}

IKRMessage* EngineServer::StartInstantSpecialEffectMessage(const KRVector*) {
  pending_ = PendingMessage{};
  pending_.specialEffect = true;
  return MessageBuffer::CreateWriter();
}

IKRMessage* EngineServer::StartMessage(ClientRecord*, uint8_t messageId) {
  pending_ = PendingMessage{};
  pending_.toClientShell = true;
  pending_.clientMessageId = messageId;
  return MessageBuffer::CreateWriter();
}

IKRMessage* EngineServer::StartMessageToObject(BaseClass* sender, ObjectHandle recipient, uint32_t messageId) {
  pending_ = PendingMessage{};
  pending_.sender = sender;
  pending_.recipient = recipient;
  pending_.objectMessageId = messageId;
  return MessageBuffer::CreateWriter();
}

KRRESULT EngineServer::EndMessage(IKRMessage* msg) { return EndMessage2(msg, 0); }

namespace {

// A message wakes only a sleeping recipient; an awake one keeps its own schedule (an
// object that asked for no updates must not be handed one by a message).
void WakeIfDormant(ObjectHandle recipient) {
  KRObject* o = LookupObject(recipient);
  if (o && o->dormant) WakeObject(o, GetGameTime());
}

// The written bytes of a message, where they are (null and 0 unless it is a written one);
// the record queued for the client copies them.
const uint8_t* WrittenBytes(IKRMessage* msg, size_t* count) {
  *count = 0;
  auto* m = dynamic_cast<MessageBuffer*>(msg);
  if (!m || !m->IsWriter()) return nullptr;
  uint64_t n = 0;
  const uint8_t* b = m->GetWrittenBytes(&n);
  if (b) *count = static_cast<size_t>(n);
  return b;
}

MessageBuffer* ReadingCopy(IKRMessage* msg) {
  auto* m = dynamic_cast<MessageBuffer*>(msg);
  if (m) return m->CloneAsReader();
  return MessageBuffer::CreateReader(nullptr, 0);
}

}  // namespace

KRRESULT EngineServer::EndMessage2(IKRMessage* msg, uint32_t) {
  if (!msg) return KR_ERROR;
  PendingMessage p = pending_;
  ObjectHandle senderHandle = p.sender ? p.sender->GetHandle() : 0;
  // The routing is consumed whole: a later end without a start must neither reach the
  // same recipient again nor read a sender that may have been freed since.
  pending_ = PendingMessage{};
  bool split = GetEngineWorlds().Split();
  if (p.specialEffect) {
    bool already = false;
    // The written bytes where they are (an instant effect often goes nowhere but the client).
    uint64_t count = 0;
    const auto* written = dynamic_cast<MessageBuffer*>(msg);
    const uint8_t* bytes = written ? written->GetWrittenBytes(&count) : nullptr;
    if (!bytes) count = 0;
    if (p.effectObject) {
      already = !effectMessageSet_.insert(p.effectObject).second;
      if (KRObject* o = LookupObject(p.effectObject)) o->effectMessage.assign(bytes, bytes + count);
    }
    if (clientShell_ && !already) {
      if (split) {
        QueueSpecialEffectRecord(p.effectObject, bytes, count);
      } else {
        MessageBuffer* copy = ReadingCopy(msg);
        {
          CurrentTableScope scope(GetEngineWorlds().clientTable ? GetEngineWorlds().clientTable : GetCurrentTable());
          clientShell_->OnSpecialEffectMessage(p.effectObject, copy);
        }
        copy->Release();
      }
    }
  } else if (!p.toClientShell) {
    if (p.recipient) {
      WakeIfDormant(p.recipient);
      if (BaseClass* game = HandleToObject(p.recipient)) {
        MessageBuffer* copy = ReadingCopy(msg);
        game->HandleObjectMessage(senderHandle, p.objectMessageId, copy);
        copy->Release();
      }
    }
  } else if (clientShell_) {
    if (split) {
      size_t count = 0;
      const uint8_t* bytes = WrittenBytes(msg, &count);
      QueueClientShellMessage(p.clientMessageId, bytes, count);
    } else {
      MessageBuffer* copy = ReadingCopy(msg);
      {
        CurrentTableScope scope(GetEngineWorlds().clientTable ? GetEngineWorlds().clientTable : GetCurrentTable());
        clientShell_->OnMessage(p.clientMessageId, copy);
      }
      copy->Release();
    }
  }
  msg->Release();
  return KR_OK;
}

KRRESULT EngineServer::SendToObject(IKRMessage* msg, uint32_t messageId, ObjectHandle sender, ObjectHandle recipient) {
  if (!dynamic_cast<MessageBuffer*>(msg) || !recipient) return KR_ERROR;
  WakeIfDormant(recipient);
  BaseClass* game = HandleToObject(recipient);
  if (!game) return KR_ERROR;
  MessageBuffer* copy = ReadingCopy(msg);
  game->HandleObjectMessage(sender, messageId, copy);
  copy->Release();
  return KR_OK;
}

KRRESULT EngineServer::SendToClientShell(IKRMessage* msg, uint32_t messageId) {
  if (!dynamic_cast<MessageBuffer*>(msg)) return KR_ERROR;
  if (!clientShell_) return KR_OK;
  if (GetEngineWorlds().Split()) {
    size_t count = 0;
    const uint8_t* bytes = WrittenBytes(msg, &count);
    QueueClientShellMessage(messageId & 0xFF, bytes, count);
  } else {
    MessageBuffer* copy = ReadingCopy(msg);
    {
      CurrentTableScope scope(GetEngineWorlds().clientTable ? GetEngineWorlds().clientTable : GetCurrentTable());
      clientShell_->OnMessage(static_cast<uint8_t>(messageId & 0xFF), copy);
    }
    copy->Release();
  }
  return KR_OK;
}

void EngineServer::DeliverSpecialEffectMessage(ObjectHandle handle, const uint8_t* bytes, size_t length) {
  if (!clientShell_) return;
  MessageBuffer* reader = MessageBuffer::CreateReader(bytes, length);
  {
    CurrentTableScope scope(GetEngineWorlds().clientTable);
    clientShell_->OnSpecialEffectMessage(handle, reader);
  }
  reader->Release();
}

void EngineServer::DeliverMessage(uint32_t messageId, const uint8_t* bytes, size_t length) {
  if (!clientShell_) return;
  MessageBuffer* reader = MessageBuffer::CreateReader(bytes, length);
  {
    CurrentTableScope scope(GetEngineWorlds().clientTable);
    clientShell_->OnMessage(static_cast<uint8_t>(messageId & 0xFF), reader);
  }
  reader->Release();
}

void EngineServer::NotifyObjectRemoved(ObjectHandle handle) {
  if (!clientShell_) return;
  CurrentTableScope scope(GetEngineWorlds().clientTable);
  clientShell_->OnObjectRemove(handle);
}

}  // namespace drev::compat
