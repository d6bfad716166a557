/*
 * Turns the datagrams a hosting game and the server exchange about a listing into bytes and back,
 * and computes the hashes that tie one datagram to another. Each datagram writer starts from Begin
 * and appends its fields in the order its reader takes them, so the two must change together. A
 * datagram reader is one short-circuit chain that ends by demanding no bytes left over; after
 * false, its output may be partly filled. A heartbeat's bytes go through HeartbeatDigest, that
 * digest and the server's challenge go into AnswerMac, and SameMac compares the results.
 */
#include "platform/matchmaking/QueryReportWire.h"

#include <sodium.h>

#include <charconv>
#include <cstring>
#include <string_view>

namespace vv::lobby {

namespace {

// The standard keys the game uses, and the keys the game registered with
// the service (101..126), by id. The session id and its players' profiles
// (125, 126) let the ladder take a race result only from a player of a
// session the lobby listed.
struct Named {
  int id;
  const char* name;
};
// Ids without a name may still be reported: 2 passes IsReportableKey but has no entry here. An id
// above 126 also needs kLastReportedKey raised, since that bounds both IsReportableKey and the
// duplicate table in ReadKeyValues.
constexpr Named kKeyNames[] = {
    {1, "hostname"},          {3, "gamever"},          {5, "mapname"},          {6, "gametype"},
    {7, "gamevariant"},       {8, "numplayers"},       {10, "maxplayers"},      {11, "gamemode"},
    {16, "timelimit"},        {19, "password"},        {101, "hostkey"},        {102, "tournament_type"},
    {103, "next_race_type"},  {104, "laps_or_timelimit"}, {105, "car_type"},    {106, "car_class"},
    {107, "races_p"},         {108, "derbies_p"},      {109, "stunts_p"},       {110, "normal_race_p"},
    {111, "pong_race_p"},     {112, "wreck_derby_p"},  {113, "survivor_derby_p"}, {114, "frag_derby_p"},
    {115, "tag_p"},           {116, "upgrades"},       {117, "nitro_regeneration"}, {118, "damage_level"},
    {119, "derby_damage_level"}, {120, "num_races"},   {121, "num_derbies"},    {122, "num_stunts"},
    {123, "match_name"},      {124, "datachecksum"},    {125, "sessionid"},      {126, "profiles"}};

bool Head(WireReader& r, uint8_t kind) {
  const unsigned char* head;
  // The bytes are looked at only once Bytes has delivered all three, so a shorter datagram fails
  // here.
  return r.Bytes(3, &head) && head[0] == kServiceMagic[0] && head[1] == kServiceMagic[1] && head[2] == kind;
}

// Head stops after the kind, so each reader takes the instance itself as its first field.
WireWriter Begin(uint8_t kind, uint32_t instance) {
  WireWriter w;
  w.Raw(kServiceMagic, sizeof kServiceMagic);
  w.U8(kind);
  w.U32(instance);
  return w;
}

void WriteHost(WireWriter& w, const HostAddress& a) { WriteHostAddress(w, a); }
bool ReadHost(WireReader& r, HostAddress* out) { return ReadHostAddress(r, out); }

// The length comes from the array's type and is not on the wire: a Challenge takes 8 bytes, a Mac
// 16.
template <size_t N>
bool ReadArray(WireReader& r, std::array<unsigned char, N>* out) {
  const unsigned char* b;
  if (!r.Bytes(N, &b)) return false;
  std::memcpy(out->data(), b, N);
  return true;
}

// A short text: u8 count and bytes of valid UTF-8.
void WriteShort(WireWriter& w, const std::string& text) {
  // The count is one byte: without the cut, 300 bytes would be announced as 44 and the rest read
  // as the next field.
  const size_t n = text.size() > 255 ? 255 : text.size();
  w.U8(uint8_t(n));
  w.Raw(text.data(), n);
}
bool ReadShort(WireReader& r, std::string* out, size_t limit) {
  uint8_t n;
  const unsigned char* b;
  // The limit is tested before the bytes are taken. A count of 0 passes, so a caller that needs
  // text must test for empty itself, as ReadHeartbeat does.
  if (!r.U8(&n) || n > limit || !r.Bytes(n, &b) || !IsValidUtf8(b, n)) return false;
  out->assign(reinterpret_cast<const char*>(b), n);
  return true;
}

// The key every keyed hash takes: 32 bytes drawn from the game's key, as
// the hash wants a key of at least 16 bytes.
void DerivedKey(const std::string& gameKey, unsigned char out[crypto_generichash_KEYBYTES]) {
  // Hashed with its closing zero byte, as sizeof counts it. Game and server must use identical
  // text, or every keyed hash between them differs.
  static const char kContext[] = "velvane lobby report key";
  // A function-local static, so sodium_init runs once, on the first call, even with several
  // threads. It returns 1 when the library was already initialised, hence the >= 0.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  crypto_generichash_state s;
  // No key here: the game's key goes in as message data, which may have any length, while the key
  // parameter has a minimum.
  crypto_generichash_init(&s, nullptr, 0, crypto_generichash_KEYBYTES);
  crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(kContext), sizeof kContext);
  crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(gameKey.data()), gameKey.size());
  crypto_generichash_final(&s, out, crypto_generichash_KEYBYTES);
}

Mac KeyedHash(const std::string& gameKey, const std::vector<unsigned char>& message) {
  unsigned char key[crypto_generichash_KEYBYTES];
  DerivedKey(gameKey, key);
  Mac mac;
  // The 16-byte output size is itself an input to BLAKE2b, so this is not the front of a longer
  // hash.
  crypto_generichash(mac.data(), mac.size(), message.data(), message.size(), key, sizeof key);
  // Wipes the derived key from the stack; unlike a plain memset, the compiler may not drop this
  // call.
  sodium_memzero(key, sizeof key);
  return mac;
}

}  // namespace

// Addresses and ports stay in network order: their bytes as they are.
void WriteHostAddress(WireWriter& w, const HostAddress& a) {
  // The fields go out one by one because the struct is padded to 8 bytes, while the wire form has
  // 6.
  w.Raw(&a.address, 4);
  w.Raw(&a.port, 2);
}

bool ReadHostAddress(WireReader& r, HostAddress* out) {
  const unsigned char* b;
  if (!r.Bytes(6, &b)) return false;
  std::memcpy(&out->address, b, 4);
  std::memcpy(&out->port, b + 4, 2);
  return true;
}

bool ListsSessionPlayer(const ReportedValues& values, uint32_t session, int32_t profile) {
  const std::string* id = values.Find(kKeySessionId);
  const std::string* players = values.Find(kKeyProfiles);
  // Asked of every listing for each result: written without the heap.
  char sessionText[16], profileText[16];
  // The id is compared as signed decimal text: session 4294967295 is looked for as "-1". The
  // longest form, "-2147483648", has 11 characters and fits the buffer.
  const auto sessionEnd = std::to_chars(sessionText, sessionText + sizeof sessionText, int32_t(session)).ptr;
  if (!id || !players || std::string_view(*id) != std::string_view(sessionText, size_t(sessionEnd - sessionText)))
    return false;
  const std::string_view wanted(profileText,
                                size_t(std::to_chars(profileText, profileText + sizeof profileText, profile).ptr - profileText));
  // Compares whole entries between commas, so profile 4 does not match "42". With "7,42" and 42
  // wanted: "7" at 0..1 fails, then 2..4 matches. An empty entry never matches, as the wanted text
  // has at least one digit.
  size_t at = 0;
  while (at <= players->size()) {
    size_t end = players->find(',', at);
    if (end == std::string::npos) end = players->size();
    if (players->compare(at, end - at, wanted) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Refuses 0 and 30..100. The upper bound also keeps ids within the table ReadKeyValues indexes.
bool IsReportableKey(int id) { return (id >= 1 && id <= 29) || (id >= 101 && id <= kLastReportedKey); }

const char* ReportedKeyName(int id) {
  for (const Named& n : kKeyNames)
    if (n.id == id) return n.name;
  return "";
}

// The match is exact, including case. 0 can stand for unknown because it is not a reportable id.
int ReportedKeyId(const char* name) {
  if (!name) return 0;
  for (const Named& n : kKeyNames)
    if (std::strcmp(n.name, name) == 0) return n.id;
  return 0;
}

// Null means the key was not reported, which differs from an empty value. The pointer leads into
// `keys` and is good only until that vector changes.
const std::string* ReportedValues::Find(int id) const {
  for (const KeyValue& k : keys)
    if (k.id == id) return &k.value;
  return nullptr;
}

void WriteReportedValues(WireWriter& w, const ReportedValues& values) {
  // Extra addresses are dropped, because ReadReportedValues refuses the whole block when the count
  // is above the limit: of six, the first four travel.
  const size_t privates = values.privates.size() < kMaxPrivateAddresses ? values.privates.size() : kMaxPrivateAddresses;
  w.U8(uint8_t(privates));
  for (size_t i = 0; i < privates; ++i) WriteHost(w, values.privates[i]);
  WriteKeyValues(w, values.keys);
}

// Ids are written as given; a caller must pass reportable ones without repeats, or ReadKeyValues
// refuses the block.
void WriteKeyValues(WireWriter& w, const std::vector<KeyValue>& keys) {
  const size_t count = keys.size() < kMaxReportedKeys ? keys.size() : kMaxReportedKeys;
  w.U8(uint8_t(count));
  for (size_t i = 0; i < count; ++i) {
    const KeyValue& k = keys[i];
    w.U8(k.id);
    const size_t n = k.value.size() < kMaxKeyValue ? k.value.size() : kMaxKeyValue;
    w.U8(uint8_t(n));
    w.Raw(k.value.data(), n);
  }
}

bool ReadReportedValues(WireReader& r, ReportedValues* out) {
  uint8_t privates;
  if (!r.U8(&privates) || privates > kMaxPrivateAddresses) return false;
  // Sized only after the count was checked, so a datagram can ask for no more than four entries.
  out->privates.resize(privates);
  for (HostAddress& a : out->privates)
    if (!ReadHost(r, &a)) return false;
  return ReadKeyValues(r, &out->keys);
}

bool ReadKeyValues(WireReader& r, std::vector<KeyValue>* out) {
  uint8_t count;
  if (!r.U8(&count) || count > kMaxReportedKeys) return false;
  out->clear();
  // Indexed by id, 0..126. A second entry with the same id fails the read instead of replacing the
  // first.
  bool seen[kLastReportedKey + 1] = {};
  for (int i = 0; i < count; ++i) {
    KeyValue k;
    uint8_t n;
    const unsigned char* b;
    // IsReportableKey must come before seen[k.id]: an id of 200 would otherwise read past the
    // table. The length needs no check, as one byte cannot exceed kMaxKeyValue. Values are raw
    // bytes, without the UTF-8 test ReadShort makes.
    if (!r.U8(&k.id) || !IsReportableKey(k.id) || seen[k.id] || !r.U8(&n) || !r.Bytes(n, &b)) return false;
    seen[k.id] = true;
    k.value.assign(reinterpret_cast<const char*>(b), n);
    out->push_back(std::move(k));
  }
  return true;
}

std::vector<unsigned char> WriteHeartbeat(const Heartbeat& h) {
  WireWriter w = Begin(kQrHeartbeat, h.instance);
  w.U32(h.seq);
  WriteShort(w, h.game.size() > kMaxGameName ? h.game.substr(0, kMaxGameName) : h.game);
  WriteReportedValues(w, h.values);
  // Moves the buffer out of the local writer, which ends here anyway, instead of copying it.
  return std::move(w.Bytes());
}

bool ReadHeartbeat(const unsigned char* bytes, size_t length, Heartbeat* out) {
  // Oversized input is turned away before any parsing.
  if (length > kMaxDatagram) return false;
  WireReader r(bytes, length);
  return Head(r, kQrHeartbeat) && r.U32(&out->instance) && r.U32(&out->seq) && ReadShort(r, &out->game, kMaxGameName) &&
         !out->game.empty() && ReadReportedValues(r, &out->values) && r.Left() == 0;
}

std::vector<unsigned char> WriteChallenge(const ChallengeDatagram& c) {
  WireWriter w = Begin(kQrChallenge, c.instance);
  w.U32(c.seq);
  w.Raw(c.challenge.data(), c.challenge.size());
  WriteHost(w, c.seenAs);
  return std::move(w.Bytes());
}

bool ReadChallenge(const unsigned char* bytes, size_t length, ChallengeDatagram* out) {
  WireReader r(bytes, length);
  // Fixed size: 3 head, 4 instance, 4 seq, 8 challenge and 6 address bytes make exactly 25.
  return Head(r, kQrChallenge) && r.U32(&out->instance) && r.U32(&out->seq) && ReadArray(r, &out->challenge) &&
         ReadHost(r, &out->seenAs) && r.Left() == 0;
}

std::vector<unsigned char> WriteAnswer(const AnswerDatagram& a) {
  WireWriter w = Begin(kQrAnswer, a.instance);
  w.U32(a.seq);
  w.Raw(a.digest.data(), a.digest.size());
  w.Raw(a.mac.data(), a.mac.size());
  return std::move(w.Bytes());
}

bool ReadAnswer(const unsigned char* bytes, size_t length, AnswerDatagram* out) {
  WireReader r(bytes, length);
  return Head(r, kQrAnswer) && r.U32(&out->instance) && r.U32(&out->seq) && ReadArray(r, &out->digest) &&
         ReadArray(r, &out->mac) && r.Left() == 0;
}

std::vector<unsigned char> WriteListed(const ListedDatagram& l) {
  WireWriter w = Begin(kQrListed, l.instance);
  w.U32(l.seq);
  return std::move(w.Bytes());
}

bool ReadListed(const unsigned char* bytes, size_t length, ListedDatagram* out) {
  WireReader r(bytes, length);
  // Has the same 11-byte layout as a NAT cookie; only the kind byte tells them apart.
  return Head(r, kQrListed) && r.U32(&out->instance) && r.U32(&out->seq) && r.Left() == 0;
}

std::vector<unsigned char> WriteAddError(const AddErrorDatagram& e) {
  WireWriter w = Begin(kQrAddError, e.instance);
  w.U8(e.code);
  WriteShort(w, e.message);
  return std::move(w.Bytes());
}

bool ReadAddError(const unsigned char* bytes, size_t length, AddErrorDatagram* out) {
  WireReader r(bytes, length);
  // The code is passed on unchecked, so a value outside AddErrorCode can reach the caller.
  return Head(r, kQrAddError) && r.U32(&out->instance) && r.U8(&out->code) && ReadShort(r, &out->message, 255) &&
         r.Left() == 0;
}

std::vector<unsigned char> WriteNatCookie(const NatCookieDatagram& c) {
  WireWriter w = Begin(kQrNatCookie, c.instance);
  w.U32(c.cookie);
  return std::move(w.Bytes());
}

bool ReadNatCookie(const unsigned char* bytes, size_t length, NatCookieDatagram* out) {
  WireReader r(bytes, length);
  return Head(r, kQrNatCookie) && r.U32(&out->instance) && r.U32(&out->cookie) && r.Left() == 0;
}

std::vector<unsigned char> WriteStop(const StopDatagram& s) {
  WireWriter w = Begin(kQrStop, s.instance);
  w.Raw(s.mac.data(), s.mac.size());
  return std::move(w.Bytes());
}

bool ReadStop(const unsigned char* bytes, size_t length, StopDatagram* out) {
  WireReader r(bytes, length);
  return Head(r, kQrStop) && r.U32(&out->instance) && ReadArray(r, &out->mac) && r.Left() == 0;
}

// Looks at the first three bytes only, so a kind returned here says nothing about the rest; the
// matching reader still has to accept it. 0 is no QueryReportKind.
uint8_t ServiceKind(const unsigned char* bytes, size_t length) {
  return length >= 3 && bytes[0] == kServiceMagic[0] && bytes[1] == kServiceMagic[1] ? bytes[2] : 0;
}

// Takes no key, so anyone holding the bytes can compute it; the proof of the game's key comes from
// AnswerMac. It covers the encoded bytes, so a single changed byte gives another digest.
Mac HeartbeatDigest(const unsigned char* bytes, size_t length) {
  Mac digest;
  crypto_generichash(digest.data(), digest.size(), bytes, length, nullptr, 0);
  return digest;
}

Mac AnswerMac(const std::string& gameKey, const Challenge& challenge, uint32_t instance, uint32_t seq,
              const Mac& digest) {
  WireWriter w;
  // The leading word keeps answer and stop hashes apart under the same key. The fields after it
  // have fixed sizes (8, 4, 4, 16), so they need no separators, but both sides must feed them in
  // this order.
  w.Raw("answer", 6);
  w.Raw(challenge.data(), challenge.size());
  w.U32(instance);
  w.U32(seq);
  w.Raw(digest.data(), digest.size());
  return KeyedHash(gameKey, w.Bytes());
}

// Has no seq: the challenge passed as `proof` ties the stop to one earlier exchange, and the
// instance to one game.
Mac StopMac(const std::string& gameKey, const Challenge& proof, uint32_t instance) {
  WireWriter w;
  w.Raw("stop", 4);
  w.Raw(proof.data(), proof.size());
  w.U32(instance);
  return KeyedHash(gameKey, w.Bytes());
}

bool SameMac(const Mac& a, const Mac& b) { return sodium_memcmp(a.data(), b.data(), a.size()) == 0; }

}  // namespace vv::lobby
