// The one capture format: 16-bit stereo PCM at 11025 frames per second, left
// (receiver audio) then right (trigger) in every frame. Capture, recordings,
// the recorder, the player and the test signals all take it from here.
#pragma once

namespace zizovez {

inline constexpr int SampleRate = 11025;  // frames per second
inline constexpr int Channels = 2;        // left: receiver audio, right: trigger
inline constexpr int BitsPerSample = 16;  // signed, little-endian
inline constexpr int FrameBytes = Channels * BitsPerSample / 8;
inline constexpr int BytesPerSecond = SampleRate * FrameBytes;
inline constexpr int BlockFrames = 1024;  // frames in one capture block
inline constexpr int BlockBytes = BlockFrames * FrameBytes;

}  // namespace zizovez
