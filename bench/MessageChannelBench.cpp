// The ordered group channel among three members in one process, joined in
// memory (no sockets, no relay): each round every member sends a burst of
// records, every member's update runs, the parts and acknowledgements
// reach their receivers and every delivered record is taken. Items are
// records delivered (each record sent reaches two members).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "net/peer/MessageChannel.h"
#include "net/transport/NetRecordCatalogue.h"

namespace {

namespace n = vv::net;

struct Flight {
  int32_t from;
  int32_t to;
  std::vector<unsigned char> record;
};

struct Member : n::ChannelLink {
  Member(std::deque<Flight>& flights, int32_t id) : flights(flights), id(id) {}
  void SendTo(int32_t peerId, const unsigned char* record) override {
    flights.push_back({id, peerId, std::vector<unsigned char>(record, record + record[1] + 2)});
  }
  bool IsConnected(int32_t) override { return true; }
  void Drop(int32_t) override {}
  void LeaveGroup(const char*) override { left = true; }

  std::deque<Flight>& flights;
  int32_t id;
  n::MemberList members;
  std::unique_ptr<n::MessageChannel> channel;
  bool left = false;
};

void BM_MessageChannelThreeMembers(benchmark::State& state) {
  const int burst = int(state.range(0));
  std::deque<Flight> flights;
  std::vector<std::unique_ptr<Member>> m;
  for (int32_t id = 1; id <= 3; ++id) m.push_back(std::make_unique<Member>(flights, id));
  for (auto& member : m) {
    member->channel = std::make_unique<n::MessageChannel>(member->members, *member);
    for (int32_t id = 1; id <= 3; ++id) member->members.Add(id == member->id, id == 1, id);
    member->channel->EndCatchUp();
  }
  unsigned char record[2 + 16] = {n::kRecordTextChat, 16};
  uint64_t delivered = 0;
  for (auto _ : state) {
    for (auto& member : m)
      for (int i = 0; i < burst; ++i) {
        record[2] = uint8_t(i);
        member->channel->Send(record);
      }
    for (auto& member : m) member->channel->Update();
    // Parts first, then the acknowledgements they cause, until quiet.
    while (!flights.empty()) {
      Flight f = std::move(flights.front());
      flights.pop_front();
      m[size_t(f.to - 1)]->channel->Receive(f.record.data(), f.from);
    }
    for (auto& member : m) {
      int32_t origin = 0;
      while (const unsigned char* r = member->channel->NextDelivered(&origin)) {
        benchmark::DoNotOptimize(r);
        ++delivered;
      }
    }
  }
  for (auto& member : m)
    if (member->left) state.SkipWithError("a member left the group");
  state.SetItemsProcessed(int64_t(delivered));
}
BENCHMARK(BM_MessageChannelThreeMembers)->Arg(1)->Arg(25);

}  // namespace
