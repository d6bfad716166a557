#pragma once

// One recorded float: quantised by Encode, then written as an absolute
// value, "unchanged" or a short difference to the value this channel sent
// last. Writer and reader keep the same running value, so a stream decodes
// only from its start (or from a Clear, which makes every value absolute).

#include "replay/ClassTable.h"
#include "replay/Quantiser.h"

namespace vv {

class BitStream;

class ScalarChannel {
 public:
  // Every code absolute and the running value back at the level of 0.
  void Clear();
  void Encode(float value);
  // Encodes the running value again: a write then repeats it.
  void Repeat();
  float Decode() const { return running.Dequantise(); }
  void Write(BitStream& stream);
  // False once the stream has failed; the channel may then hold part of
  // the read (the keyframe puts it back).
  bool Read(BitStream& stream);

  ClassTable table;
  Quantiser scratch;
  Quantiser running;
};

}  // namespace vv
