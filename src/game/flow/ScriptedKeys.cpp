/*
 * Reads a script of timed key and pad presses and plays it through the same keyboard hook entry
 * that key events use, or through the fake pads. Parsing resolves each name to a pad, a key and a
 * typed character, and sorts the presses by time. Each step then does at most one thing: let go of
 * what the step before pressed, or press the next due entry. What is down is remembered between
 * steps, so the release follows without an entry of its own.
 */
#include "game/flow/ScriptedKeys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "app/KeyboardController.h"
#include "platform/FakeGamePads.h"

namespace vv {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole decimal number within the bounds, or -1.
long long Number(const std::string& text, long long max) {
  // The limit of 12 digits keeps strtoll from overflowing, and the digit test refuses signs,
  // blanks and fractions.
  if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return value <= max ? value : -1;
}

}  // namespace

uint8_t ScriptedKeys::KeyOfName(const std::string& raw) {
  static const std::pair<const char*, uint8_t> kNames[] = {
      {"enter", platform::kVkReturn}, {"return", platform::kVkReturn}, {"escape", platform::kVkEscape},
      {"esc", platform::kVkEscape},   {"up", platform::kVkUp},         {"down", platform::kVkDown},
      {"left", platform::kVkLeft},    {"right", platform::kVkRight},   {"delete", platform::kVkDelete},
      {"space", platform::kVkSpace},  {"tab", platform::kVkTab},       {"backspace", platform::kVkBack}};
  const std::string name = Lower(Trim(raw));
  for (const auto& [text, key] : kNames)
    if (name == text) return key;
  // Single characters are settled before codes are, so "5" is the digit key while "13" is read as
  // virtual-key code 13. Letters go to upper case because their virtual-key codes are the
  // capitals.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return uint8_t(std::toupper(static_cast<unsigned char>(name[0])));
  // "f5" gives kVkF1 + 4. "f13" fails here, then fails as a code too because of its letter, and
  // ends as 0.
  if (name.size() >= 2 && name[0] == 'f') {
    const long long n = Number(name.substr(1), 12);
    if (n >= 1) return uint8_t(platform::kVkF1 + n - 1);
  }
  const long long code = Number(name, 255);
  return code >= 1 ? uint8_t(code) : 0;
}

uint8_t ScriptedKeys::PadOfName(const std::string& raw) {
  const std::string name = Lower(Trim(raw));
  if (name.size() != 4 || name.compare(0, 3, "pad") != 0) return 0;
  const int pad = name[3] - '0';
  return pad >= 1 && pad <= platform::kMaxFakePads ? uint8_t(pad) : 0;
}

char16_t ScriptedKeys::TextOfName(const std::string& raw) {
  const std::string name = Trim(raw);
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return char16_t(name[0]);
  return Lower(name) == "space" ? u' ' : char16_t(0);
}

ScriptedKeys ScriptedKeys::Parse(const std::string& text) {
  ScriptedKeys keys;
  size_t start = 0;
  // The test allows start to equal the size, so an empty text or a trailing comma yields one more
  // empty entry, which is skipped.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = Trim(text.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    const size_t colon = entry.find(':');
    std::string when = colon == std::string::npos ? std::string() : Lower(Trim(entry.substr(0, colon)));
    const bool byFrame = !when.empty() && when[0] == 'f';
    if (byFrame) when.erase(0, 1);
    const long long ms = colon == std::string::npos ? -1 : Number(when, 1LL << 40);
    const uint8_t pad = colon == std::string::npos ? 0 : PadOfName(entry.substr(colon + 1));
    // A pad name leaves the key at 0, and an entry is refused only when both are 0.
    const uint8_t key = colon == std::string::npos || pad ? 0 : KeyOfName(entry.substr(colon + 1));
    if (ms < 0 || (key == 0 && pad == 0)) {
      std::fprintf(stderr, "VELVANE_KEYS: \"%s\" is not a time in ms and a key; left out\n", entry.c_str());
      continue;
    }
    keys.presses_.push_back({ms, key, byFrame, pad ? char16_t(0) : TextOfName(entry.substr(colon + 1)), pad});
  }
  // A stable sort keeps presses of equal time in the order they were written.
  std::stable_sort(keys.presses_.begin(), keys.presses_.end(),
                   [](const Press& a, const Press& b) { return a.ms < b.ms; });
  return keys;
}

void ScriptedKeys::Step(int32_t gameStepMs, bool holdPresses) {
  clockMs_ += std::max(gameStepMs, int32_t(0));
  ++frames_;
  // A release uses up the step and comes before the hold test, so a key goes up even while presses
  // are held back. A press due in the same step waits for the next one.
  if (held_) {
    KeyboardController::KeyboardHookProc(0, {held_, platform::kKeyFlagKeyUp, false});
    held_ = 0;
    return;
  }
  if (heldPad_) {
    platform::SetFakePadStart(heldPad_ - 1, false);
    heldPad_ = 0;
    return;
  }
  if (holdPresses) return;
  if (next_ < presses_.size() && presses_[next_].ms <= (presses_[next_].byFrame ? frames_ : clockMs_)) {
    const Press& press = presses_[next_++];
    if (press.pad) {
      // The pad is marked as held only when the call reports success. The entry is used up either
      // way, so a refused press is not tried again.
      if (platform::SetFakePadStart(press.pad - 1, true)) heldPad_ = press.pad;
      return;
    }
    // Remembering the key here is what makes the next step send its release.
    held_ = press.key;
    // A key that types text brings its character after the key, as the
    // window's text event follows the key's.
    KeyboardController::KeyboardHookProc(0, {held_, 0, press.text != 0});
    if (press.text) KeyboardController::HandleText(&press.text, 1);
  }
}

}  // namespace vv
