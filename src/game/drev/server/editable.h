#pragma once
// CEditable: an aggregate through which an object publishes some of its members under
// names; the trigger words DISPLAYPROPERTIES (print them) and EDIT <name> <value> (set
// one) reach them while the game runs.
#include <string>
#include <vector>

#include "base_class.h"

class CEditable : public IAggregate {
 public:
  enum Kind : int32_t { kFloat = 1, kInt = 2, kByte = 3, kBool = 4, kVector = 5 };

  CEditable() = default;
  ~CEditable() override;

  void AddFloatProp(const char* name, float* address) { Add(name, kFloat, address); }
  void AddBoolProp(const char* name, int32_t* address) { Add(name, kBool, address); }
  void AddVectorProp(const char* name, KRVector* address) { Add(name, kVector, address); }
  // The kinds without a registration operation of their own.
  void AddProp(const char* name, Kind kind, void* address) { Add(name, kind, address); }

  uint32_t HandleObjectMessage(BaseClass* owner, ObjectHandle sender, uint32_t id, IKRMessage* msg) override;

  void Display(BaseClass* owner);
  void Edit(BaseClass* owner, const char* name, const char* value);

 private:
  struct Prop {
    HSTRING name;
    Kind kind;
    void* address;
  };
  void Add(const char* name, Kind kind, void* address);
  std::vector<Prop> props_;
};
