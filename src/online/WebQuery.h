#pragma once

// A GET to a fixed address with a list of query parameters, carried out by
// a web client of its own. The body is not interpreted: it goes to the
// program's standard output.

#include <cstdint>
#include <string>
#include <vector>

#include "online/HttpClient.h"

namespace vv {

class LockedList;

class WebQuery : public WebDataReceiver {
 public:
  // clients: the list whose worker steps the query's client (the online
  // manager's); null leaves the stepping to the caller.
  explicit WebQuery(LockedList* clients);
  ~WebQuery() override;
  WebQuery(const WebQuery&) = delete;
  WebQuery& operator=(const WebQuery&) = delete;

  void OnData(const char* bytes, int32_t count) override;
  virtual void Start();
  virtual void Tick() {}

  void AddParameter(const char* name, int32_t value);
  void ClearParameters();
  // The url followed by the parameters, "?" before the first, "&" between.
  std::string RequestText() const;
  void SetUrl(std::string url) { url_ = std::move(url); }
  HttpClient& Client() { return client_; }

 protected:
  std::string url_;
  std::vector<std::string> parameters_;
  int socket_ = -1;
  HttpClient client_;
};

}  // namespace vv
