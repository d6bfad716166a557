#pragma once

// Fetches one web resource at a time for its owner: requests queue up in
// the order of `Get` and the online-service manager's tick (the worker)
// walks its client list, takes each client's oldest queued request and
// steps it until it ends. Body bytes of a 200 answer reach the owner's
// `OnData` as they arrive. The transfer itself is the platform's.
//
// Request states: 0 new or finished without success, 1 running, 3 failed,
// and 4 finished with 200 (set by the worker); states 5 and 6 stop the
// steps (set only from outside). Owners read them under the client's lock.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/HttpTransfer.h"

namespace vv {

class LockedList;

// Receives the bytes a web request brings.
class WebDataReceiver {
 public:
  virtual ~WebDataReceiver() = default;
  virtual void OnData(const char* bytes, int32_t count) = 0;
};

struct HttpRequest {
  int32_t state = 0;
  int32_t started = 0;
  // The step call's arguments.
  std::string host;
  std::string path;
  uint16_t port = 80;  // host byte order
};

class HttpClient {
 public:
  static constexpr int kQueueRoom = 9;
  enum RequestState : int32_t { kIdle = 0, kRunning = 1, kFailed = 3, kSucceeded = 4, kStopped = 5, kAborted = 6 };
  enum StepState : int32_t { kFinished = 0, kConnect = 1, kSend = 2, kStepFailed = 3, kReceive = 4 };

  struct Url {
    std::string host;
    uint16_t port = 80;  // host byte order
    std::string path;
  };
  static Url SplitUrl(const std::string& url);

  // Joins clientList when one is given (the manager's); a client without a
  // list is stepped only by whoever calls `Work`.
  HttpClient(int* socket, WebDataReceiver* owner, LockedList* clientList);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Queues a request for the URL and makes it the current one; with the
  // queue full, the current request is a refused one in state 3.
  void Get(const std::string& url);
  // One step of the request being worked on.
  void Step(const std::string& host, const std::string& path, uint16_t port);
  // Enters the lock and keeps it unless the request being worked on was
  // stopped (state 5); then the lock is left and the result is false.
  bool LockIfActive();
  void Unlock();

  // The worker's turn: takes the oldest queued request when none is being
  // worked on, steps it once, and gives it up once it ended.
  void Work();

  // The state of the request made by the last `Get`; -1 without one.
  int32_t CurrentState();
  int32_t Queued();
  // A request is queued or being worked on.
  bool Busy();
  int32_t QueuedCount() const { return queuedCount_; }
  int32_t StepStateNow() const { return stepState_; }
  int32_t StatusCode() const { return statusCode_; }
  // The transfers' connect and whole-transfer time-outs (tests shorten
  // them); from the next request on.
  void SetTimeouts(long connectMs, long transferMs) { transfer_.SetTimeouts(connectMs, transferMs); }
  // Forgets the current request (a queued one stays queued).
  void DropCurrent();
  // Sets the current request's state from outside (5 or 6 stop it).
  void SetCurrentState(int32_t state);

 private:
  std::mutex lock_;
  int32_t queuedCount_ = 0;
  // The queue owns the requests it holds; the current and the stepped
  // request share them, so a `Get` never frees one still queued.
  std::deque<std::shared_ptr<HttpRequest>> queue_;
  LockedList* clientList_;
  std::shared_ptr<HttpRequest> currentStep_;
  std::shared_ptr<HttpRequest> currentRequest_;
  int* socket_;
  WebDataReceiver* owner_;
  int32_t stepState_ = kFinished;
  std::string host_;
  uint16_t port_ = 0;  // network byte order
  std::string path_;
  int32_t statusCode_ = 0;
  platform::HttpTransfer transfer_;
};

}  // namespace vv
