#pragma once
// The part of the engine interface shared by the server and the client engines. Every
// slot has a neutral body (outputs cleared, result 0); the engines replace them.
#include "ikr_message.h"
#include "ikr_stream.h"
#include "kr_math.h"

// Opaque console-variable handle.
struct ConsoleVar;
using HCONSOLEVAR = ConsoleVar*;

class IKRCSBase : public IKRMath {
 public:
  ~IKRCSBase() override = default;

  virtual ModelManager* GetModelManager() { return nullptr; }
  virtual CommonServices* GetCommonServices() { return nullptr; }
  virtual PhysicsServices* GetPhysicsServices() { return nullptr; }
  virtual IKRMath* GetMathInterface() { return this; }
  // The whole file read from the file system; 1 and a null stream when missing.
  virtual KRRESULT OpenFile(const char* fileName, IKRStream** stream) {
    if (stream) *stream = nullptr;
    return KR_ERROR;
  }
  // The application's console variable of that name (null when missing). Through an
  // IKRServer pointer the name GetConsoleVar reaches the server's own store instead
  // (IKRServer::GetConsoleVar); call this slot through an IKRCSBase pointer.
  virtual HCONSOLEVAR GetConsoleVar(const char* name) { return nullptr; }
  // The value of a handle of either GetConsoleVar: 0 and null for null.
  virtual float GetVarValueFloat(HCONSOLEVAR var) { return 0; }
  virtual const char* GetVarValueString(HCONSOLEVAR var) { return nullptr; }
  virtual void PrintToConsole(const char* format, ...) {}
  // Game clock in seconds.
  virtual float GetTime() { return 0; }
  // The calling world's frame time in seconds.
  virtual float GetFrameTime() { return 0.016f; }

  // Message helpers: a null message is ignored (reads give zero values).
  virtual void WriteMsgU8(IKRMessage* msg, uint8_t value) {}
  virtual void WriteMsgU16(IKRMessage* msg, uint16_t value) {}
  virtual void WriteMsgU32(IKRMessage* msg, uint32_t value) {}
  virtual void WriteMsgFloat(IKRMessage* msg, float value) {}
  virtual void WriteMsgVector(IKRMessage* msg, const KRVector* v) {}
  virtual void WriteMsgString(IKRMessage* msg, HSTRING text) {}
  virtual void WriteMsgRotation(IKRMessage* msg, const KRRotation* q) {}
  virtual void WriteMsgObject(IKRMessage* msg, ObjectHandle handle) {}
  virtual ObjectHandle ReadMsgObject(IKRMessage* msg) { return 0; }
  virtual uint8_t ReadMsgU8(IKRMessage* msg) { return 0; }
  virtual uint16_t ReadMsgU16(IKRMessage* msg) { return 0; }
  virtual uint32_t ReadMsgU32(IKRMessage* msg) { return 0; }
  virtual float ReadMsgFloat(IKRMessage* msg) { return 0; }
  virtual void ReadMsgVector(IKRMessage* msg, KRVector* out) {
    if (out) *out = KRVector{};
  }
  // A new handle that the caller frees, or null.
  virtual HSTRING ReadMsgString(IKRMessage* msg) { return nullptr; }
  virtual void ReadMsgRotation(IKRMessage* msg, KRRotation* out) {
    if (out) *out = KRRotation{};
  }

  // Containers whose box holds the point; returns the count written.
  virtual uint32_t FindContainersAtPoint(const KRVector* point, ObjectHandle* handles, uint32_t capacity) { return 0; }
  virtual KRRESULT GetContainerCode(ObjectHandle object, uint16_t* code) {
    if (code) *code = 0;
    return KR_ERROR;
  }

  // Main animation of a model object.
  virtual uint32_t GetAnimIndex(ObjectHandle object, const char* name) { return 0xFFFFFFFFu; }
  virtual void SetModelAnimation(ObjectHandle object, uint32_t animation) {}
  virtual uint32_t GetModelAnimation(ObjectHandle object) { return 0xFFFFFFFFu; }
  virtual KRRESULT ResetModelAnimation(ObjectHandle object) { return KR_ERROR; }
  virtual uint32_t GetModelLooping(ObjectHandle object) { return 0; }
  virtual void SetModelLooping(ObjectHandle object, uint32_t looping) {}
  virtual uint32_t IsModelAnimDone(ObjectHandle object) { return 0; }

  // String handles: create, add a reference, drop a reference, read.
  virtual HSTRING CreateString(const char* text) { return nullptr; }
  virtual HSTRING CopyString(HSTRING text) { return nullptr; }
  virtual void FreeString(HSTRING text) {}
  virtual const char* GetStringData(HSTRING text) { return ""; }
  virtual uint32_t Reserved1() { return 0; }
  virtual uint32_t Reserved2() { return 0; }
};
