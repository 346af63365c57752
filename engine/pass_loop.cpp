#include "engine/pass_loop.h"

#include <utility>

#include "engine/apply_corrections.h"
#include "engine/band_split.h"
#include "engine/gains.h"
#include "engine/pcm_access.h"

namespace engine {

namespace {

// The gains of a track's last pass and the states its scan noted, for its application.
struct LastPass {
  Gains gains;
  BlockStates states;
};

// Every pass up to its last application; none when the track was given up for a stop. The
// second pass analyses the corrected output of the first afresh; a second pass never calls for
// a third. The first pass's application of a double pass is the second pass's prelude, run on
// each pair of blocks just before their split.
std::optional<LastPass> passesUpToLastApplication(std::uint8_t* samples, std::uint32_t targetLength,
                                                  const TrackFlags& flags, TrackHost& host,
                                                  ProcessLog& log, TrackObserver* observer) {
  CorrectionWalk firstApplication{};
  const BlockPrelude applyFirstPass = [&](std::uint32_t begin, std::uint32_t end) {
    applyCorrectionsTo(samples, begin, end, firstApplication);
  };
  const BlockScanned showFirstSplit = [&](const BlockBands& bands, std::uint32_t bytes) {
    observer->firstSplitBlock(bands, bytes);
  };
  for (int passIndex = 0;; ++passIndex) {
    if (passIndex > 0) {
      log.write("\nStep 1: Restarting from previously processed track in first pass...\n\n");
    }
    BlockStates states;
    const ScanRecord record =
        splitAndScan(samples, targetLength, flags.ignoreClicks, host, log,
                     passIndex > 0 ? applyFirstPass : BlockPrelude{},
                     observer && passIndex == 0 ? showFirstSplit : BlockScanned{}, &states);
    if (host.stopAsked()) return std::nullopt;
    const Gains gains = correctionGains(record, flags, log);
    if (observer) observer->passGains(gains);
    if (passIndex > 0 || !bandsFarApart(gains)) return LastPass{gains, std::move(states)};
    log.write("Note: A double pass process will be necessary.\n\n");
    firstApplication = startCorrections(gains, flags.ignoreClicks, log, std::move(states));
  }
}

}  // namespace

bool runPassLoop(std::uint8_t* samples, std::uint32_t targetLength, const TrackFlags& flags,
                 TrackHost& host, ProcessLog& log, TrackObserver* observer) {
  std::optional<CorrectionWalk> application =
      runPassesUpToLastApplication(samples, targetLength, flags, host, log, observer);
  if (!application) return false;
  return walkUnlessStopped(host, 0, wholeFrameBytes(targetLength),
                           [&](std::uint32_t begin, std::uint32_t end) {
                             applyCorrectionsTo(samples, begin, end, *application);
                           });
}

std::optional<CorrectionWalk> runPassesUpToLastApplication(std::uint8_t* samples,
                                                           std::uint32_t targetLength,
                                                           const TrackFlags& flags, TrackHost& host,
                                                           ProcessLog& log,
                                                           TrackObserver* observer) {
  std::optional<LastPass> last =
      passesUpToLastApplication(samples, targetLength, flags, host, log, observer);
  if (!last) return std::nullopt;
  return startCorrections(last->gains, flags.ignoreClicks, log, std::move(last->states));
}

}  // namespace engine
