// Whatever arrives on the game's port: the bytes are taken as a received
// datagram, refused by its H or walked record by record. Every record goes
// through the catalogue and into an overwrite queue and a growing queue,
// with Next and PopFront between the pushes as the record's length says.
// Both queues must hand out what a plain first-in-first-out queue holds,
// losing records only to the overwrite rule, and refuse the queue's own
// bookkeeping types.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "FuzzTarget.h"
#include "core/BinnedHeap.h"
#include "net/transport/DatagramHeader.h"
#include "net/transport/NetMessageQueue.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/PacketBuffer.h"
#include "net/transport/PacketPool.h"

namespace {

using Bytes = std::vector<unsigned char>;

vv::BinnedHeap& Heap() {
  static vv::BinnedHeap heap(true, true);
  return heap;
}

// A queue beside the plain queue it must agree with.
struct CheckedQueue {
  vv::net::NetMessageQueue queue;
  size_t growSize = 0;
  std::deque<Bytes> model;
  bool taken = false;
  uint64_t dropped = 0;

  void Push(const unsigned char* record) {
    const bool stored = queue.Push(record) != nullptr;
    for (; dropped < queue.DroppedRecords(); ++dropped) {
      if (model.empty()) std::abort();
      model.pop_front();
      taken = false;
    }
    const uint8_t type = record[0];
    const bool bookkeeping = type == vv::net::kRecordQueueFree || type == vv::net::kRecordQueueFiller ||
                             type == vv::net::kRecordQueueRemoved;
    if (bookkeeping && stored) std::abort();
    if (!bookkeeping && growSize >= size_t(record[1]) + 4 && !stored) std::abort();
    if (stored) model.emplace_back(record, record + record[1] + 2);
  }
  void Next() {
    if (taken) model.pop_front();
    const unsigned char* r = queue.Next();
    taken = r != nullptr;
    if ((r == nullptr) != model.empty()) std::abort();
    if (r && !std::equal(model.front().begin(), model.front().end(), r)) std::abort();
  }
  void PopFront() {
    queue.PopFront();
    if (!model.empty()) model.pop_front();
    taken = false;
  }
  void Drain() {
    do Next();
    while (taken);
    if (!queue.IsEmpty()) std::abort();
  }
};

Bytes Datagram(std::vector<Bytes> records) {
  Bytes d(vv::net::kDatagramHeaderSize, 0);
  for (const Bytes& r : records) d.insert(d.end(), r.begin(), r.end());
  const size_t h = d.size() - 2;
  d[0] = static_cast<unsigned char>(h);
  d[1] = static_cast<unsigned char>(h >> 8);
  std::memcpy(d.data() + 10, "VN15", 4);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    return std::vector<Bytes>{
        Datagram({{15, 6, 0, 0, 0, 0, 0x10, 0x27}, {4, 1, 7}, {18, 0}, {0}, {13, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}),
        Datagram({{3, 1, 9}, {102, 10, 1, 2, 3, 4, 5, 6, 7, 8, 'h', 0}, {0x86, 0}, {14, 5, 2, 0, 0, 0, 30}})};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Heap().Init(1 << 20), true);
  static vv::net::PacketPool pool(Heap(), 4, 4);
  (void)ready;
  size = std::min(size, vv::net::PacketPool::kDataBlockSize);
  vv::net::PacketBuffer* datagram = vv::net::PacketBuffer::Alloc(pool, {});
  if (!datagram) std::abort();
  std::memcpy(datagram->Data(), data, size);
  if (!datagram->SetReceivedLength(size)) {
    if (pool.LiveBuffers() != 0) std::abort();
    return 0;
  }
  if (vv::net::kDatagramHeaderSize + datagram->RecordBytes() + datagram->TrailingBytes() != size) std::abort();

  unsigned char first[512];
  CheckedQueue overwriting;
  CheckedQueue growing;
  if (!overwriting.queue.Init(Heap(), 0, true, first, sizeof first)) std::abort();
  growing.growSize = 300;
  if (!growing.queue.Init(Heap(), growing.growSize, false, nullptr, 256)) std::abort();

  const unsigned char* end = datagram->Records() + datagram->RecordBytes();
  vv::net::RecordView record;
  while (datagram->NextRecord(record)) {
    if (record.bytes + record.Size() > end) std::abort();
    if (record.type == vv::net::kRecordEndMark) continue;
    const vv::net::RecordRule& rule = vv::net::RecordRuleOf(record.type);
    if (vv::net::RecordAcceptedFromPeer(record) && (record.length < rule.minLength || record.length > rule.maxLength))
      std::abort();
    for (CheckedQueue* q : {&overwriting, &growing}) {
      q->Push(record.bytes);
      switch (record.length % 4) {
        case 1: q->Next(); break;
        case 2: q->PopFront(); break;
        case 3: q->Next(); q->Next(); break;
        default: break;
      }
    }
  }
  // Walked again through the catalogue, only what it accepts comes out.
  datagram->RewindRecords();
  while (datagram->NextPeerRecord(record)) {
    if (record.type != vv::net::kRecordEndMark && !vv::net::RecordAcceptedFromPeer(record)) std::abort();
  }
  overwriting.Drain();
  growing.Drain();
  overwriting.queue.Free();
  growing.queue.Free();
  datagram->Release();
  if (pool.LiveBuffers() != 0 || Heap().InUseBytes() != 0) std::abort();
  return 0;
}
