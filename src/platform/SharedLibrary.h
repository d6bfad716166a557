#pragma once

// A system library opened by its soname when a feature first needs it, so
// that the program does not map it (and all it depends on) at start: the
// video codec when a video first plays, the HTTP stack at the first web
// query. The library stays loaded until the program ends.

#include <string>

namespace vv::platform {

class SharedLibrary {
 public:
  // Opens the library (a soname such as "libcurl.so.4"); Loaded() says
  // whether that worked, Error() why not.
  explicit SharedLibrary(const char* soname);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }

  // Points `function` at the library's symbol of that name; false (and the
  // library counted as not loaded) when it has none.
  template <typename F>
  bool Bind(F*& function, const char* name) {
    function = reinterpret_cast<F*>(Find(name));
    return function != nullptr;
  }

 private:
  void* Find(const char* name);

  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vv::platform
