/*
 * Measures level, pitch, onset and decay in interleaved stereo, where frame i is the samples 2i
 * and 2i + 1. Ranges are clamped to the buffer, and one too short to measure gives zero. The two
 * spectral measures sum both sides and share an in-place transform that needs a power-of-two
 * length, so they pad with zeros first. No state is kept between calls.
 */
#include "AudioSignal.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace vv::test {

namespace {

// In-place radix-2 transform of a power-of-two length.
void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // j is i with its bits reversed, and i < j swaps each pair once: for n = 8, i = 1 swaps with j =
  // 4, and i = 4 skips j = 1.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

}  // namespace

SideLevels RmsPerSide(const std::vector<float>& stereo, size_t from, size_t to) {
  SideLevels sum;
  to = std::min(to, stereo.size() / 2);
  if (to <= from) return sum;
  for (size_t i = from; i < to; ++i) {
    sum.left += double(stereo[2 * i]) * stereo[2 * i];
    sum.right += double(stereo[2 * i + 1]) * stereo[2 * i + 1];
  }
  const double n = double(to - from);
  return {std::sqrt(sum.left / n), std::sqrt(sum.right / n)};
}

double SpectralPeak(const std::vector<float>& stereo, int rate, size_t from, size_t to) {
  to = std::min(to, stereo.size() / 2);
  // At least three frames keep count - 1 above zero in the window and make n 16 or more.
  if (to <= from + 2) return 0.0;
  const size_t count = to - from;
  size_t n = 1;
  while (n < count * 4) n <<= 1;  // zero-padded for finer bins
  std::vector<std::complex<double>> spectrum(n);
  for (size_t i = 0; i < count; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(count - 1));
    spectrum[i] = window * (double(stereo[2 * (from + i)]) + stereo[2 * (from + i) + 1]);
  }
  Fft(spectrum);
  size_t best = 1;
  // Real input mirrors its lower bins in the upper half; these bounds also keep both neighbours of
  // best valid.
  for (size_t k = 1; k < n / 2 - 1; ++k)
    if (std::abs(spectrum[k]) > std::abs(spectrum[best])) best = k;
  // A parabola through the log magnitudes of the peak and its neighbours.
  const double a = std::log(std::abs(spectrum[best - 1]) + 1e-30);
  const double b = std::log(std::abs(spectrum[best]) + 1e-30);
  const double c = std::log(std::abs(spectrum[best + 1]) + 1e-30);
  const double denominator = a - 2.0 * b + c;
  // Equal neighbours give 0; a = 1, b = 3, c = 2 gives -0.5 / -3, a sixth of a bin towards c.
  const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
  return (double(best) + offset) * rate / double(n);
}

long Onset(const std::vector<float>& stereo, float threshold, size_t from) {
  for (size_t i = from; i < stereo.size() / 2; ++i)
    if (std::fabs(stereo[2 * i]) > threshold || std::fabs(stereo[2 * i + 1]) > threshold) return long(i);
  return -1;
}

long LastSound(const std::vector<float>& stereo, float threshold) {
  for (size_t i = stereo.size() / 2; i-- > 0;)
    if (std::fabs(stereo[2 * i]) > threshold || std::fabs(stereo[2 * i + 1]) > threshold) return long(i);
  return -1;
}

double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

double DecayTime60(const std::vector<float>& stereo, int rate, size_t from, double lowHz, double highHz) {
  const size_t to = stereo.size() / 2;
  if (to <= from + 2) return 0.0;
  const size_t count = to - from;
  size_t n = 1;
  while (n < count) n <<= 1;
  std::vector<std::complex<double>> signal(n);
  for (size_t i = 0; i < count; ++i) signal[i] = double(stereo[2 * (from + i)]) + stereo[2 * (from + i) + 1];
  Fft(signal);
  for (size_t k = 0; k < n; ++k) {
    // Bins k and n - k share a frequency, so both are kept or cleared and the filtered signal
    // stays real.
    const double hz = double(std::min(k, n - k)) * rate / double(n);
    if (hz < lowHz || hz > highHz) signal[k] = 0.0;
  }
  // The inverse transform through the forward one.
  for (auto& v : signal) v = std::conj(v);
  Fft(signal);
  std::vector<double> energy(count);
  double total = 0.0;
  // Summing from the end makes energy[i] all that remains from frame i on, so the level starts at
  // 0 dB and never rises.
  for (size_t i = count; i-- > 0;) {
    // Fft does not scale, hence the division by n; only the real part is read, so no second
    // conjugation is needed.
    const double v = signal[i].real() / double(n);
    total += v * v;
    energy[i] = total;
  }
  if (total <= 0.0) return 0.0;
  long at5 = -1, at25 = -1;
  for (size_t i = 0; i < count; ++i) {
    const double db = 10.0 * std::log10(energy[i] / total + 1e-300);
    if (at5 < 0 && db <= -5.0) at5 = long(i);
    if (db <= -25.0) {
      at25 = long(i);
      break;
    }
  }
  if (at5 < 0 || at25 < 0) return 0.0;
  // The marks span 20 dB, a third of 60: 14700 frames at 44100 Hz give 1 s.
  return 3.0 * double(at25 - at5) / rate;
}

}  // namespace vv::test
