// The application pass: the three bands of every frame, each weighted by its gain, are
// recombined into finished frames through a limiter that keeps every value within ±32766.
#pragma once

#include <cstdint>

#include "engine/band_filters.h"
#include "engine/gains.h"
#include "engine/process_log.h"

namespace engine {

// Output limit of the recombined signal, one short of full scale.
constexpr float kClampLevel = 32766.0f;
// A clamped channel's gains are scaled so that the clamping band values would give this.
constexpr float kResetLevel = 32764.0f;

// One channel's gains for the length of a pass, in double: the limiter lowers them and they
// are never rounded back to single precision.
struct WorkingGains {
  double low;
  double middle;
  double high;
};

// The application of one pass walked in stretches, in order: the limiter's lowered gains and
// the split's filter states carry from each stretch to the next, so the stretches give what
// one walk over the track gives.
struct CorrectionWalk {
  WorkingGains left;
  WorkingGains right;
  bool ignoreClicks;
  FrameFilter filter;
  // The pass's states at its blocks' starts, when known: two whole blocks are then split side
  // by side.
  BlockStates blockStates;
};

// Writes the step line of the application and returns its walk at the first frame, with the
// states its pass's scan noted (none: each block is split after the one before).
CorrectionWalk startCorrections(const Gains& gains, bool ignoreClicks, ProcessLog& log,
                                BlockStates blockStates = {});

// The application of the frames of [begin, end) of samples, in place, begin a multiple of 8
// bytes and end a whole number of frames. The walk splits them from its states; at frame 0 it
// starts them from the frames as they are then, as the scan's split did.
void applyCorrectionsTo(std::uint8_t* samples, std::uint32_t begin, std::uint32_t end,
                        CorrectionWalk& walk);

// The recombination alone, through the limiter, of bands split elsewhere: planes holds the
// middle band in [0, T), the low band in [T, 2T) and the high band in [2T, 3T), T a whole number
// of frames, each laid out as the frames were; the frames take the middle band's place.
void recombineBands(std::uint8_t* planes, std::uint32_t targetLength, CorrectionWalk& walk);

}  // namespace engine
