// Replay files as the game writes them through DEZOR_REPLAY_OUT, read back for the end-to-end
// tests: scene 0's snapshot and frames, and the frames as the data kit's runs text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/datakit/replay_writer.h"

// Scene 0 of a replay file: the car's snapshot and the frames it plays.
struct ReplayScene
{
    std::vector<uint8_t> snapshot;
    std::vector<datakit::ReplayFrame> frames;
};

inline bool ReadScene0(const std::string& file, ReplayScene& scene)
{
    if (file.size() < datakit::kReplayHeaderSize + datakit::kReplaySnapshotSize)
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(file.data());
    const auto half = [p](size_t at) { return static_cast<int16_t>(p[at] | p[at + 1] << 8); };
    const int nScenes = half(48), nFrames = half(50);
    const size_t uFrames = datakit::kReplayHeaderSize + nScenes * datakit::kReplaySnapshotSize;
    const size_t uCounts = uFrames + static_cast<size_t>(nScenes) * nFrames * 4;
    if (nScenes < 1 || nFrames < 1 || file.size() != uCounts + 2 * nScenes)
        return false;
    const int nCount = half(uCounts);
    if (nCount < 0 || nCount > nFrames)
        return false;
    scene.snapshot.assign(p + 64, p + 64 + datakit::kReplaySnapshotSize);
    scene.frames.resize(nCount);
    for (int k = 0; k < nCount; ++k)
        std::memcpy(scene.frames[k].data(), p + uFrames + 4 * k, 4);
    return true;
}

// The frames as the data kit's runs text, one run a frame, headed "# <whose> controls ...".
inline std::string RunsText(const std::vector<datakit::ReplayFrame>& frames,
                            const std::string& whose)
{
    std::string text = "# " + whose +
                       " controls from the start signal, 25 ticks a second, one "
                       "run a line:\n# TICKS ACCEL BRAKE LEFT RIGHT BUTTON1 BUTTON2 GEAR "
                       "ANALOGUE\n# Amounts in 16.16 (65536 = 1.0); ANALOGUE bit 0 steer left, "
                       "bit 1 steer right, bit 2 pedals.\n# Recorded by the game from the planned "
                       "drive of the end-to-end test (DEZOR_UPDATE_GOLDEN=1).\n";
    for (const datakit::ReplayFrame& f : frames)
    {
        const auto amount = [](int nBits, bool boAnalogue) {
            return boAnalogue ? nBits * 1024 : nBits != 0 ? 65470 : 0;
        };
        const bool boLeft = f[0] & 1, boRight = f[0] & 2, boPedal = f[3] & 0x80;
        const int nPedal = amount(f[3] & 0x3F, boPedal);
        const bool boAccelerator = f[3] & 0x40;
        text += std::to_string(f[2] & 0x3F) + " " + std::to_string(boAccelerator ? nPedal : 0) +
                " " + std::to_string(boAccelerator ? 0 : nPedal) + " " +
                std::to_string(amount(f[0] >> 2, boLeft)) + " " +
                std::to_string(amount(f[1] >> 2, boRight)) + " " + std::to_string(f[2] >> 7) + " " +
                std::to_string((f[2] >> 6) & 1) + " " + std::to_string((f[1] & 3) - 1) + " " +
                std::to_string((boLeft ? 1 : 0) | (boRight ? 2 : 0) | (boPedal ? 4 : 0)) + "\n";
    }
    return text;
}
