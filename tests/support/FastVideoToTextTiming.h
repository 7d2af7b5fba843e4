// The video-to-text job's waits shortened for the suites that run whole jobs: polls and
// animations of a few milliseconds, limits that only stop a hang.
#pragma once

#include "TestSupport.h"
#include "cloud/video_to_text/VideoToTextTiming.h"

namespace tvxtest {

inline tools::VideoToTextTiming fastVideoToTextTiming()
{
    tools::VideoToTextTiming t;
    t.creationEaseMs = 200;
    t.creationCheckMs = 5;
    t.animationStepMs = 2;
    t.creationDoneAnimationMs = 10;
    t.pollAnimationMs = 10;
    t.pollSleepMs = 2;
    t.finishedAnimationMs = 10;
    t.maxPolls = 300;
    // The loopback server answers at once and ffmpeg starts at once on a quiet machine: these
    // limits only end a hang, never a slow success on a busy machine under a sanitizer.
    t.cloudRequestTimeoutMs = scaledMs(5000);
    t.ffmpegStartMs = scaledMs(5000);
    // Only catches a hang: a 256 MiB answer is inflated and written well within it, also on a
    // machine busy with other work (tests of the time limit set their own).
    t.downloadTimeoutMs = scaledMs(60000);
    t.downloadCheckMs = 5;
    t.downloadCreepMs = 5;
    t.ffmpegCheckMs = 20;
    return t;
}

} // namespace tvxtest
