/*
 * Turns interleaved 16-bit PCM into a complete Ogg Vorbis image in memory. Sound goes into the
 * libvorbis analysis state in chunks, comes out as blocks and then packets, and the Ogg stream
 * gathers the packets into pages that are appended to the result. The three header packets must go
 * in first and are flushed onto pages of their own, so that audio starts on a fresh page.
 */
#include "OggVorbisEncoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace vv::demo {

namespace {

void Append(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> EncodeOggVorbis(const platform::PcmSound& sound, float quality) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (sound.channels < 1 || vorbis_encode_init_vbr(&info, sound.channels, sound.rate, quality) != 0) {
    vorbis_info_clear(&info);
    return {};
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  // The serial number is fixed, as a random one would change the bytes from run to run.
  ogg_stream_init(&stream, 1);

  std::vector<uint8_t> out;
  ogg_packet header, commentHeader, codeHeader;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);

  auto drain = [&] {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) Append(out, page);
      }
    }
  };
  const size_t frames = sound.Frames();
  constexpr size_t kChunk = 4096;
  for (size_t at = 0; at < frames; at += kChunk) {
    const size_t count = std::min(kChunk, frames - at);
    float** buffer = vorbis_analysis_buffer(&dsp, int(count));
    // Each channel gets its own float array: in stereo, the right sample of frame 2 is samples[5],
    // and -32768 becomes -1.0.
    for (size_t i = 0; i < count; ++i)
      for (int c = 0; c < sound.channels; ++c)
        buffer[c][i] = float(sound.samples[(at + i) * size_t(sound.channels) + size_t(c)]) / 32768.0f;
    vorbis_analysis_wrote(&dsp, int(count));
    drain();
  }
  // A count of zero marks the end of the sound, which lets the last drain fetch the blocks still
  // held back.
  vorbis_analysis_wrote(&dsp, 0);
  drain();
  while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace vv::demo
