// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/sdl/speaker.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "os/precise_wait.h"

namespace gds {
namespace {

constexpr int kAudioRate = 48000;
constexpr int16_t kToneAmplitude = 6000;

// SDL tries ALSA last, and ALSA's library prints a page of errors on
// stderr when there is no sound card at all. Where neither a sound server
// nor a sound device exists the speaker stays silent without asking. The
// variables read here are SDL's and the desktop's own, which SDL and the
// sound server read too, not settings of ours (those are the GDS_
// variables, read once in app/settings).
bool AudioCanWork() {
  if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver != nullptr && *driver != '\0') return true;
  if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server != '\0') return true;
  std::error_code ec;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    const std::filesystem::path dir(runtime);
    if (std::filesystem::exists(dir / "pulse" / "native", ec) || std::filesystem::exists(dir / "pipewire-0", ec)) {
      return true;
    }
  }
  return std::filesystem::exists("/dev/snd", ec);
}

}  // namespace

void SdlSpeaker::OpenDevice() {
  if (!AudioCanWork()) {
    unavailable_ = true;
    return;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    unavailable_ = true;
    return;
  }
  subsystem_ = true;
  SDL_AudioSpec want{};
  want.freq = kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = &SdlSpeaker::FillSquareWave;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
    unavailable_ = true;
    return;
  }
  rate_ = have.freq > 0 ? have.freq : kAudioRate;
}

void SdlSpeaker::Fill(int16_t* samples, int count) {
  const uint32_t hz = tone_hz_.load(std::memory_order_relaxed);
  if (hz == 0) {
    std::fill(samples, samples + count, int16_t{0});
    return;
  }
  const double step = static_cast<double>(hz) / rate_;
  for (int i = 0; i < count; ++i) {
    samples[i] = phase_ < 0.5 ? kToneAmplitude : static_cast<int16_t>(-kToneAmplitude);
    phase_ += step;
    if (phase_ >= 1.0) phase_ -= 1.0;
  }
}

// Runs on SDL's audio thread.
void SdlSpeaker::FillSquareWave(void* userdata, uint8_t* stream, int len) {
  static_cast<SdlSpeaker*>(userdata)->Fill(reinterpret_cast<int16_t*>(stream),
                                           len / static_cast<int>(sizeof(int16_t)));
}

void SdlSpeaker::ToneOn(uint32_t frequency_hz) {
  if (frequency_hz == 0) {
    ToneOff();
    return;
  }
  if (device_ == 0 && !unavailable_) OpenDevice();
  if (device_ == 0) return;
  tone_hz_.store(frequency_hz, std::memory_order_relaxed);
  SDL_PauseAudioDevice(device_, 0);
}

void SdlSpeaker::ToneOff() {
  tone_hz_.store(0, std::memory_order_relaxed);
  if (device_ == 0) return;
  SDL_PauseAudioDevice(device_, 1);
  silent_since_us_ = MonotonicNowUs();
}

int SdlSpeaker::MsUntilIdleClose(uint64_t now_us) const {
  if (device_ == 0 || tone_hz_.load(std::memory_order_relaxed) != 0) return -1;
  if (now_us >= silent_since_us_ + kIdleCloseUs) return 0;
  return static_cast<int>((silent_since_us_ + kIdleCloseUs - now_us + 999) / 1000);
}

void SdlSpeaker::CloseIfIdle(uint64_t now_us) {
  if (MsUntilIdleClose(now_us) == 0) Close();
}

void SdlSpeaker::Close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystem_ = false;
}

}  // namespace gds
