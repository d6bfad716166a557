/*
 * Runs queued web requests in small steps, one per call of Work. A request's first turn only
 * copies its target and marks it running, the next starts the transfer, and later turns poll it
 * until a final state is set. The mutex guards the queue and the request states but is not held
 * during the transfer itself. The queue, the worker and the owner share each request object, so a
 * state written by the worker is what CurrentState reports.
 */
#include "online/HttpClient.h"

#include <strings.h>

#include <cstdlib>

#include "online/LockedList.h"
#include "platform/Sockets.h"

namespace vv {

HttpClient::Url HttpClient::SplitUrl(const std::string& url) {
  Url parts;
  std::string rest = url;
  if (rest.size() >= 7 && strncasecmp(rest.c_str(), "HTTP://", 7) == 0) rest.erase(0, 7);
  const size_t slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  parts.path = slash == std::string::npos ? "/" : rest.substr(slash);
  const size_t colon = host.find(':');
  if (colon != std::string::npos) {
    // Read like atoi: digits after the colon, anything else ends the number.
    parts.port = static_cast<uint16_t>(std::strtol(host.c_str() + colon + 1, nullptr, 10));
    host.erase(colon);
  }
  parts.host = host;
  return parts;
}

HttpClient::HttpClient(int* socket, WebDataReceiver* owner, LockedList* clientList)
    : clientList_(clientList), socket_(socket), owner_(owner) {
  // Done last, when all members are built, because the worker may step this client as soon as it
  // is in the list.
  if (clientList_) clientList_->Add(this);
}

HttpClient::~HttpClient() {
  // Leaving the list first waits for a worker walking it.
  if (clientList_) clientList_->Remove(this);
  std::lock_guard<std::mutex> hold(lock_);
  queue_.clear();
  currentStep_.reset();
  currentRequest_.reset();
}

void HttpClient::Get(const std::string& url) {
  const Url parts = SplitUrl(url);
  auto request = std::make_shared<HttpRequest>();
  request->host = parts.host;
  request->path = parts.path;
  request->port = parts.port;
  std::lock_guard<std::mutex> hold(lock_);
  // The refused request never enters the queue, but it becomes the current one so that
  // CurrentState shows the failure. Requests queued earlier still run.
  if (static_cast<int>(queue_.size()) >= kQueueRoom) {
    request->state = kFailed;
    currentRequest_ = std::move(request);
    return;
  }
  queue_.push_back(request);
  ++queuedCount_;
  currentRequest_ = std::move(request);
}

bool HttpClient::LockIfActive() {
  // On true the caller holds the lock and must call Unlock.
  lock_.lock();
  if (currentStep_ && currentStep_->state == kStopped) {
    lock_.unlock();
    return false;
  }
  return true;
}

void HttpClient::Unlock() { lock_.unlock(); }

void HttpClient::Step(const std::string& host, const std::string& path, uint16_t port) {
  std::shared_ptr<HttpRequest> request;
  {
    std::lock_guard<std::mutex> hold(lock_);
    request = currentStep_;
    if (!request || request->state == kStopped || request->state == kAborted) return;
    if (!request->started) {
      stepState_ = kConnect;
      host_ = host;
      port_ = platform::HostToNet16(port);
      path_ = path;
      request->state = kRunning;
      return;
    }
  }
  // From here the lock is free, so OnData may call methods such as CurrentState; the mutex is not
  // recursive and would otherwise deadlock.
  if (stepState_ == kConnect) {
    statusCode_ = 0;
    const uint16_t connectPort = platform::NetToHost16(port_);
    const bool started = transfer_.Start(host_, connectPort, path_, [this](const char* bytes, size_t count) {
      if (owner_) owner_->OnData(bytes, static_cast<int32_t>(count));
    });
    stepState_ = started ? kReceive : kStepFailed;
  } else if (stepState_ == kReceive) {
    switch (transfer_.Perform()) {
      case platform::HttpTransfer::kRunning:
        break;
      case platform::HttpTransfer::kFinished:
        statusCode_ = static_cast<int32_t>(transfer_.Status());
        stepState_ = kFinished;
        break;
      case platform::HttpTransfer::kFailed:
        stepState_ = kStepFailed;
        break;
    }
  }
  if (stepState_ == kFinished || stepState_ == kStepFailed) {
    // If the request was stopped during the transfer, state 5 is kept instead of being overwritten
    // by the result.
    if (LockIfActive()) {
      // The worker's mark: success only for a final 200.
      if (stepState_ == kStepFailed)
        request->state = kFailed;
      else
        request->state = statusCode_ == 200 ? kSucceeded : kIdle;
      Unlock();
    }
  }
}

void HttpClient::Work() {
  std::shared_ptr<HttpRequest> request;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!currentStep_) {
      if (queue_.empty()) return;
      currentStep_ = queue_.front();
      queue_.pop_front();
    }
    // The local copy keeps the request, and the strings passed to Step by reference, alive once
    // the lock is released.
    request = currentStep_;
  }
  Step(request->host, request->path, request->port);
  std::lock_guard<std::mutex> hold(lock_);
  // State 0 stands for both a new request and one that ended without a 200; having been through an
  // earlier turn tells them apart.
  const bool first = !request->started;
  request->started = 1;
  const int32_t state = request->state;
  const bool ended = state == kFailed || state == kSucceeded || state == kStopped || state == kAborted ||
                     (state == kIdle && !first);
  // Only the worker lets go here; the owner can still read the final state through
  // currentRequest_, and the next turn takes the next queued request.
  if (ended) currentStep_.reset();
}

int32_t HttpClient::CurrentState() {
  std::lock_guard<std::mutex> hold(lock_);
  return currentRequest_ ? currentRequest_->state : -1;
}

int32_t HttpClient::Queued() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int32_t>(queue_.size());
}

bool HttpClient::Busy() {
  std::lock_guard<std::mutex> hold(lock_);
  return currentStep_ || !queue_.empty();
}

void HttpClient::DropCurrent() {
  std::lock_guard<std::mutex> hold(lock_);
  currentRequest_.reset();
}

void HttpClient::SetCurrentState(int32_t state) {
  std::lock_guard<std::mutex> hold(lock_);
  // A request still in the queue can be stopped too: when its turn comes, Step returns at once and
  // Work gives it up without connecting.
  if (currentRequest_) currentRequest_->state = state;
}

}  // namespace vv
