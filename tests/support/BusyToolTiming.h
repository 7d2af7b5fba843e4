// The real ffmpeg and ffprobe on a machine that may be busy: a suite that checks what the program
// makes of their answers stretches the runs' limits, which then only end a hang.
#pragma once

#include "TestSupport.h"
#include "ffmpeg/TimingProfile.h"

namespace tvxtest {

inline void stretchToolRunLimits()
{
    ffmpeg::TimingProfile timing;
    timing.probeMs = generousMs(timing.probeMs);
    timing.packetScanStartMs = generousMs(timing.packetScanStartMs);
    timing.packetScanMs = generousMs(timing.packetScanMs);
    timing.thumbnailMs = generousMs(timing.thumbnailMs);
    timing.qualityTagMs = generousMs(timing.qualityTagMs);
    timing.versionProbeMs = generousMs(timing.versionProbeMs);
    ffmpeg::setTimingProfile(timing);
}

} // namespace tvxtest
