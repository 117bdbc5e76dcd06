// The PC speaker: a square wave on the default audio device, opened on the
// first tone. Silent, never failing, where there is no audio at all.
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

 private:
  void OpenDevice();
  void Fill(int16_t* samples, int count);
  static void FillSquareWave(void* userdata, uint8_t* stream, int len);

  bool tried_ = false;
  bool subsystem_ = false;
  uint32_t device_ = 0;  // SDL_AudioDeviceID
  int rate_ = 0;
  std::atomic<uint32_t> tone_hz_{0};  // read by SDL's audio thread
  double phase_ = 0;                  // audio thread only
};

}  // namespace gds
