#pragma once
// Casts of a game object to one of its classes, remembered by the object's dynamic type. The
// hit scan, the touch notices and the AIs ask the same few casts of objects of the same few
// types many times a frame, and a dynamic_cast walks the class tree comparing type names on
// every call. For one dynamic type the cast's answer is always the same: null, or the object
// moved by the same offset. The first cast of a type asks dynamic_cast and keeps that.
#include <cstddef>
#include <cstdint>
#include <typeinfo>

template <class To, class From>
To* CastObject(From* object) {
  if (!object) return nullptr;
  struct Entry {
    const std::type_info* type = nullptr;
    std::ptrdiff_t offset = 0;
    bool found = false;
  };
  // Per thread: a type's entry is written by the thread that asks.
  thread_local Entry memo[32];
  const std::type_info* type = &typeid(*object);
  Entry& e = memo[(reinterpret_cast<uintptr_t>(type) >> 3) % 32];
  if (e.type != type) {
    To* to = dynamic_cast<To*>(object);
    e.type = type;
    e.found = to != nullptr;
    e.offset = to ? reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(object) : 0;
    return to;
  }
  return e.found ? reinterpret_cast<To*>(reinterpret_cast<char*>(object) + e.offset) : nullptr;
}
