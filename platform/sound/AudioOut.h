// Playback through an output device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Plays `frames` interleaved 16-bit frames of `channels` samples at `rate`
// frames per second (once, or again and again with `loop`) until they are out or `stop` is
// set; then lets what is queued play out. Both channels of a frame go out
// together. False, with `error` saying why, if the device cannot be used.
// `device` is the sound layer's index of the output device; -1: the default.
bool PlayFrames(const std::int16_t* samples, std::size_t frames, int channels, int rate, bool loop,
                const std::atomic<bool>& stop, std::string& error, int device = -1);
