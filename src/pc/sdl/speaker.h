// SPDX-License-Identifier: GPL-3.0-or-later
// The PC speaker: a square wave on the default audio device, opened on the
// first tone and closed again once silent for a while (an open device keeps
// SDL's audio thread waking a hundred times a second, even paused). Silent,
// never failing, where there is no audio at all.
#pragma once

#include <atomic>
#include <cstdint>

namespace gds {

class SdlSpeaker {
 public:
  SdlSpeaker() = default;
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;
  ~SdlSpeaker() { Close(); }

  void ToneOn(uint32_t frequency_hz);
  void ToneOff();
  void Close();
  // True when an audio device is open.
  bool Open() const { return device_ != 0; }
  // Milliseconds until the device has been silent for kIdleCloseUs (0:
  // it has), or -1 when no device is open or a tone sounds.
  int MsUntilIdleClose(uint64_t now_us) const;
  // Closes the device once that is due.
  void CloseIfIdle(uint64_t now_us);

  static constexpr uint64_t kIdleCloseUs = 1'000'000;

 private:
  void OpenDevice();
  void Fill(int16_t* samples, int count);
  static void FillSquareWave(void* userdata, uint8_t* stream, int len);

  bool unavailable_ = false;  // opening failed: not tried again
  bool subsystem_ = false;
  uint64_t silent_since_us_ = 0;
  uint32_t device_ = 0;  // SDL_AudioDeviceID
  int rate_ = 0;
  std::atomic<uint32_t> tone_hz_{0};  // read by SDL's audio thread
  double phase_ = 0;                  // audio thread only
};

}  // namespace gds
