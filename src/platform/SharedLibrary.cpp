#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace vv::platform {

SharedLibrary::SharedLibrary(const char* soname) {
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = why ? why : std::string("cannot open ") + soname;
  }
}

void* SharedLibrary::Find(const char* name) {
  if (!handle_) return nullptr;
  void* symbol = dlsym(handle_, name);
  if (!symbol) {
    error_ = std::string("no ") + name;
    // Half a library is no library: the caller falls back as if absent.
    handle_ = nullptr;
  }
  return symbol;
}

}  // namespace vv::platform
