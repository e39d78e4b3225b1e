#pragma once
// The level editor's plug-in of a game class: what the editor asks a class about its
// properties (the choices of a drop-down list). A class record's factory makes one; the
// caller owns it and deletes it. The running game never asks a plug-in anything.
#include <cstdint>

#include "kr_types.h"

class IObjectPlugin {
 public:
  virtual ~IObjectPlugin() = default;

  // The choices of the property of a world (the world name is the editor's resource
  // folder): appends to `strings` from index *count on, each entry a buffer of maxLength
  // bytes, never past maxCount entries, and raises *count by the number added. KR_OK when
  // the plug-in answered the property (the list may have stayed as it was), KR_NOT_HANDLED
  // when it offers nothing for it.
  virtual KRRESULT GetPropertyChoices(const char* worldName, const char* propertyName, char** strings,
                                      uint32_t* count, uint32_t maxCount, uint32_t maxLength) {
    return KR_NOT_HANDLED;
  }
  virtual KRRESULT Reserved1() { return KR_NOT_HANDLED; }
  virtual KRRESULT Reserved2() { return KR_NOT_HANDLED; }
  // Called before the editor processes a world; nothing to prepare by default.
  virtual KRRESULT PreprocessHook(const char* worldName) { return KR_OK; }
};
