#include "platform/SampleImage.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "core/LittleEndian.h"

namespace vv::platform {

namespace {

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
  if (rate < uint32_t(kMinSampleRate) || rate > uint32_t(kMaxSampleRate)) return false;
  format->rate = int(rate);
  return format->blockAlign == format->channels * format->bits / 8;
}

// Memory the Ogg reader walks through; reads and seeks never leave it.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

size_t ReadMemory(void* out, size_t itemSize, size_t count, void* source) {
  auto* reader = static_cast<MemoryReader*>(source);
  if (itemSize == 0) return 0;
  const size_t items = std::min(count, (reader->size - reader->at) / itemSize);
  std::memcpy(out, reader->data + reader->at, items * itemSize);
  reader->at += items * itemSize;
  return items;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(source);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = ogg_int64_t(reader->at);
  else if (whence == SEEK_END) base = ogg_int64_t(reader->size);
  else if (whence != SEEK_SET) return -1;
  if (offset < -base || offset > ogg_int64_t(reader->size) - base) return -1;
  reader->at = size_t(base + offset);
  return 0;
}

long TellMemory(void* source) { return long(static_cast<MemoryReader*>(source)->at); }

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

std::optional<PcmSound> DecodeWav(const uint8_t* data, size_t size) {
  if (!data || size < 12 || !HasTag(data, "RIFF") || !HasTag(data + 8, "WAVE")) return std::nullopt;
  // The RIFF size counts from the form type on; it may not claim more than
  // the image holds.
  const uint32_t riffSize = LoadLE32(data + 4);
  if (riffSize < 4 || riffSize > size - 8) return std::nullopt;
  const size_t end = 8 + size_t(riffSize);

  WavFormat format;
  bool haveFormat = false;
  const uint8_t* pcm = nullptr;
  uint32_t pcmSize = 0;
  size_t at = 12;
  while (end - at >= 8) {
    const uint8_t* chunk = data + at;
    const uint32_t chunkSize = LoadLE32(chunk + 4);
    if (chunkSize > end - at - 8) return std::nullopt;
    if (HasTag(chunk, "fmt ")) {
      if (haveFormat || !ReadFormat(chunk + 8, chunkSize, &format)) return std::nullopt;
      haveFormat = true;
    } else if (HasTag(chunk, "data")) {
      if (pcm) return std::nullopt;
      pcm = chunk + 8;
      pcmSize = chunkSize;
    }
    // Chunks start on even offsets; the pad byte of the last one may be
    // missing.
    at += 8 + size_t(chunkSize) + (chunkSize & 1);
    if (at > end) break;
  }
  if (!haveFormat || !pcm) return std::nullopt;

  const size_t frames = pcmSize / size_t(format.blockAlign);
  if (frames == 0 || frames > kMaxSampleFrames) return std::nullopt;
  PcmSound sound{format.rate, format.channels, {}};
  sound.samples.resize(frames * size_t(format.channels));
  if (format.bits == 8) {
    for (size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] = int16_t((int(pcm[i]) - 128) * 256);
  } else {
    for (size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] = int16_t(LoadLE16(pcm + 2 * i));
  }
  return sound;
}

std::optional<PcmSound> DecodeOggVorbis(const uint8_t* data, size_t size) {
  if (!data || size < 4) return std::nullopt;
  MemoryReader reader{data, size, 0};
  const ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
  OggVorbis_File file;
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return std::nullopt;

  std::optional<PcmSound> result;
  const vorbis_info* info = ov_info(&file, -1);
  if (info && (info->channels == 1 || info->channels == 2) && info->rate >= kMinSampleRate &&
      info->rate <= kMaxSampleRate) {
    PcmSound sound{int(info->rate), info->channels, {}};
    const size_t limit = kMaxSampleFrames * size_t(sound.channels);
    char block[8192];
    bool good = true;
    for (;;) {
      int link = 0;
      const long got = ov_read(&file, block, sizeof block, 0, 2, 1, &link);
      if (got == OV_HOLE) continue;  // a gap in the pages: skip to the next good data
      if (got < 0) {
        good = false;
        break;
      }
      if (got == 0) break;
      // Chained streams must keep the format of the first.
      const vorbis_info* part = ov_info(&file, link);
      if (!part || part->channels != sound.channels || part->rate != info->rate) {
        good = false;
        break;
      }
      const size_t values = size_t(got) / 2;
      if (values > limit - sound.samples.size()) {
        good = false;
        break;
      }
      const size_t first = sound.samples.size();
      sound.samples.resize(first + values);
      for (size_t i = 0; i < values; ++i)
        sound.samples[first + i] = int16_t(LoadLE16(reinterpret_cast<const uint8_t*>(block) + 2 * i));
    }
    sound.samples.resize(sound.Frames() * size_t(sound.channels));
    if (good && sound.Frames() > 0) result = std::move(sound);
  }
  ov_clear(&file);
  return result;
}

std::vector<uint8_t> EncodeWav(const PcmSound& sound, int bits) {
  const int bytes = bits == 8 ? 1 : 2;
  const uint32_t dataSize = uint32_t(sound.samples.size() * size_t(bytes));
  std::vector<uint8_t> out;
  out.reserve(44 + dataSize + 1);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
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
    if (bytes == 1) out.push_back(uint8_t((s >> 8) + 128));
    else AppendLE16(out, uint16_t(s));
  }
  if (dataSize & 1) out.push_back(0);
  return out;
}

}  // namespace vv::platform
