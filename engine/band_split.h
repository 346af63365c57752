// The three-band split and peak scan of one pass: the band filters divide each block of the
// track into its low, middle and high bands while the peaks and quasi-peaks of every band are
// measured for the correction gains.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/band_filters.h"
#include "engine/band_peaks.h"
#include "engine/process_log.h"
#include "engine/track_host.h"

namespace engine {

// File gauge shown when the scan reaches frameOffset: 25 to 95 across the track. A track
// shorter than 70 bytes shows 25.
int scanGaugePercent(std::uint32_t frameOffset, std::uint32_t targetLength);

// The split and scan of one pass over the PCM region [0, targetLength) of samples, targetLength
// a whole number of frames. Each block is split into a block of bands beside the track, which
// the scan then reads: the frames stay as they are, and the application splits them again
// (apply_corrections.h). Every 16 MiB of frame offset (from 0) the file gauge steps with a
// 30 ms pause. Writes the step line and the scan's log block. A prelude, when given, is run on
// the frames of each block [begin, end) just before it is split, in order (the previous pass's
// application), so that each block comes from memory once for both; it is asked for two blocks
// at a time. When scanned is given, it is shown each block's bands, `bytes` bytes of frames,
// once the scan has read them. When states is given, it receives the filter states at the start
// of each block. Once host.stopAsked() answers true the pass is given up where it is: its scan
// log is not written and the record and the states are of no use.
using BlockPrelude = std::function<void(std::uint32_t begin, std::uint32_t end)>;
using BlockScanned = std::function<void(const BlockBands& bands, std::uint32_t bytes)>;
ScanRecord splitAndScan(std::uint8_t* samples, std::uint32_t targetLength, bool ignoreClicks,
                        TrackHost& host, ProcessLog& log, const BlockPrelude& prelude = {},
                        const BlockScanned& scanned = {}, BlockStates* states = nullptr);

}  // namespace engine
