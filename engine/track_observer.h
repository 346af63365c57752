// What a report takes of a track while the engine works on it: the audio as loaded, the bands
// of the first split block by block and the gains of each pass. The engine only shows
// them; whoever observes measures on its own time and changes nothing.
#pragma once

#include <cstdint>

#include "engine/band_filters.h"
#include "engine/gains.h"

namespace engine {

class TrackObserver {
 public:
  virtual ~TrackObserver() = default;
  // The PCM region [0, targetLength) as loaded and converted to 44100 Hz stereo, before the
  // first pass.
  virtual void loaded(const std::uint8_t* samples, std::uint32_t targetLength) = 0;
  // The bands of each block of the first pass's split, `bytes` bytes of frames, in order, right
  // after the scan has read them.
  virtual void firstSplitBlock(const BlockBands& bands, std::uint32_t bytes) = 0;
  // The gains that a pass applies, pass by pass.
  virtual void passGains(const Gains& gains) = 0;
};

}  // namespace engine
