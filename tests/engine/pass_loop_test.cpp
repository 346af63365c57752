/*
 * Runs the whole pass loop on small synthetic stereo tracks and holds its outcome to known values:
 * the exact log text of every step, a 32-bit fold of the corrected frames and the largest output
 * magnitude. A track whose bands lie far apart takes a second pass that restarts from the first
 * pass's output, while mirrored noise with close bands finishes in one; each pass adds one gauge
 * step. Other cases show that silent and empty tracks take the capped gains and that a silent log
 * leaves the output unchanged. The last case shows that applying the final correction stretch by
 * stretch matches a single run.
 */
#include "engine/pass_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/engine/pass_fakes.h"

namespace {

using engine_testing::bufferOfFrames;
using engine_testing::planeValue;
using engine_testing::RecordingHost;
using engine_testing::RecordingLog;

using Frames = std::vector<std::pair<int, int>>;

// Deterministic noise, the same on every platform.
struct Noise {
  // Generator state; each step reduces it modulo 2^31, so after the first call it stays below 2^31
  // and its product with the multiplier fits in 64 bits.
  std::uint64_t state;
  int next(int amplitude, int shift) {
    state = (state * 1103515245 + 12345) % (std::uint64_t{1} << 31);
    // Drops the low shift bits, then maps onto the 2 * amplitude + 1 values from -amplitude to
    // amplitude; for amplitude 100 the remainder 0..200 becomes -100..100.
    return static_cast<int>((state >> shift) % static_cast<std::uint64_t>(2 * amplitude + 1)) -
           amplitude;
  }
};

// A strong 110 Hz triangle bass under a weak, fast treble: the bands lie far apart.
Frames bassHeavyTrack(int frameCount) {
  Frames frames;
  Noise noise{12345};
  for (int i = 0; i < frameCount; ++i) {
    // t walks a 400-frame period, and the triangle rises from -20000 at t = 0 to 20000 at t = 200,
    // then falls back.
    const int t = i % 400;
    const int bass = (t < 200 ? t : 400 - t) * 200 - 20000;
    // (i * 7) % 5 takes each of 0..4 once per five frames, so the treble steps through -600, 0,
    // 600, -300, 300.
    const int treble = ((i * 7) % 5 - 2) * 300;
    const int hiss = noise.next(100, 16);
    // Left peaks at 20000 + 600 + 100 = 20700 and right at 10000 + 1200 + 100 = 11300, so both fit
    // 16 bits without clamping; both channels share the same hiss.
    frames.emplace_back(bass + treble + hiss, bass / 2 - treble * 2 + hiss);
  }
  return frames;
}

// Output frames folded into one number, to hold a whole result against a known one.
std::uint32_t outputHash(const std::vector<std::uint8_t>& buffer, std::size_t frameCount) {
  std::uint64_t hash = 0;
  for (std::size_t frame = 0; frame < frameCount; ++frame) {
    for (int channel = 0; channel < 2; ++channel) {
      // Plane 0 holds the corrected frames; the cast to 16 unsigned bits folds a negative sample
      // as its two's complement pattern, so -1 adds 65535.
      const auto bits = static_cast<std::uint16_t>(planeValue(buffer, 0, frame, channel));
      // Base-31 fold over left then right of each frame, kept under 2^32; hash * 31 + 65535 stays
      // far below 2^64.
      hash = (hash * 31 + bits) % (std::uint64_t{1} << 32);
    }
  }
  return static_cast<std::uint32_t>(hash);
}

int largestMagnitude(const std::vector<std::uint8_t>& buffer, std::size_t frameCount) {
  int largest = 0;
  for (std::size_t frame = 0; frame < frameCount; ++frame) {
    for (int channel = 0; channel < 2; ++channel) {
      largest = std::max(largest, std::abs(planeValue(buffer, 0, frame, channel)));
    }
  }
  return largest;
}

TEST(PassLoop, BandsFarApartRunASecondPassOnTheCorrectedTrack) {
  const Frames frames = bassHeavyTrack(3000);
  std::vector<std::uint8_t> buffer = bufferOfFrames(frames);
  RecordingHost host;
  RecordingLog log;
  // 12000 bytes are the 3000 frames at 4 bytes each; {} takes the options' defaults.
  engine::runPassLoop(buffer.data(), 12000, {}, host, log);

  // Two full passes: the first prints the double-pass note, and the second scans the track the
  // first corrected, whose high band now peaks in the thousands instead of the hundreds.
  EXPECT_EQ(log.text(),
            "\nStep 2: three-band filter and scanning...\n"
            "Monitored quasi-peaks:\n"
            "LF: R = -2208 1897 -- L = -4826 4138\n"
            "MF: R = -3398 5366 -- L = -6070 11139\n"
            "HF: R = -56 37 -- L = -37 47\n\n"
            "Monitored peaks:\n"
            "LF: R = -8726 4438 -- L = -20498 8889\n"
            "MF: R = -6220 6652 -- L = -11472 12508\n"
            "HF: R = -429 459 -- L = -302 894\n\n"
            "Step 3: Setting correction parameters...\n"
            "Before max peak considerations:\n"
            "Left channel low freq: 3.522586\n"
            "Right channel low freq: 7.699275\n"
            "Left channel middle freq: 1.167071\n"
            "Right channel middle freq: 2.422661\n"
            "Left channel high freq: 56.000000\n"
            "Right channel high freq: 56.000000\n\n"
            "After max peak considerations:\n"
            "Left channel low freq: 1.595278\n"
            "Right channel low freq: 3.747422\n"
            "Left channel middle freq: 1.167071\n"
            "Right channel middle freq: 2.422661\n"
            "Left channel high freq: 36.577183\n"
            "Right channel high freq: 56.000000\n\n"
            "Note: A double pass process will be necessary.\n\n"
            "Step 4: Applying corrections...\n\n"
            "\nStep 1: Restarting from previously processed track in first pass...\n\n"
            "\nStep 2: three-band filter and scanning...\n"
            "Monitored quasi-peaks:\n"
            "LF: R = -3638 3156 -- L = -4992 4798\n"
            "MF: R = -9804 15116 -- L = -17021 13929\n"
            "HF: R = -56 37 -- L = -37 56\n\n"
            "Monitored peaks:\n"
            "LF: R = -11002 6890 -- L = -10013 9914\n"
            "MF: R = -18225 18503 -- L = -25685 18293\n"
            "HF: R = -5711 6128 -- L = -3990 3215\n\n"
            "Step 3: Setting correction parameters...\n"
            "Before max peak considerations:\n"
            "Left channel low freq: 3.405449\n"
            "Right channel low freq: 4.672897\n"
            "Left channel middle freq: 0.763762\n"
            "Right channel middle freq: 0.860016\n"
            "Left channel high freq: 56.000000\n"
            "Right channel high freq: 56.000000\n\n"
            "After max peak considerations:\n"
            "Left channel low freq: 3.265754\n"
            "Right channel low freq: 2.972187\n"
            "Left channel middle freq: 0.763762\n"
            "Right channel middle freq: 0.860016\n"
            "Left channel high freq: 8.195489\n"
            "Right channel high freq: 5.336162\n\n"
            "Step 4: Applying corrections...\n\n");
  EXPECT_EQ(outputHash(buffer, frames.size()), 190410820u);
  // The corrected output reaches 32766 at its loudest.
  EXPECT_EQ(largestMagnitude(buffer, frames.size()), 32766);
  // One gauge step per pass, each at 25 percent with a 30 ms pause, as 12000 bytes lie well inside
  // the first 16 MiB stretch.
  EXPECT_EQ(host.gaugeSteps, (std::vector<std::pair<int, int>>{{25, 30}, {25, 30}}));
}

TEST(PassLoop, IgnoringClicksWithoutBasslineChangesTheResultAndOneLogLine) {
  const Frames frames = bassHeavyTrack(3000);
  std::vector<std::uint8_t> buffer = bufferOfFrames(frames);
  RecordingHost host;
  RecordingLog log;
  // The second option field is the click setting, as the stretched case below passes it there;
  // turning both on changes the output fold.
  engine::runPassLoop(buffer.data(), 12000, {true, true}, host, log);
  EXPECT_EQ(outputHash(buffer, frames.size()), 752584068u);
  EXPECT_EQ(largestMagnitude(buffer, frames.size()), 32766);
  const std::string clicksLine =
      "After max peak considerations (Clicks and pops not taken into account):\n";
  const std::size_t first = log.text().find(clicksLine);
  ASSERT_NE(first, std::string::npos);
  // Searching again from just past the first hit requires the clicks line in both passes' logs.
  EXPECT_NE(log.text().find(clicksLine, first + 1), std::string::npos);
}

TEST(PassLoop, BandsCloseTogetherNeedOnePass) {
  Frames frames;
  Noise noise{99};
  for (int i = 0; i < 3000; ++i) {
    // Noise in -4000..4000 with its exact negative on the right, so every gain line reads the same
    // for both channels.
    const int hiss = noise.next(4000, 8);
    frames.emplace_back(hiss, -hiss);
  }
  std::vector<std::uint8_t> buffer = bufferOfFrames(frames);
  RecordingHost host;
  RecordingLog log;
  engine::runPassLoop(buffer.data(), 12000, {}, host, log);
  EXPECT_EQ(outputHash(buffer, frames.size()), 2365914376u);
  EXPECT_EQ(log.text().find("Note:"), std::string::npos);
  EXPECT_EQ(log.text().find("Restarting"), std::string::npos);
  // One pass means one gauge step and no restart.
  EXPECT_EQ(host.gaugeSteps.size(), 1u);
  const std::string ending =
      "After max peak considerations:\n"
      "Left channel low freq: 11.826402\n"
      "Right channel low freq: 11.826402\n"
      "Left channel middle freq: 4.716981\n"
      "Right channel middle freq: 4.716981\n"
      "Left channel high freq: 18.771526\n"
      "Right channel high freq: 18.771526\n\n"
      "Step 4: Applying corrections...\n\n";
  // Guards the subtraction below: with a shorter log the unsigned start would wrap and substr
  // would throw.
  ASSERT_GE(log.text().size(), ending.size());
  EXPECT_EQ(log.text().substr(log.text().size() - ending.size()), ending);
}

// Log of one pass over a track that scans as all zeros: every quasi-peak and peak is 0 and both
// gain stages print the caps.
std::string silentPassLog() {
  const std::string zeros =
      "LF: R = 0 0 -- L = 0 0\nMF: R = 0 0 -- L = 0 0\nHF: R = 0 0 -- L = 0 0\n\n";
  const std::string caps = engine_testing::kCappedGainLines;
  return "\nStep 2: three-band filter and scanning...\nMonitored quasi-peaks:\n" + zeros +
         "Monitored peaks:\n" + zeros + "Step 3: Setting correction parameters...\n" +
         "Before max peak considerations:\n" + caps + "After max peak considerations:\n" + caps;
}

// Even a silent track prints the double-pass note and runs a second pass from its first result.
std::string silentTrackLog() {
  return silentPassLog() + "Note: A double pass process will be necessary.\n\n" +
         "Step 4: Applying corrections...\n\n" +
         "\nStep 1: Restarting from previously processed track in first pass...\n\n" +
         silentPassLog() + "Step 4: Applying corrections...\n\n";
}

TEST(PassLoop, SilentTrackTakesTheCapsAndTwoPasses) {
  std::vector<std::uint8_t> buffer = bufferOfFrames(Frames(500, {0, 0}));
  RecordingHost host;
  RecordingLog log;
  engine::runPassLoop(buffer.data(), 2000, {}, host, log);
  EXPECT_EQ(log.text(), silentTrackLog());
  // Nothing is written beyond the frames: the passes keep no band planes.
  EXPECT_TRUE(
      std::all_of(buffer.begin(), buffer.begin() + 2000, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(
      std::all_of(buffer.begin() + 2000, buffer.end(), [](std::uint8_t b) { return b == 0xA5; }));
  // Two passes over 2000 bytes, one gauge step each.
  EXPECT_EQ(host.gaugeSteps.size(), 2u);
}

TEST(PassLoop, TrackWithoutFramesLogsLikeASilentOneAndTouchesNothing) {
  std::uint8_t untouched = 0x5A;
  RecordingHost host;
  RecordingLog log;
  // Zero target length: the loop still logs both passes but reads and writes nothing, not even the
  // one byte it is pointed at, and moves no gauge.
  engine::runPassLoop(&untouched, 0, {}, host, log);
  EXPECT_EQ(log.text(), silentTrackLog());
  EXPECT_EQ(untouched, 0x5A);
  EXPECT_TRUE(host.gaugeSteps.empty());
}

TEST(PassLoop, LogOnOrOffGivesTheSameResult) {
  const Frames frames = bassHeavyTrack(1000);
  std::vector<std::uint8_t> logged = bufferOfFrames(frames);
  std::vector<std::uint8_t> silent = logged;
  RecordingHost host;
  RecordingLog log;
  engine::SilentLog off;
  engine::runPassLoop(logged.data(), 4000, {}, host, log);
  // The same host serves both runs; only its gauge list grows, which is not checked here.
  engine::runPassLoop(silent.data(), 4000, {}, host, off);
  // Only plane 0, the 4000 bytes of corrected frames, is compared.
  EXPECT_EQ(std::vector<std::uint8_t>(logged.begin(), logged.begin() + 4000),
            std::vector<std::uint8_t>(silent.begin(), silent.begin() + 4000));
}

TEST(PassLoop, LastApplicationWalkedInAnyStretchesGivesTheSameResultAndLog) {
  // A loud double-pass track whose limiter acts, its last application walked in stretches that
  // end inside the split's blocks: the filter states and the lowered gains carry across them.
  const Frames music = bassHeavyTrack(300001);
  // 300001 frames, an odd count, make 1200004 bytes.
  const auto targetLength = static_cast<std::uint32_t>(music.size() * 4);
  for (const bool ignoreClicks : {false, true}) {
    SCOPED_TRACE(ignoreClicks);
    std::vector<std::uint8_t> whole = bufferOfFrames(music);
    std::vector<std::uint8_t> stretched = whole;
    RecordingHost host;
    RecordingLog wholeLog;
    RecordingLog stretchedLog;
    ASSERT_TRUE(
        engine::runPassLoop(whole.data(), targetLength, {false, ignoreClicks}, host, wholeLog));
    // Runs every pass up to the final application of corrections and hands back the walk that the
    // stretched calls below advance.
    std::optional<engine::CorrectionWalk> walk = engine::runPassesUpToLastApplication(
        stretched.data(), targetLength, {false, ignoreClicks}, host, stretchedLog);
    ASSERT_TRUE(walk);
    for (std::uint32_t begin = 0; begin < targetLength;) {
      // Each stretch is 8 * 1543 = 12344 bytes, a whole number of 4-byte frames; 1200004 bytes
      // give 97 full stretches and a last one of 2636 bytes, clipped by std::min.
      const std::uint32_t end = std::min(begin + 8 * 1543, targetLength);
      engine::applyCorrectionsTo(stretched.data(), begin, end, *walk);
      // Stretches follow back to back in ascending order, so each byte is corrected exactly once.
      begin = end;
    }
    EXPECT_EQ(stretched, whole);
    // The split run's log must equal the whole run's.
    EXPECT_EQ(stretchedLog.text(), wholeLog.text());
    EXPECT_NE(wholeLog.text().find("double pass"), std::string::npos);
    EXPECT_EQ(largestMagnitude(whole, music.size()), 32766);
  }
}

}  // namespace
