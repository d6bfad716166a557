/*
 * Builds a GET request from an address and name=value parameters and hands it to its own
 * HttpClient, which works on this object's socket_ and has this object as its receiver.
 */
#include "online/WebQuery.h"

#include <unistd.h>

#include <cstdio>

namespace vv {

WebQuery::WebQuery(LockedList* clients) : client_(&socket_, this, clients) {}

// This body runs before client_ is destroyed, and client_ was given a pointer to socket_, so the
// closed descriptor is replaced by -1.
WebQuery::~WebQuery() {
  if (socket_ >= 0) {
    ::close(socket_);
    socket_ = -1;
  }
}

// The bytes need no terminating zero, as the count sets the length.
void WebQuery::OnData(const char* bytes, int32_t count) {
  if (count > 0) std::fwrite(bytes, 1, static_cast<size_t>(count), stdout);
  std::fflush(stdout);
}

void WebQuery::AddParameter(const char* name, int32_t value) {
  parameters_.push_back(std::string(name) + "=" + std::to_string(value));
}

void WebQuery::ClearParameters() { parameters_.clear(); }

// Parameters keep the order they were added in: a=1 and then b=2 append "?a=1&b=2".
std::string WebQuery::RequestText() const {
  std::string text = url_;
  for (size_t i = 0; i < parameters_.size(); ++i) text += (i == 0 ? "?" : "&") + parameters_[i];
  return text;
}

void WebQuery::Start() { client_.Get(RequestText()); }

}  // namespace vv
