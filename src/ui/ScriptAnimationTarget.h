#pragma once

// A script value animated through an object and its getter and setter
// functions, held as registry references (the functions are optional). A
// set calls setter(object, x, y) and a get getter(object), both protected
// with the error function; always valid, never gone.

#include "script/Lua.h"
#include "ui/AnimationTarget.h"

namespace vv {

class ScriptAnimationTarget : public AnimationTarget {
 public:
  // References the values at the three stack indices.
  ScriptAnimationTarget(lua_State* L, int object, int getter, int setter, lua_CFunction error);
  ~ScriptAnimationTarget() override;

  GuiPoint GetValue() override;
  void SetValue(float x, float y) override;
  // The object's registry reference.
  uint32_t MessageHandle() const override { return uint32_t(object_); }

 private:
  lua_State* L_;
  lua_CFunction error_;
  int object_, getter_, setter_;
};

}  // namespace vv
