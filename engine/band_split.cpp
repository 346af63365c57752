#include "engine/band_split.h"

#include "engine/middle_band.h"
#include "engine/pcm_access.h"
#include "engine/quiet_groups.h"
#include "engine/scan_log.h"

namespace engine {

namespace {

constexpr std::uint32_t kProgressPeriodBytes = std::uint32_t{1} << 24;
constexpr int kGaugeBase = 25;
constexpr std::uint32_t kGaugeSpan = 70;
constexpr int kGaugePauseMs = 30;

// The blocks of a pass, split and recorded in order. A block's bands stay in the first-level
// cache between the steps, and no band is kept beyond its block: memory holds the track once.
class PassScan {
 public:
  PassScan(std::uint8_t* samples, std::uint32_t walkEnd, bool ignoreClicks,
           const BlockPrelude& prelude, const BlockScanned& scanned, ScanRecord& record,
           BlockStates* states)
      : samples_(samples),
        ignoreClicks_(ignoreClicks),
        prelude_(prelude),
        scanned_(scanned),
        record_(record),
        states_(states),
        middle_(walkEnd) {
    if (states_) {
      states_->clear();
      states_->reserve(walkEnd / kBlockBytes + 1);
    }
  }

  void scanBlocks(std::uint32_t begin, std::uint32_t end) {
    for (std::uint32_t blockBegin = begin; blockBegin < end;) {
      const std::uint32_t blockEnd = blockEndAfter(blockBegin, end);
      const std::uint32_t bytes = blockEnd - blockBegin;
      // Two blocks at a time, so that the application can split them side by side.
      if (prelude_ && blockBegin >= preludeEnd_) {
        preludeEnd_ = end - blockBegin > kBlockBytes ? blockEndAfter(blockEnd, end) : blockEnd;
        prelude_(blockBegin, preludeEnd_);
      }
      // Each channel's states start at its first value as the prelude leaves it, unscaled.
      if (blockBegin == 0) filter_ = firstFrameStates(samples_);
      middle_.noteStates(blockBegin, filter_);
      if (states_) states_->push_back(filter_);
      splitCopy(samples_ + blockBegin, bytes, bands_, filter_);
      middle_.recordBlock(bands_.bytes, blockBegin, blockEnd);
      recordLowAndHigh(bands_.bytes + bytes, bands_.bytes + 2 * bytes, 0, bytes, ignoreClicks_,
                       record_, counters_, lowExtremes_);
      if (scanned_) scanned_(bands_, bytes);
      blockBegin = blockEnd;
    }
  }

  void finish() {
    mergeLowBandExtremes(lowExtremes_, record_);
    middle_.finish(samples_, record_);
  }

 private:
  std::uint8_t* const samples_;
  const bool ignoreClicks_;
  const BlockPrelude& prelude_;
  const BlockScanned& scanned_;
  ScanRecord& record_;
  BlockStates* const states_;
  std::uint32_t preludeEnd_ = 0;
  FrameFilter filter_{};
  BlockBands bands_;
  HighBandCounters counters_[2];
  LowBandExtremes lowExtremes_;
  MiddleBandScan middle_;
};

}  // namespace

int scanGaugePercent(std::uint32_t frameOffset, std::uint32_t targetLength) {
  const std::uint32_t bytesPerPercent = targetLength / kGaugeSpan;
  if (bytesPerPercent == 0) return kGaugeBase;
  return static_cast<int>(frameOffset / bytesPerPercent) + kGaugeBase;
}

ScanRecord splitAndScan(std::uint8_t* samples, std::uint32_t targetLength, bool ignoreClicks,
                        TrackHost& host, ProcessLog& log, const BlockPrelude& prelude,
                        const BlockScanned& scanned, BlockStates* states) {
  log.write("\nStep 2: three-band filter and scanning...\n");
  ScanRecord record;
  // Only whole frames are walked; a length that is not a whole number of frames would
  // otherwise let the last frame's high band run past the end of its block.
  const std::uint32_t walkEnd = wholeFrameBytes(targetLength);
  if (walkEnd != 0) {
    PassScan pass(samples, walkEnd, ignoreClicks, prelude, scanned, record, states);
    // The walk goes in stretches of one progress period, so the inner loops carry no gauge
    // test; each stretch goes in parts of kStopCheckBytes, which split it at block
    // boundaries, with the stop asked for before each.
    for (std::uint32_t begin = 0; begin < walkEnd;) {
      host.fileGaugeStep(scanGaugePercent(begin, targetLength), kGaugePauseMs);
      const std::uint32_t end =
          walkEnd - begin > kProgressPeriodBytes ? begin + kProgressPeriodBytes : walkEnd;
      if (!walkUnlessStopped(host, begin, end, [&](std::uint32_t part, std::uint32_t partEnd) {
            pass.scanBlocks(part, partEnd);
          })) {
        return record;
      }
      begin = end;
    }
    pass.finish();
  }
  writeScanLog(record, log);
  return record;
}

}  // namespace engine
