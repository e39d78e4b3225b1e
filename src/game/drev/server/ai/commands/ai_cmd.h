#pragma once
// AI command objects: level objects that hold one ready-made command for a human AI (go
// to points, patrol, attack from cover ...) with its parameters as properties. Each kind
// writes its command as command text (GetCommand) and checks its properties against the
// level (Verify, reporting through AICmdReport). Nothing in the server asks them; they
// exist so that levels holding them load, for any code that hands such a command on.
#include <cstdint>
#include <string>
#include <vector>

#include "drev/server/objects/level_object.h"

// Where the checks report: the log.
void AICmdReport(const char* format, ...);

// How a property is read and written into the command.
enum AICmdFieldKind : int32_t {
  kCmdObject,  // an object or node name (text)
  kCmdText,    // a plain text (the animation)
  kCmdBool,    // "TRUE" / "FALSE"
  kCmdReal,    // "%f"
  kCmdInt,     // "%d"
  kCmdChoice,  // a choice text read as a code ("RUN" 0, "SWIM" 1, "WALK" 2, else 0), "%d"
  kCmdChoiceU, // the same, "%u"
  kCmdVector,  // "%.1f %.1f %.1f"
  kCmdPoints,  // "Node1" .. "Node12", each set name followed by a comma
};

struct AICmdField {
  const char* property;
  AICmdFieldKind kind;
  float defaultValue = 0;  // booleans 0 or 1, reals
};

// One kind: its fields and its command text, whose "%s" take the fields in the order given.
struct AICmdKind {
  const char* className;
  std::vector<AICmdField> fields;
  const char* format;
  std::vector<int> order;  // field index of each "%s"
};

class AICmd : public BaseClass {
 public:
  static constexpr int kPoints = 12;
  explicit AICmd(const AICmdKind* kind = nullptr);
  ~AICmd() override;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;

  virtual void ReadProps();
  // The command text, ending in one blank; valid until the next call.
  virtual const char* GetCommand();
  virtual void Verify();

  const char* Name() const;
  const AICmdKind* Kind() const { return kind_; }

 private:
  struct Value {
    HSTRING text = nullptr;
    float number = 0;
    int32_t code = 0;
    KRVector vector;
    HSTRING points[kPoints] = {};
  };
  std::string Render(int field) const;
  const char* TextOf(HSTRING h) const;
  void VerifyNode(const char* what, const char* kindWord, int field, bool (*ofKind)(const void* node));
  void VerifyPoints(const char* what, int field, int minimum);
  void VerifyObject(const char* what, int field, bool required);
  void VerifyNotNegative(const char* property, int field);
  int FieldIndex(const char* property) const;

  const AICmdKind* kind_ = nullptr;
  HSTRING name_ = nullptr;
  std::vector<Value> values_;
  std::string command_;  // grows with the names it joins
};
