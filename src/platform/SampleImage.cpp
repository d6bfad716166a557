/*
 * Turns a WAV or Ogg Vorbis image in memory into interleaved 16-bit frames, and writes such frames
 * back as a WAV. The first four bytes pick the decoder. The WAV path walks the chunks once, noting
 * the format and where the PCM lies, and converts only after the walk, so either chunk may come
 * first. The Ogg path pulls pieces from OggDecoder until it reports the end. Both refuse an image
 * without a frame or with more than kMaxSampleFrames.
 */
#include "platform/SampleImage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/LittleEndian.h"
#include "platform/OggDecoder.h"

namespace vv::platform {

namespace {

// Reads four bytes unchecked, so the caller must have made sure they are there.
bool HasTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// The format fields of a "fmt " chunk that the reader uses.
struct WavFormat {
  int tag = 0;
  int channels = 0;
  int rate = 0;
  int blockAlign = 0;
  int bits = 0;
};

constexpr int kWavePcm = 1;
constexpr int kWaveExtensible = 0xFFFE;

// Channels and bits are stored before they are checked, so DecodeWav can still quote them after a
// refusal. A chunk under 16 bytes leaves them at 0.
bool ReadFormat(const uint8_t* p, uint32_t size, WavFormat* format) {
  if (size < 16) return false;
  format->tag = LoadLE16(p);
  format->channels = LoadLE16(p + 2);
  const uint32_t rate = LoadLE32(p + 4);
  format->blockAlign = LoadLE16(p + 12);
  format->bits = LoadLE16(p + 14);
  if (format->tag == kWaveExtensible) {
    // The real format is the first word of the sub-format identifier.
    if (size < 40) return false;
    format->tag = LoadLE16(p + 24);
  }
  if (format->tag != kWavePcm) return false;
  if (format->channels != 1 && format->channels != 2) return false;
  if (format->bits != 8 && format->bits != 16) return false;
  // Compared while unsigned: a rate above the int range could turn negative if converted first.
  if (rate < uint32_t(kMinSampleRate) || rate > uint32_t(kMaxSampleRate)) return false;
  format->rate = int(rate);
  // 16-bit stereo must give 2 * 16 / 8 = 4. The match also keeps the block size, which DecodeWav
  // divides by, from being 0.
  return format->blockAlign == format->channels * format->bits / 8;
}

}  // namespace

PcmSound PcmSound::ToMono() const {
  if (channels != 2) return *this;
  PcmSound mono{rate, 1, {}};
  mono.samples.resize(Frames());
  for (size_t i = 0; i < mono.samples.size(); ++i)
    mono.samples[i] = int16_t((int(samples[2 * i]) + int(samples[2 * i + 1])) / 2);
  return mono;
}

std::optional<PcmSound> DecodeSampleImage(const uint8_t* data, size_t size) {
  if (!data || size < 4) return std::nullopt;
  if (HasTag(data, "RIFF")) return DecodeWav(data, size);
  if (HasTag(data, "OggS")) return DecodeOggVorbis(data, size);
  return std::nullopt;
}

std::optional<PcmSound> DecodeWav(const uint8_t* data, size_t size) { return DecodeWav(data, size, nullptr); }

std::optional<PcmSound> DecodeWav(const uint8_t* data, size_t size, std::string* why) {
  auto refuse = [why](std::string reason) -> std::optional<PcmSound> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (!data || size < 12 || !HasTag(data, "RIFF") || !HasTag(data + 8, "WAVE")) return refuse("no RIFF/WAVE header");
  // The RIFF size counts from the form type on; it may not claim more than
  // the image holds.
  const uint32_t riffSize = LoadLE32(data + 4);
  // The size is at least 12 here, so size - 8 cannot wrap. A smaller claim is accepted and the
  // bytes past it are ignored: 100 bytes claiming 80 are read up to offset 88.
  if (riffSize < 4 || riffSize > size - 8)
    return refuse("its header claims " + std::to_string(riffSize) + " bytes after the RIFF size, the file holds " +
                  std::to_string(size - 8));
  const size_t end = 8 + size_t(riffSize);

  WavFormat format;
  bool haveFormat = false;
  const uint8_t* pcm = nullptr;
  uint32_t pcmSize = 0;
  size_t at = 12;
  // The break at the end of the loop keeps at from passing end here; otherwise the unsigned
  // difference would wrap to a huge number.
  while (end - at >= 8) {
    const uint8_t* chunk = data + at;
    const uint32_t chunkSize = LoadLE32(chunk + 4);
    if (chunkSize > end - at - 8)
      return refuse("its chunk at byte " + std::to_string(at) + " claims " + std::to_string(chunkSize) +
                    " bytes, " + std::to_string(end - at - 8) + " are left");
    if (HasTag(chunk, "fmt ")) {
      if (haveFormat) return refuse("it has two format chunks");
      if (!ReadFormat(chunk + 8, chunkSize, &format))
        return refuse("its format is not 8- or 16-bit PCM, mono or stereo, at " + std::to_string(kMinSampleRate) +
                      " to " + std::to_string(kMaxSampleRate) + " Hz (" + std::to_string(format.channels) +
                      " channels, " + std::to_string(format.bits) + " bits)");
      haveFormat = true;
    } else if (HasTag(chunk, "data")) {
      if (pcm) return refuse("it has two data chunks");
      pcm = chunk + 8;
      pcmSize = chunkSize;
    }
    // Chunks start on even offsets; the pad byte of the last one may be
    // missing.
    at += 8 + size_t(chunkSize) + (chunkSize & 1);
    if (at > end) break;
  }
  if (!haveFormat) return refuse("it has no format chunk");
  if (!pcm) return refuse("it has no data chunk");

  // Bytes of an incomplete last frame are dropped: 10 bytes of 4-byte frames give 2.
  const size_t frames = pcmSize / size_t(format.blockAlign);
  if (frames == 0) return refuse("it holds no sound");
  if (frames > kMaxSampleFrames)
    return refuse("it holds " + std::to_string(frames) + " frames, more than " + std::to_string(kMaxSampleFrames));
  PcmSound sound{format.rate, format.channels, {}};
  sound.samples.resize(frames * size_t(format.channels));
  if (format.bits == 8) {
    // Unsigned 8-bit silence is 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    for (size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] = int16_t((int(pcm[i]) - 128) * 256);
  } else {
    for (size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] = int16_t(LoadLE16(pcm + 2 * i));
  }
  return sound;
}

std::string SampleImageProblem(const uint8_t* data, size_t size) {
  if (!data || size < 4) return "it is " + std::to_string(size) + " bytes, too short for a sound";
  std::string why;
  if (HasTag(data, "RIFF")) {
    if (!DecodeWav(data, size, &why)) return why;
    return {};
  }
  if (HasTag(data, "OggS")) return DecodeOggVorbis(data, size) ? "" : "it is no Ogg Vorbis stream the game can play";
  return "it is neither a WAV nor an Ogg Vorbis sound";
}

std::optional<PcmSound> DecodeOggVorbis(const uint8_t* data, size_t size) {
  OggDecoder decoder;
  if (!decoder.Open(data, size)) return std::nullopt;
  PcmSound sound{decoder.Rate(), decoder.Channels(), {}};
  constexpr long kChunkFrames = 2048;
  std::vector<int16_t> chunk(size_t(kChunkFrames) * size_t(sound.channels));
  for (;;) {
    const long got = decoder.Read(chunk.data(), kChunkFrames);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    // Subtracting avoids an overflowing sum, and testing before the insert keeps the memory
    // bounded.
    if (size_t(got) > kMaxSampleFrames - sound.Frames()) return std::nullopt;
    sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + got * sound.channels);
  }
  if (sound.Frames() == 0) return std::nullopt;
  return sound;
}

std::vector<uint8_t> EncodeWav(const PcmSound& sound, int bits) {
  const int bytes = bits == 8 ? 1 : 2;
  const uint32_t dataSize = uint32_t(sound.samples.size() * size_t(bytes));
  std::vector<uint8_t> out;
  out.reserve(44 + dataSize + 1);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // 36 is the form type (4), the format chunk (24) and the data header (8). The pad byte counts
  // here but not in the data chunk's own size: three 8-bit mono samples give 40 here, 3 there and
  // a 48-byte image.
  AppendLE32(out, 36 + dataSize + (dataSize & 1));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  AppendLE32(out, 16);
  AppendLE16(out, kWavePcm);
  AppendLE16(out, uint16_t(sound.channels));
  AppendLE32(out, uint32_t(sound.rate));
  AppendLE32(out, uint32_t(sound.rate * sound.channels * bytes));
  AppendLE16(out, uint16_t(sound.channels * bytes));
  AppendLE16(out, uint16_t(bytes * 8));
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  AppendLE32(out, dataSize);
  for (int16_t s : sound.samples) {
    // Undoes DecodeWav's widening: -32768 becomes 0, 0 becomes 128 and 32767 becomes 255. The low
    // byte is lost.
    if (bytes == 1) out.push_back(uint8_t((s >> 8) + 128));
    else AppendLE16(out, uint16_t(s));
  }
  if (dataSize & 1) out.push_back(0);
  return out;
}

}  // namespace vv::platform
