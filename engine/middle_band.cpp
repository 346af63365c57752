#include "engine/middle_band.h"

#include <algorithm>

#include "engine/band_filters.h"
#include "engine/pcm_access.h"
#include "engine/simd.h"

namespace engine {

namespace {

// The shortest stretch tried, in blocks; each next one is twice as long. Music moves the
// quasi-peaks many times a second, and some twenty moves prove them.
constexpr std::uint32_t kFirstStretchBlocks = 16;
// The longest stretch tried is at most this share of the pass: a pass that proves nothing, whose
// end has too few values beyond its half peaks, then costs at most half a walk more than the
// one walk from its start.
constexpr std::uint32_t kLongestStretchShare = 8;

// The quasi-peaks stay within these: a maximum moves only at a value of at least 1, a minimum
// only at one of at most −1.
constexpr std::int16_t kLowestQuasiPeakMax = 0;
constexpr std::int16_t kHighestQuasiPeakMax = 32767;
constexpr std::int16_t kLowestQuasiPeakMin = -32768;
constexpr std::int16_t kHighestQuasiPeakMin = 0;

// The middle band of the frames of [begin, end) of samples, split again a block at a time from
// the states at begin and handed to take(values, bytes).
template <typename Take>
void splitMiddleBand(const std::uint8_t* samples, std::uint32_t begin, std::uint32_t end,
                     FrameFilter filter, Take&& take) {
  BlockBands bands;
  for (std::uint32_t blockBegin = begin; blockBegin < end;) {
    const std::uint32_t bytes = blockEndAfter(blockBegin, end) - blockBegin;
    splitCopy(samples + blockBegin, bytes, bands, filter);
    take(bands.bytes, bytes);
    blockBegin += bytes;
  }
}

}  // namespace

MiddleBandScan::MiddleBandScan(std::uint32_t walkEnd) : walkEnd_(walkEnd) {
  // Longest first, so that the walk reaches them in order.
  std::array<std::uint32_t, kMaxStretches> offsets{};
  int count = 0;
  for (std::uint64_t blocks = kFirstStretchBlocks;
       count < kMaxStretches && blocks * kBlockBytes <= walkEnd / kLongestStretchShare;
       blocks *= 2) {
    offsets[count++] = static_cast<std::uint32_t>((walkEnd - blocks * kBlockBytes) / kBlockBytes *
                                                  kBlockBytes);
  }
  for (int index = 0; index < count; ++index) starts_[index].offset = offsets[count - 1 - index];
  stretchCount_ = count;
}

MiddleBandScan::Extremes MiddleBandScan::extremesSoFar() const {
  Extremes extremes{};
  for (int lane = 0; lane < 8; ++lane) {
    const int channel = lane % 2;
    extremes.maximum[channel] = std::max(extremes.maximum[channel], maximum_[lane]);
    extremes.minimum[channel] = std::min(extremes.minimum[channel], minimum_[lane]);
  }
  return extremes;
}

void MiddleBandScan::noteStates(std::uint32_t begin, const FrameFilter& filter) {
  if (nextStart_ < stretchCount_ && starts_[nextStart_].offset == begin) {
    starts_[nextStart_].states = filter;
  }
}

void MiddleBandScan::recordBlock(const std::uint8_t* values, std::uint32_t begin,
                                 std::uint32_t end) {
  if (nextStart_ < stretchCount_ && starts_[nextStart_].offset == begin) {
    starts_[nextStart_++].before = extremesSoFar();
  }
  // Only the stretch starts read the extremes; the walks over the stretches find the rest.
  if (nextStart_ == stretchCount_) return;
  const std::uint32_t bytes = end - begin;
  std::uint32_t k = 0;
#if defined(SONBALANCER_SSE2)
  constexpr std::uint32_t kGroupBytes = 16;
  __m128i maximum = _mm_load_si128(reinterpret_cast<const __m128i*>(maximum_));
  __m128i minimum = _mm_load_si128(reinterpret_cast<const __m128i*>(minimum_));
  for (; bytes - k >= kGroupBytes; k += kGroupBytes) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
    maximum = _mm_max_epi16(maximum, group);
    minimum = _mm_min_epi16(minimum, group);
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(maximum_), maximum);
  _mm_store_si128(reinterpret_cast<__m128i*>(minimum_), minimum);
#endif
  for (; k < bytes; k += kFrameBytes) {
    for (std::uint32_t channel = 0; channel < 2; ++channel) {
      const std::int16_t value = loadSample(values + k + channel * kRightOffset);
      maximum_[channel] = std::max(maximum_[channel], value);
      minimum_[channel] = std::min(minimum_[channel], value);
    }
  }
}

void MiddleBandScan::finish(const std::uint8_t* samples, ScanRecord& record) const {
  BandPeaks* const bands[2] = {&record.left.middle, &record.right.middle};
  bool proven[2] = {false, false};
  for (int index = nextStart_ - 1; index >= 0 && !(proven[0] && proven[1]); --index) {
    const StretchStart& start = starts_[index];
    BandPeaks lowest[2];
    BandPeaks highest[2];
    for (std::uint32_t channel = 0; channel < 2; ++channel) {
      const std::int16_t peakMax = std::max(bands[channel]->peakMax, start.before.maximum[channel]);
      const std::int16_t peakMin = std::min(bands[channel]->peakMin, start.before.minimum[channel]);
      lowest[channel] = {peakMax, peakMin, kLowestQuasiPeakMax, kLowestQuasiPeakMin};
      highest[channel] = {peakMax, peakMin, kHighestQuasiPeakMax, kHighestQuasiPeakMin};
    }
    splitMiddleBand(
        samples, start.offset, walkEnd_, start.states,
        [&](const std::uint8_t* values, std::uint32_t bytes) {
          for (std::uint32_t channel = 0; channel < 2; ++channel) {
            if (proven[channel]) continue;
            recordMiddleRange(values + channel * kRightOffset, 0, bytes, lowest[channel]);
            recordMiddleRange(values + channel * kRightOffset, 0, bytes, highest[channel]);
          }
        });
    for (std::uint32_t channel = 0; channel < 2; ++channel) {
      if (proven[channel]) continue;
      proven[channel] = lowest[channel].quasiPeakMax == highest[channel].quasiPeakMax &&
                        lowest[channel].quasiPeakMin == highest[channel].quasiPeakMin;
      if (proven[channel]) *bands[channel] = lowest[channel];
    }
  }
  if (proven[0] && proven[1]) return;
  splitMiddleBand(samples, 0, walkEnd_, firstFrameStates(samples),
                  [&](const std::uint8_t* values, std::uint32_t bytes) {
                    for (std::uint32_t channel = 0; channel < 2; ++channel) {
                      if (!proven[channel]) {
                        recordMiddleRange(values + channel * kRightOffset, 0, bytes,
                                          *bands[channel]);
                      }
                    }
                  });
}

}  // namespace engine
