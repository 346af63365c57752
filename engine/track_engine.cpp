#include "engine/track_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/blocks_ahead.h"
#include "engine/metadata_silencing.h"
#include "engine/pass_loop.h"
#include "engine/pcm_access.h"
#include "engine/sample_buffer.h"
#include "engine/wav_file.h"

namespace engine {

namespace {

// The last application hands the save its result in stretches of this many bytes.
constexpr std::uint32_t kApplyStretchBytes = std::uint32_t{1} << 18;

// The one read of the data, which the input does not outlive: it is closed as soon as the data
// is read, before the long work on the samples and before the job removes the file. From the
// first short read on, what the file does not hold reads as silence.
void readData(InputFile input, std::uint8_t* samples, std::uint32_t length) {
  const std::size_t got = input ? std::fread(samples, 1, length, input.get()) : 0;
  if (got < length) std::memset(samples + got, 0, length - got);
}

TrackOutcome savedOrNot(bool saved) {
  return saved ? TrackOutcome::Saved : TrackOutcome::NotWritten;
}

// The passes with the last application on a thread of its own, while the save writes what it
// has finished. A stop asked for once the save has begun lets it end: the result is whole.
TrackOutcome saveWhileApplyingLastPass(TrackState& track, const TrackFlags& flags, TrackHost& host,
                                       ProcessLog& log, const TrackRun& run) {
  TrackObserver* const observer = run.observer;
  std::uint8_t* const samples = track.buffer.bytes;
  std::optional<CorrectionWalk> lastApplication =
      runPassesUpToLastApplication(samples, track.targetLength, flags, host, log, observer);
  if (!lastApplication) return TrackOutcome::Stopped;
  const std::uint32_t walkEnd = wholeFrameBytes(track.targetLength);
  BlocksAhead applied(walkEnd, kApplyStretchBytes, [&](std::uint32_t begin, std::uint32_t end) {
    applyCorrectionsTo(samples, begin, end, *lastApplication);
  });
  if (applied.start()) {
    return savedOrNot(saveResult(
        track, log, [&](std::uint32_t end) { applied.waitFor(std::min(end, walkEnd)); },
        run.beforeNaming));
  }
  applyCorrectionsTo(samples, 0, walkEnd, *lastApplication);
  return savedOrNot(saveResult(track, log, {}, run.beforeNaming));
}

}  // namespace

// The data is taken at its own rate: a source far from 44100 Hz stereo reaches the engine
// through the converter's resampler.
std::uint64_t targetLengthOf(const TrackState& track) { return wholeFrameBytes(track.dataLength); }

std::optional<std::uint64_t> sampleSpaceNeed(const TrackState& track, std::uint32_t copiesBeside) {
  const std::uint64_t targetLength = targetLengthOf(track);
  if (targetLength > kMaxTargetLength) return std::nullopt;
  return sampleSpace(track.dataLength, targetLength, copiesBeside);
}

TrackOutcome processTrack(TrackState& track, TrackHost& host, ProcessLog& log,
                          const TrackRun& run) {
  // Taken from the track at once, so that every way out below closes it.
  InputFile input = std::move(track.inputFile);
  track.outputPath.clear();
  const std::uint32_t dataLength = track.dataLength;
  const std::uint64_t targetLength = targetLengthOf(track);
  const std::uint64_t space = sampleSpace(dataLength, targetLength, run.copiesBeside);

  if (targetLength > kMaxTargetLength || space > track.sampleSpaceLimit ||
      !obtainSampleBuffer(track.buffer, space)) {
    log.write("Error: Not enough allocated memory !\n");
    log.print("source length = %ld - target length = %ld - required space = %ld\n",
              static_cast<long>(dataLength), static_cast<long>(targetLength),
              static_cast<long>(requiredSampleSpace(dataLength, targetLength)));
    return TrackOutcome::NoMemory;
  }
  track.targetLength = static_cast<std::uint32_t>(targetLength);

  TrackFlags flags;
  flags.noBassline = host.noBasslineTicked();
  flags.ignoreClicks = host.ignoreClicksTicked();

  std::uint8_t* samples = track.buffer.bytes;
  // The track keeps its declared length even if the file came up short.
  readData(std::move(input), samples, dataLength);
  const AudioStart audioStart = silenceMetadata(samples, dataLength, track.header, log);
  fadeIn(samples, dataLength, audioStart.offset);

  if (run.observer) run.observer->loaded(samples, track.targetLength);
  // The save may follow the last application stretch by stretch only when nothing comes
  // between them.
  if (run.save && !run.beforeSave && track.spareCore) {
    return saveWhileApplyingLastPass(track, flags, host, log, run);
  }
  if (!runPassLoop(samples, track.targetLength, flags, host, log, run.observer)) {
    return TrackOutcome::Stopped;
  }
  if (run.beforeSave) run.beforeSave(samples, track.targetLength);
  if (!run.save) return TrackOutcome::Computed;
  return savedOrNot(saveResult(track, log, {}, run.beforeNaming));
}

}  // namespace engine
