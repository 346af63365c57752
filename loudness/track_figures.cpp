/*
 * Measures a track's audio for the report in two ways. measureTrack runs the loudness meter, the
 * peaks, the optional band levels and the spectrum over PCM it only reads. TrackMeasurer gathers
 * the same figures from the engine's callbacks. loaded measures the audio as loaded, without
 * bands, and firstSplitBlock adds each block of the first split to a BandSquares. The first
 * passGains call turns those sums into before.bands, so the first split's blocks must all arrive
 * before it. Each passGains call also multiplies its band gains into a running product, shown in
 * dB.
 */
#include "loudness/track_figures.h"

#include "loudness/decibels.h"
#include "loudness/loudness_range.h"
#include "loudness/track_measurement.h"

namespace loudness {

namespace {

BandLevels factorLevels(const engine::ChannelGains& gains) {
  return BandLevels{decibels(gains.low), decibels(gains.middle), decibels(gains.high)};
}

}  // namespace

TrackFigures measureTrack(const std::uint8_t* pcm, std::uint32_t byteCount, bool withBands) {
  TrackMeter meter;
  // The division counts whole frames only, which is how a cut last frame is left out.
  meter.addWholePcm16(pcm, byteCount / kPcm16FrameBytes);
  const TrackMeasures measures = meter.measures();
  TrackFigures figures;
  figures.integratedLufs = measures.integratedLufs;
  figures.loudnessRangeLu = loudnessRangeLu(meter.loudness());
  figures.truePeakDbtp = decibels(measures.truePeak);
  figures.samplePeakDbfs = decibels(measures.samplePeak);
  if (withBands) figures.bands = bandLevelsOfSplit(pcm, byteCount);
  figures.spectrum = thirdOctaveLevels(pcm, byteCount);
  return figures;
}

void TrackMeasurer::loaded(const std::uint8_t* samples, std::uint32_t targetLength) {
  // The integer division drops a cut last frame before the frames are turned into seconds.
  seconds = static_cast<double>(targetLength / kPcm16FrameBytes) / kSampleRateHz;
  before = measureTrack(samples, targetLength, false);
}

void TrackMeasurer::firstSplitBlock(const engine::BlockBands& bands, std::uint32_t bytes) {
  firstSplit_.addBands(bands.bytes, bands.bytes + bytes, bands.bytes + 2 * bytes, bytes);
}

void TrackMeasurer::passGains(const engine::Gains& gains) {
  // Only the first call fills before.bands, so any blocks added to firstSplit_ after it never
  // reach the report.
  if (passes == 0) before.bands = firstSplit_.levels();
  ++passes;
  // In double: the report's product, never the engine's arithmetic.
  auto times = [](float& total, float gain) {
    total = static_cast<float>(double{total} * double{gain});
  };
  times(total_.left.low, gains.left.low);
  times(total_.left.middle, gains.left.middle);
  times(total_.left.high, gains.left.high);
  times(total_.right.low, gains.right.low);
  times(total_.right.middle, gains.right.middle);
  times(total_.right.high, gains.right.high);
  engineBandFactorsDb = StereoBands{factorLevels(total_.left), factorLevels(total_.right)};
}

}  // namespace loudness
