/*
 * Samples pass through a table here: a name is registered for a numeric handle, LoadSampleBanks
 * loads the whole table in one pass, and playing then turns handles into library channels.
 * InitDevice must come first, because it clears the table, opens the library and builds the reverb
 * zones with either the library's reverb or the software echo behind them. FreeSampleBanks empties
 * the table again, so handles last for one load cycle. Volume, listener and contact state is kept
 * in members that the per-frame calls read. Music, collision and arena requests are forwarded to
 * program-wide objects, and each of these may be absent.
 */
#include "audio/SoundSystem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/SettingsStore.h"
#include "audio/ArenaSounds.h"
#include "audio/CollisionSounds.h"
#include "audio/EchoEffect.h"
#include "audio/MusicPlayer.h"
#include "core/DataNotice.h"
#include "core/File.h"
#include "core/MessageIds.h"
#include "core/Utf8.h"
#include "game/GameMessages.h"
#include "physics/CarContact.h"
#include "platform/AudioChannels.h"
#include "platform/OpenAlAudio.h"
#include "platform/SampleImage.h"
#include "script/ScriptHost.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"
#include "world/Track.h"

namespace vv {

namespace {

using namespace platform;

constexpr int kHardwareChannels = 64;
constexpr int kMinHardwareChannels = 16;
constexpr int kStreamBufferMs = 1000;
constexpr int kMenuSoundVolumePercent = 92;
constexpr float kMaxDistance = 1e9f;
// Compared with squared lengths, so it stands for a length of about 0.00003.
constexpr float kHorizontalEpsilon = 1e-9f;
constexpr int kFadeOutDefaultMs = 2000;
// The stunt messages from the basket to the target play the collision
// sounds' event groups 8-15.
constexpr int32_t kFirstEventGroupMessage = msg::kBasket, kLastEventGroupMessage = msg::kTargetSound;
// Maps a message id to its event group by subtraction: kBasket itself gives 8, the id after it 9.
constexpr int32_t kEventGroupMessageBase = msg::kBasket - 8;
constexpr int kEffectSendPriority = 400;
constexpr const char* kMenuSoundFields[SoundSystem::kMenuSoundCount] = {"Move",  "Select", "Back",
                                                                          "Error", "Card",   "TutorialScreen"};

// The library's mode flags of each sample kind.
constexpr unsigned kKindModes[] = {
    kAudioHw2D,
    kAudioHw2D | kAudioLoopNormal,
    kAudioHw3D,
    kAudioHw3D | kAudioLoopNormal,
    kAudioHw2D | kAudioStereo,
    kAudioHw2D | kAudioStereo | kAudioLoopNormal,
};
constexpr int kKindCount = int(std::size(kKindModes));

// Tells the two positioned kinds apart, which get distances instead of a pan when the banks are
// loaded.
bool Is3D(int kind) { return kind == kSample3D || kind == kSample3DLoop; }

// The sound option (0-100), one value for the menus and the races.
int EffectsOption() {
  // Without a settings store the effects play at full volume, and a stored value outside 0-100 is
  // pulled into the range.
  const SettingsStore* settings = SettingsStore::Instance();
  return settings ? std::clamp(int(settings->sfxVolume), 0, 100) : 100;
}

}  // namespace

SoundSystem::SoundSystem() : SoundSystem(std::make_unique<OpenAlAudio>()) {}

SoundSystem::SoundSystem(std::unique_ptr<AudioLibrary> library) : library_(std::move(library)) {}

SoundSystem::~SoundSystem() {
  // InitDevice handed this object to the player, so it is detached before any member goes away.
  if (MusicPlayer* music = MusicPlayer::Instance()) music->Attach(nullptr);
  // The registration carries a pointer to this object, which a script state made later would
  // otherwise still be given.
  if (scriptRegistered_)
    if (ScriptHost* host = ScriptHost::Instance()) host->RemoveRegistration(RegisterAudioTable);
  Close();
}

// The output, driver, speaker mode and channel limits are set before Init, which opens the device
// with them. When Init fails, open_ stays false and the software path makes neither zones nor a
// send unit, so users of both must accept null.
void SoundSystem::InitDevice(int output, int driver, int speakerMode, int mixRate, bool hardware) {
  ClearSampleTables();
  speakerMode_ = speakerMode;
  mixRate_ = mixRate;
  library_->SetOutput(output);
  library_->SetDriver(driver);
  library_->SetSpeakerMode(speakerMode);
  library_->SetMinHardwareChannels(kMinHardwareChannels);
  library_->SetMaxHardwareChannels(hardware ? kHardwareChannels : 0);
  library_->SetHWND(nullptr);
  open_ = library_->Init(mixRate, kAudioChannelCount, 0);
  // No output here reports narrower limits than the library's own.
  minRate_ = kAudioMinRate;
  maxRate_ = kAudioMaxRate;
  clampActive_ = true;
  library_->StreamSetBufferSize(kStreamBufferMs);
  // Both playlists must be there: with one missing, neither title nor in-game music is started by
  // the messages below.
  musicAvailable_ = FileExists(kTitlePlaylistPath, 0) && FileExists(kInGamePlaylistPath, 0);
  if (MusicPlayer* music = MusicPlayer::Instance()) {
    music->Attach(this);
    music->ClearNowPlaying();
    music->Stop();
  }
  // (Single precision for the FPU is start-up's step; the front end's loader hooks do not exist yet.)
  ClearContactEffects();
  hardware_ = hardware;
  effectSend_ = nullptr;
  // The zones hold a plain pointer to the library reverb, so they go before that object is
  // replaced below.
  zones_.reset();
  if (hardware_) {
    libraryReverb_ = std::make_unique<LibraryReverb>(*library_);
    zones_ = std::make_unique<ReverbZones>(libraryReverb_.get(), nullptr);
  } else if (open_) {
    EchoEffect* echo = EchoEffect::Instance();
    if (echo) echo->Open(*library_, mixRate);
    // Without an echo object the zones are still made, with neither a reverb nor taps behind them.
    zones_ = std::make_unique<ReverbZones>(nullptr, echo ? echo->Taps() : nullptr);
    // After the taps, so the taps delay everything it sends.
    effectSend_ = library_->DspCreate(nullptr, kEffectSendPriority, nullptr);
    if (effectSend_) library_->DspSetActive(effectSend_, true);
  }
  library_->Set3DDopplerFactor(1.0f);
}

void SoundSystem::LoadDefinitions() {
  {
    // This state lives for the block only. It reads the definitions apart from the script host's
    // own state.
    ScriptState state("unnamed");
    state.RunFile(kDefinitionsPath, 0);
    ScriptValue table = state.GetGlobal("MenuSfx");
    for (int i = 0; i < kMenuSoundCount; ++i) {
      const char* name = lua_istable(state.State(), table.Index()) ? table.GetString(kMenuSoundFields[i]) : nullptr;
      // The name is copied because the text belongs to the script state, which ends with this
      // block. A missing field, or a MenuSfx that is no table, leaves an empty name, and
      // RegisterSample answers that with handle 0.
      menuNames_[size_t(i)] = name ? name : "";
    }
  }
  if (ScriptHost* host = ScriptHost::Instance()) {
    host->AddRegistration(RegisterAudioTable, this);
    // Remembered so that the destructor removes the registration only when one was made.
    scriptRegistered_ = true;
  }
  ClearContactEffects();
  if (musicAvailable_)
    if (MusicPlayer* music = MusicPlayer::Instance()) music->LoadPlaylists();
  definitionsLoaded_ = true;
}

// Everything that lives in the library is released before the library itself closes: samples and
// channels first, then the zones and the send unit. A second call finds open_ false and does
// nothing, so the destructor may follow an explicit Close.
void SoundSystem::Close() {
  if (!open_) return;
  FreeSampleBanks();
  zones_.reset();
  if (effectSend_) library_->DspFree(effectSend_);
  effectSend_ = nullptr;
  library_->Close();
  open_ = false;
  definitionsLoaded_ = false;
}

// Forgets the entries without freeing their samples; FreeSampleBanks is the call that gives those
// back to the library.
void SoundSystem::ClearSampleTables() {
  listeners_ = {};
  listenerCount_ = 0;
  entries_ = {};
  count_ = 0;
  menuHandles_ = {};
}

void SoundSystem::ClearContactEffects() {
  queued_ = 0;
  published_ = ContactEffect();
}

// The handle is the entry's 1-based number, so the first name registered gets 1 and 0 is free to
// mean none. Nothing is loaded here; the sample stays null until LoadSampleBanks runs. The kind is
// checked now because LoadSample later uses it as an index into kKindModes.
SoundHandle SoundSystem::RegisterSample(const char* name, int kind) {
  if (!name || !*name) return 0;
  std::string lower(name);
  if (lower.size() > kMaxNameLength) {
    std::fprintf(stderr, "Sound: the sample name '%s' is longer than %zu characters; it is not registered\n", name,
                 kMaxNameLength);
    return 0;
  }
  if (kind < 0 || kind >= kKindCount) {
    std::fprintf(stderr, "Sound: the sample '%s' has no kind %d; it is not registered\n", name, kind);
    return 0;
  }
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char outside ASCII can have.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // The search comes before the check for a full table, so a name already known still gets its
  // handle when no entry is left.
  for (int n = 1; n <= count_; ++n)
    if (entries_[size_t(n)].name == lower) return n;
  if (count_ >= kMaxSamples) {
    std::fprintf(stderr, "Sound: %d samples are registered already; '%s' is not registered\n", kMaxSamples, name);
    return 0;
  }
  // Incrementing first skips index 0, and the largest count, 511, is the last index of the array.
  SampleEntry& entry = entries_[size_t(++count_)];
  entry = SampleEntry();
  entry.name = std::move(lower);
  entry.kind = kind;
  return count_;
}

// Turns a handle into its entry, or null for 0, negative numbers, other banks and numbers past the
// count. Handle 513 would be bank 1, number 1; without the bank test its remainder would wrongly
// pick entry 1.
SampleEntry* SoundSystem::Find(SoundHandle handle) {
  // Bank 1 is never filled.
  if (handle <= 0 || handle / kBankStride != 0) return nullptr;
  const int n = handle % kBankStride;
  return n <= count_ ? &entries_[size_t(n)] : nullptr;
}

// The const_cast lets both forms share one lookup; Find itself changes nothing.
const SampleEntry* SoundSystem::Entry(SoundHandle handle) const {
  return const_cast<SoundSystem*>(this)->Find(handle);
}

// Runs on each bank load because FreeSampleBanks forgets the handles. The names stay in
// menuNames_, so the definitions need not be read again.
void SoundSystem::RegisterMenuSounds() {
  for (int i = 0; i < kMenuSoundCount; ++i) menuHandles_[size_t(i)] = RegisterSample(menuNames_[size_t(i)].c_str(), kSample2D);
  menuChannel_ = -1;
}

// An entry that already has a sample is loaded afresh, and the old sample is freed first so it is
// not leaked.
void SoundSystem::LoadSample(SampleEntry& entry) {
  if (entry.sample) {
    library_->SampleFree(entry.sample);
    entry.sample = nullptr;
  }
  // A missing file ends the game with the file layer's message.
  const std::vector<uint8_t> image = ReadRequiredFile((kSoundFolder + entry.name).c_str(), 0);
  // The load-from-memory flag goes with the pointer, which is the file's bytes and not a path.
  entry.sample = library_->SampleLoad(image.data(), image.size(), kKindModes[entry.kind] | kAudioLoadMemory);
  // A damaged sound is left silent, but not without a word: a car whose
  // engine makes no sound would otherwise race on with nothing said.
  if (!entry.sample) {
    // A notice is given only when the image check can name a problem; a load that fails for
    // another reason passes without one.
    const std::string problem = platform::SampleImageProblem(image.data(), image.size());
    if (!problem.empty()) DataNotice(kSoundFolder + entry.name, problem, "the sound is not played");
  }
}

// Call this after the mode has registered its samples. Channels are stopped first, since reloading
// frees samples they may be playing. The first pass loads the data, the second reads back rate and
// length and applies the volume, priority and distance stored in the entries.
void SoundSystem::LoadSampleBanks() {
  if (MusicPlayer* music = MusicPlayer::Instance()) {
    const int state = music->GetState();
    // Music in any other state is stopped outright. In these three it is left alone, and
    // StopAllChannels then spares its channel.
    if (state != MusicPlayer::kStateIdle && state != MusicPlayer::kStatePaused && state != MusicPlayer::kStateWaiting)
      music->Stop();
  }
  StopAllChannels();
  RegisterMenuSounds();
  // The menu sounds are registered even without an open device, so their handles exist while their
  // samples stay null.
  if (!open_) return;
  for (int n = 1; n <= count_; ++n) LoadSample(entries_[size_t(n)]);
  for (int n = 1; n <= count_; ++n) {
    SampleEntry& entry = entries_[size_t(n)];
    if (!entry.sample) continue;
    entry.length = library_->SampleGetLength(entry.sample);
    library_->SampleGetDefaults(entry.sample, &entry.defaultFrequency, nullptr, nullptr, nullptr);
    // -1 leaves a setting as it is, here the rate and, for 3D kinds, the pan. An entry's volume
    // starts at 0, so a sample whose volume was never set plays silently unless its channel is
    // given one.
    library_->SampleSetDefaults(entry.sample, -1, entry.volume, Is3D(entry.kind) ? -1 : 128, entry.priority);
    if (Is3D(entry.kind)) library_->SampleSetMinMaxDistance(entry.sample, entry.minDistance, kMaxDistance);
  }
}

// Channels stop before the samples they play are freed. Handles from before this call must be
// dropped: numbering restarts at 1, so an old handle 3 would name whatever is registered third
// next time.
void SoundSystem::FreeSampleBanks() {
  if (MusicPlayer* music = MusicPlayer::Instance()) music->Stop();
  StopAllChannels();
  for (int n = 1; n <= count_; ++n)
    if (entries_[size_t(n)].sample) library_->SampleFree(entries_[size_t(n)].sample);
  entries_ = {};
  count_ = 0;
  menuHandles_ = {};
  menuChannel_ = -1;
}

// May be called before or after loading: the entry keeps the clamped value, which LoadSampleBanks
// applies, and a sample already loaded gets it at once. The distance and priority setters work the
// same way.
void SoundSystem::SetSampleVolume(int volume, SoundHandle handle) {
  SampleEntry* entry = Find(handle);
  if (!entry) return;
  entry->volume = std::clamp(volume, 0, 255);
  if (entry->sample) library_->SampleSetDefaults(entry->sample, -1, entry->volume, -1, -1);
}

void SoundSystem::SetSampleMinDistance(SoundHandle handle, float distance) {
  SampleEntry* entry = Find(handle);
  if (!entry) return;
  // Distances below 1 are raised to 1, so zero and negative values never reach the library from
  // here.
  entry->minDistance = std::max(distance, 1.0f);
  if (entry->sample) library_->SampleSetMinMaxDistance(entry->sample, entry->minDistance, kMaxDistance);
}

void SoundSystem::SetSamplePriority(SoundHandle handle, int priority) {
  SampleEntry* entry = Find(handle);
  if (!entry) return;
  entry->priority = priority;
  if (entry->sample) library_->SampleSetDefaults(entry->sample, -1, -1, -1, priority);
}

int SoundSystem::GetSampleDefaultFrequency(SoundHandle handle) const {
  const SampleEntry* entry = Entry(handle);
  return entry ? entry->defaultFrequency : 0;
}

int SoundSystem::GetSampleLengthMs(SoundHandle handle) const {
  const SampleEntry* entry = Entry(handle);
  // A sample without a rate has no length in time either.
  if (!entry || !entry->sample || entry->defaultFrequency <= 0) return -1;
  // Frames divided by frames per second, in milliseconds: 66150 frames at 44100 give 1500.
  return int(std::lround(double(entry->length) / entry->defaultFrequency * 1000.0));
}

// Returns the channel, or -1 when the handle has no loaded sample or the library gives no channel.
int SoundSystem::Play(SoundHandle handle, int startOffset, int volume, bool stayPaused, bool throughEffects) {
  SampleEntry* entry = Find(handle);
  if (!entry || !entry->sample) return -1;
  // The channel starts paused so that volume and position are in place before anything is heard.
  const int channel = library_->PlaySoundEx(kAudioFree, entry->sample, throughEffects ? effectSend_ : nullptr, true);
  if (channel < 0) return -1;
  // With stayPaused the volume and offset arguments are not applied; the caller sets up the
  // channel and unpauses it.
  if (!stayPaused) {
    if (volume != -1) library_->SetVolume(channel, volume);
    if (startOffset != -1) library_->SetCurrentPosition(channel, startOffset);
    library_->SetPaused(channel, false);
  }
  return channel;
}

int SoundSystem::PlaySample(SoundHandle handle, int startOffset, int volume, bool stayPaused) {
  return Play(handle, startOffset, volume, stayPaused, false);
}

int SoundSystem::PlaySampleThroughEffects(SoundHandle handle, int startOffset, int volume, bool stayPaused) {
  // Hardware sound has no send unit, so there the sample plays like any other.
  return Play(handle, startOffset, volume, stayPaused, !hardware_);
}

void SoundSystem::ReserveChannel(int channel) {
  if (channel != -1) library_->SetReserved(channel, true);
}

void SoundSystem::ReleaseChannel(int channel) {
  if (channel != -1) library_->SetReserved(channel, false);
}

void SoundSystem::SetChannelFrequency(int frequency, int channel) {
  if (frequency == 0 || channel == -1) return;
  // With limits of 100 and 1000, for example, a request for 5000 would become 1000; a zero was
  // turned away above and is not raised to the minimum.
  if (clampActive_) frequency = std::clamp(frequency, minRate_, maxRate_);
  library_->SetFrequency(channel, frequency);
}

void SoundSystem::SetChannel3D(const Vector3& velocity, int channel, const Vector3& position) {
  if (channel == -1) return;
  if (!doppler_) {
    library_->Set3DAttributes(channel, &position, nullptr);
    return;
  }
  // The vertical part is dropped, as it is for the listener, so a jump or fall does not bend the
  // pitch.
  const Vector3 flat(velocity.x, 0.0f, velocity.z);
  library_->Set3DAttributes(channel, &position, &flat);
}

bool SoundSystem::IsChannelPlaying(int channel) const { return channel != -1 && library_->IsPlaying(channel); }

void SoundSystem::StopAllChannels() {
  // The slot is the masked part of the channel number. -1 is kept apart because masking it would
  // give a number that looks like a real slot.
  const int voice = voiceChannel_ == -1 ? -1 : voiceChannel_ & AudioChannels::kSlotMask;
  // Music that loading the banks leaves alone (paused, or waiting for the
  // next stunt song) keeps its channel: stopped here, it could never resume.
  const MusicPlayer* music = MusicPlayer::Instance();
  const int song = music && music->Channel() != -1 ? music->Channel() & AudioChannels::kSlotMask : -1;
  // Slot numbers past the mixer's channels name nothing.
  for (int slot = 0; slot < kAudioChannelCount; ++slot) {
    if (slot == voice || slot == song) continue;
    // Priority and reservation are reset as well, or a slot reserved by the last mode would stay
    // out of reach of new sounds.
    library_->SetPriority(slot, 0);
    library_->SetReserved(slot, false);
    library_->StopSound(slot);
  }
}

void SoundSystem::SetListener(const Vector3& velocity, const Vector3& position, const Matrix4& camera) {
  library_->ListenerSetCurrent(0, 1);
  // The listener moves at its full speed, turned horizontal.
  const float speed = velocity.Length();
  const Vector3 horizontal(velocity.x, 0.0f, velocity.z);
  Vector3 heard;
  // A velocity of (3, 4, 0) has length 5 and is heard as (5, 0, 0). Nearly vertical motion is left
  // out, since its horizontal part is too short to normalize.
  if (horizontal.LengthSquared() >= kHorizontalEpsilon && speed != 0.0f) heard = horizontal.Normalized() * speed;
  const Vector3 axis = camera.Row(2);
  Vector3 forward(axis.x, 0.0f, axis.z);
  // A camera looking straight up or down has no horizontal direction to normalize, so one along z
  // is chosen by the sign of the axis's y.
  if (forward.LengthSquared() < kHorizontalEpsilon)
    forward = Vector3(0.0f, 0.0f, axis.y > 0.0f ? 1.0f : -1.0f);
  else
    forward = forward.Normalized();
  library_->ListenerSetAttributes(&position, doppler_ ? &heard : nullptr, forward, Vector3(0.0f, 1.0f, 0.0f));
  listeners_[0] = position;
  listenerCount_ = 1;
}

// Several views share one mix, so every listener gets the same fixed facing and no velocity. A
// null array or a count below 1 keeps the listeners set before; a count above the library's
// maximum is cut to it.
void SoundSystem::SetListeners(const Vector3* positions, int count) {
  if (!positions || count < 1) return;
  count = std::min(count, kAudioMaxListeners);
  for (int i = 0; i < count; ++i) {
    library_->ListenerSetCurrent(i, count);
    library_->ListenerSetAttributes(&positions[i], nullptr, Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f));
    listeners_[size_t(i)] = positions[i];
  }
  listenerCount_ = count;
}

bool SoundSystem::IsInEarshot(const Vector3& position, float range, float scale) const {
  // Above the water of a track nothing under it is heard, however close.
  const bool water = currentTrack && currentTrack->HasWaterPlane();
  for (int k = 0; k < listenerCount_; ++k) {
    const Vector3& listener = listeners_[size_t(k)];
    if (water && position.y < 0.0f && listener.y > 0.0f) continue;
    // Both sides are squared distances, which saves the root: range 900 with scale 4 gives 3600,
    // so a listener less than 60 away hears it. With no listeners the answer is false.
    if ((position - listener).LengthSquared() < range * scale) return true;
  }
  return false;
}

SoundHandle SoundSystem::MenuSoundHandle(int n) const {
  return n >= 0 && n < kMenuSoundCount ? menuHandles_[size_t(n)] : 0;
}

void SoundSystem::PlayMenuSound(int n) {
  const SampleEntry* entry = Entry(MenuSoundHandle(n));
  if (!entry || !entry->sample) return;
  // The option is applied here because the absolute volume below bypasses the master. Integer
  // division rounds down: an option of 80 gives 80 * 92 / 100 = 73.
  const int volume = EffectsOption() * kMenuSoundVolumePercent / 100;
  const int channel = library_->PlaySoundEx(kAudioFree, entry->sample, nullptr, true);
  if (channel >= 0) {
    library_->SetVolumeAbsolute(channel, volume);
    library_->SetPaused(channel, false);
  }
  menuChannel_ = channel < 0 ? -1 : channel;
}

void SoundSystem::PushMasterVolume() {
  // The option is read only while no master is stored; later calls push the stored value again. An
  // option of 50 gives 127.
  if (master_ < 0) master_ = EffectsOption() * 255 / 100;
  library_->SetSFXMasterVolume(master_);
}

// master_ is left untouched while muted, so unmuting brings back the stored level, including a
// change that Update noted meanwhile.
void SoundSystem::MuteEffects(bool muted) {
  effectsMuted_ = muted;
  if (muted) library_->SetSFXMasterVolume(0);
  else PushMasterVolume();
}

bool SoundSystem::Audible() const { return open_ && library_->GetOutput() != platform::kAudioOutputNoSound; }

// The playlists' texts are UTF-8; the panel draws UTF-16. A song with
// neither text (or none shown: a stunt song, nothing started) gives false,
// so the panel stays empty.
bool SoundSystem::CurrentSong(std::u16string* artist, std::u16string* title) {
  const MusicPlayer* music = MusicPlayer::Instance();
  if (!music) return false;
  const std::string who = music->CurrentArtist(), what = music->CurrentSong();
  if (who.empty() && what.empty()) return false;
  // Either pointer may be null when the caller wants one text. The strings are cleared because the
  // conversion appends, and a false return above leaves them as they were.
  if (artist) {
    artist->clear();
    AppendUtf16FromUtf8(*artist, who.c_str());
  }
  if (title) {
    title->clear();
    AppendUtf16FromUtf8(*title, what.c_str());
  }
  return true;
}

bool SoundSystem::MusicPlaying() const {
  const MusicPlayer* music = MusicPlayer::Instance();
  return music && music->IsPlaying();
}

void SoundSystem::PlayNextSong() {
  if (MusicPlayer* music = MusicPlayer::Instance(); music && musicAvailable_) music->PlayNext(true);
}

void SoundSystem::Update() {
  // The option is compared each frame, so a change in the menus takes effect without a message.
  // The first run differs from the initial -1 and therefore pushes the volume.
  const int master = EffectsOption() * 255 / 100;
  if (master != master_) {
    master_ = master;
    // While muted, the new value is only stored; pushing it would end the mute.
    if (!effectsMuted_) library_->SetSFXMasterVolume(master_);
  }
  if (MusicPlayer* music = MusicPlayer::Instance()) music->Update();
  library_->Update();
  // The echo's taps exist only with software sound.
  if (!hardware_)
    if (EchoEffect* echo = EchoEffect::Instance()) echo->DeactivateFinishedTaps();
}

// Single messages are handled in the switch and return there. Ids that come in ranges fall through
// to the comparisons below, which rely on those ids being consecutive.
void SoundSystem::HandleMessage(const Message& message) {
  MusicPlayer* music = MusicPlayer::Instance();
  const int id = message.id;
  switch (id) {
    case msg::kTitleMusic:
    case EVENT_MUSIC_PLAY_TITLE:
      // A title request while music is already playing does not restart it.
      if (music && !music->IsPlaying() && musicAvailable_) music->Play(MusicPlayer::kPlaylistTitle, true);
      return;
    case EVENT_MUSIC_PLAY_INGAME:
      if (!music || !musicAvailable_) return;
      // Set after the check above, so the flag stays false when there is no music to play.
      inGameMusic_ = true;
      if (stuntEvent_)
        music->Play(MusicPlayer::kPlaylistStunt, false);
      else
        music->Play(MusicPlayer::kPlaylistInGame, true);
      return;
    case msg::kMoreRounds:
      if (music && stuntEvent_) music->WaitThenNext();
      return;
    case msg::kMusicNotPlaying:
      if (music && musicAvailable_) music->PlayNextStuntSong(false);
      return;
    case EVENT_MUSIC_STOP:
      inGameMusic_ = false;
      if (music) music->Stop();
      return;
    case EVENT_MUSIC_PAUSE:
      if (music) music->Pause();
      return;
    case EVENT_MUSIC_UNPAUSE:
      if (music) music->Unpause();
      return;
    case msg::kMusicFadeOut:
      // An argument of 0 means the default fade of 2000 ms.
      if (music) music->FadeOut(message.argument ? message.argument : kFadeOutDefaultMs);
      return;
    default:
      break;
  }
  if (id >= msg::kGoSound && id <= msg::kCrowdPoor) {
    // Indexed by the distance from kGoSound, so the order follows the message ids: the fourth id,
    // at index 3, plays cue 7. A new id inside the range needs its entry here.
    static constexpr int kCues[] = {1, 2, 4, 7, 5, 6, 0, 8};
    ArenaSounds* arena = ArenaSounds::Instance();
    if (stuntEvent_ && arena && arena->IsActive()) arena->PlayCue(kCues[id - msg::kGoSound]);
  } else if (id == msg::kArenaStop) {
    if (ArenaSounds* arena = ArenaSounds::Instance(); arena && stuntEvent_) arena->StopChannels();
  } else if (id >= kFirstEventGroupMessage && id <= kLastEventGroupMessage) {
    // The sound is placed at the player's position as the car sounds last wrote it.
    if (CollisionSounds* collisions = CollisionSounds::Instance())
      collisions->PlayEventGroup(id - kEventGroupMessageBase, playerPosition_, id == msg::kRingPassed ? 0.5f : 1.0f);
  }
}

int32_t SoundSystem::StuntSoundLengthMs(int32_t message) const {
  if (message < kFirstEventGroupMessage || message > kLastEventGroupMessage) return 0;
  const CollisionSounds* collisions = CollisionSounds::Instance();
  return collisions ? collisions->EventGroupLengthMs(message - kEventGroupMessageBase) : 0;
}

void SoundSystem::ResumeMusic() {
  // Other states are left alone, so music that was stopped is not started by this.
  if (MusicPlayer* music = MusicPlayer::Instance(); music && music->GetState() == MusicPlayer::kStatePaused)
    music->Unpause();
}

void SoundSystem::QueueContactEffect(const ContactEffect& effect) {
  // Once 16 contacts are queued, further ones are dropped until the queue is taken or cleared.
  if (queued_ < kContactQueueSize) contacts_[size_t(queued_++)] = effect;
}

// Empties the queue and returns a reference to published_, which the next call overwrites; copy it
// to keep it longer.
const ContactEffect& SoundSystem::TakeStrongestContactEffect() {
  if (queued_ == 0) {
    // Only the flag is cleared, so the other fields still hold the previous contact and valid must
    // be tested first.
    published_.valid = false;
    return published_;
  }
  int strongest = 0;
  // The strict comparison keeps the earliest of equals: speeds 3, 9, 9 choose index 1.
  for (int i = 1; i < queued_; ++i)
    if (contacts_[size_t(i)].impactSpeed > contacts_[size_t(strongest)].impactSpeed) strongest = i;
  published_ = contacts_[size_t(strongest)];
  published_.valid = true;
  queued_ = 0;
  return published_;
}

void SoundSystem::LoadCollisionSounds(bool stuntEvent) {
  // Restarts the nitro-gain slots, so this must run before the race adds its local players.
  localPlayers_ = 0;
  if (CollisionSounds* sounds = CollisionSounds::Instance()) sounds->Load(*this, stuntEvent);
}

void SoundSystem::ResetCollisionSounds() {
  if (CollisionSounds* sounds = CollisionSounds::Instance()) sounds->Reset();
}

void SoundSystem::FreeCollisionSounds() {
  if (CollisionSounds* sounds = CollisionSounds::Instance()) sounds->Free();
}

// Repacks the physics event for the collision sounds; without them the impact is ignored.
void SoundSystem::OnImpact(const ImpactEvent& impact) {
  CollisionSounds* sounds = CollisionSounds::Instance();
  if (!sounds) return;
  ContactSound contact;
  contact.contact = impact.velocity;
  contact.position = impact.position;
  contact.impactSpeed = impact.strength;
  // A negative tag names no type.
  contact.typeA = uint16_t(std::max<int16_t>(impact.tag1, 0));
  contact.typeB = uint16_t(std::max<int16_t>(impact.tag2, 0));
  sounds->OnContact(contact);
}

void SoundSystem::SetReplayPlayback(bool playing) {
  if (CollisionSounds* sounds = CollisionSounds::Instance()) sounds->SetReplayPlayback(playing);
}

void SoundSystem::AddLocalPlayer(int32_t playerNumber) {
  // The first player added gets slot 0, the next slot 1. The count moves only when the collision
  // sounds exist.
  if (CollisionSounds* sounds = CollisionSounds::Instance()) sounds->AssignNitroGainSlot(localPlayers_++, playerNumber);
}

void SoundSystem::PlayNitroGain(int32_t playerNumber, int32_t ms) {
  if (CollisionSounds* sounds = CollisionSounds::Instance()) sounds->StartNitroGain(playerNumber, ms);
}

void SoundSystem::PlayDriverGrunt(bool female, const Vector3& position) {
  if (CollisionSounds* sounds = CollisionSounds::Instance()) sounds->PlayDriverGrunt(female, position);
}

void SoundSystem::StopArenaSounds() {
  if (ArenaSounds* arena = ArenaSounds::Instance(); arena && arena->IsActive()) arena->Stop();
}

}  // namespace vv
