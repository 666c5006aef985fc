/*
 * Checks the wave-in layer against the scripted driver. Device opens a 16-bit stereo 11025 Hz
 * input whose callback target is a MessageQueue, and sets up four 4096-byte headers over one block
 * of memory. Tests prepare and add headers, start, push frames through the driver, and read the
 * posted MM_WIM_* messages with Until. They check fill order, overflow counting, refused calls,
 * the order of the close notice, and error texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/sound/MessageQueue.h"
#include "platform/sound/ScriptedWaveIn.h"
#include "platform/sound/WaveIn.h"

namespace {

struct Device {
  ScriptedWaveIn driver;
  MessageQueue queue;
  HWAVEIN handle = nullptr;
  // Four buffers of 4096 bytes, each 1024 frames at 4 bytes per frame.
  std::vector<char> memory = std::vector<char>(4 * 4096);
  WAVEHDR headers[4] = {};

  Device() {
    SetWaveInDriver(&driver);
    // In order: tag, channels, rate, bytes per second, block align, bits per sample, extra size.
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 11025, 44100, 4, 16, 0};
    // The queue's address is the callback target; with CALLBACK_WINDOW, messages are posted to it.
    EXPECT_EQ(waveInOpen(&handle, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&queue), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    for (int i = 0; i < 4; ++i) {
      headers[i].lpData = memory.data() + 4096 * i;
      headers[i].dwBufferLength = 4096;
    }
  }
  ~Device() {
    // Reset comes first, because close is refused while buffers are still queued.
    waveInReset(handle);
    waveInClose(handle);
    SetWaveInDriver(nullptr);
  }
  MMRESULT Prepare(int i) { return waveInPrepareHeader(handle, &headers[i], sizeof(WAVEHDR)); }
  MMRESULT Add(int i) { return waveInAddBuffer(handle, &headers[i], sizeof(WAVEHDR)); }
  MMRESULT Unprepare(int i) { return waveInUnprepareHeader(handle, &headers[i], sizeof(WAVEHDR)); }
  // The messages that arrive until one of kind `last` has.
  std::vector<PostedMessage> Until(std::uint32_t last) {
    std::vector<PostedMessage> got;
    PostedMessage m;
    // Returns whatever has arrived, including the `last` message; stops early if no message comes
    // within 5 s.
    while (queue.Wait(m, std::chrono::seconds(5))) {
      got.push_back(m);
      if (m.Msg == last) break;
    }
    return got;
  }
};

std::vector<std::uint8_t> Frames(std::size_t count, std::uint8_t value) {
  // 4 bytes per frame, each byte set to `value`.
  return std::vector<std::uint8_t>(count * 4, value);
}

TEST(WaveIn, BuffersAreFilledAndReturnedInQueueOrderAcrossDeliveries) {
  Device d;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(d.Prepare(i), MMSYSERR_NOERROR);
    ASSERT_EQ(d.Add(i), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInStart(d.handle), MMSYSERR_NOERROR);
  // 1500 + 1000 frames: buffer 1 fills across the two deliveries, buffer 2
  // gets the last 452 frames.
  d.driver.Deliver(Frames(1500, 7));
  d.driver.Deliver(Frames(1000, 8));
  // The open notice comes before the first completion.
  auto messages = d.Until(MM_WIM_DATA);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Msg, MM_WIM_OPEN);
  EXPECT_EQ(messages[1].LParam, reinterpret_cast<std::intptr_t>(&d.headers[0]));
  EXPECT_EQ(d.Until(MM_WIM_DATA)[0].LParam, reinterpret_cast<std::intptr_t>(&d.headers[1]));
  for (int i : {0, 1}) {
    EXPECT_EQ(d.headers[i].dwBytesRecorded, 4096u);
    EXPECT_EQ(d.headers[i].dwFlags, WHDR_DONE | WHDR_PREPARED);
  }
  // Frame 475 of buffer 1 is the last from the first delivery; frame 476 is the first from the
  // second.
  EXPECT_EQ(d.memory[4096 + 475 * 4], 7);
  EXPECT_EQ(d.memory[4096 + 476 * 4], 8);
  EXPECT_EQ(d.memory[2 * 4096 + 451 * 4], 8);
  // Buffer 2 is still queued, so it cannot be unprepared.
  EXPECT_EQ(d.Unprepare(2), WAVERR_STILLPLAYING);

  // The reset returns the partly filled buffer at once, marked done.
  ASSERT_EQ(waveInReset(d.handle), MMSYSERR_NOERROR);
  EXPECT_EQ(d.headers[2].dwBytesRecorded, 452u * 4);
  EXPECT_EQ(d.headers[2].dwFlags, WHDR_DONE | WHDR_PREPARED);
  EXPECT_EQ(d.Until(MM_WIM_DATA)[0].LParam, reinterpret_cast<std::intptr_t>(&d.headers[2]));
  EXPECT_EQ(d.Unprepare(2), MMSYSERR_NOERROR);
}

TEST(WaveIn, FramesWithNoBufferQueuedAreDroppedAndCounted) {
  Device d;
  ASSERT_EQ(d.Prepare(0), MMSYSERR_NOERROR);
  ASSERT_EQ(d.Add(0), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(d.handle), MMSYSERR_NOERROR);
  // Only 1024 frames fit in the single queued buffer, so 300 are dropped.
  d.driver.Deliver(Frames(1024 + 300, 5));
  EXPECT_EQ(WaveInOverflowFrames(d.handle), 300u);
  // Byte 4096 starts the unqueued second buffer.
  EXPECT_EQ(d.memory[4096], 0) << "never written anywhere else";
}

TEST(WaveIn, MisusedHeadersAndHandlesAreRefused) {
  Device d;
  struct Case {
    const char* what;
    MMRESULT got;
    MMRESULT expected;
  } cases[] = {
      {"add unprepared", d.Add(0), WAVERR_UNPREPARED},
      {"prepare with a wrong size", waveInPrepareHeader(d.handle, &d.headers[0], 32), MMSYSERR_INVALPARAM},
      {"prepare no header", waveInPrepareHeader(d.handle, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM},
      {"start no device", waveInStart(nullptr), MMSYSERR_INVALHANDLE},
      {"reset no device", waveInReset(nullptr), MMSYSERR_INVALHANDLE},
      {"close no device", waveInClose(nullptr), MMSYSERR_INVALHANDLE},
      {"unprepare an unprepared header", d.Unprepare(1), MMSYSERR_NOERROR},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

  ASSERT_EQ(d.Prepare(0), MMSYSERR_NOERROR);
  ASSERT_EQ(d.Add(0), MMSYSERR_NOERROR);
  EXPECT_EQ(d.Add(0), MMSYSERR_INVALPARAM) << "already queued";
  // Close is refused while a buffer is queued; the destructor resets first and then closes.
  EXPECT_EQ(waveInClose(d.handle), WAVERR_STILLPLAYING);
}

TEST(WaveIn, OpenRefusesWhatItCannotRecord) {
  ScriptedWaveIn driver;
  SetWaveInDriver(&driver);
  MessageQueue queue;
  HWAVEIN h = nullptr;
  const auto target = reinterpret_cast<DWORD_PTR>(&queue);
  WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, 11025, 22050, 2, 16, 0};
  WAVEFORMATEX good{WAVE_FORMAT_PCM, 2, 11025, 44100, 4, 16, 0};
  EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &mono, target, 0, CALLBACK_WINDOW), WAVERR_BADFORMAT);
  // A flag of 0 instead of CALLBACK_WINDOW is refused, and so is a zero target on the next line;
  // neither opens the device nor sets the handle.
  EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &good, target, 0, 0), MMSYSERR_INVALFLAG);
  EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &good, 0, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
  EXPECT_FALSE(driver.IsOpen());
  EXPECT_EQ(h, nullptr);
  SetWaveInDriver(nullptr);
}

TEST(WaveIn, CloseNoticeComesAfterEveryCompletion) {
  std::vector<PostedMessage> messages;
  {
    Device d;
    for (int i = 0; i < 4; ++i) {
      d.Prepare(i);
      d.Add(i);
    }
    waveInStart(d.handle);
    // 2048 frames fill headers 0 and 1; the reset returns 2 and 3 empty, giving four completions
    // before the close notice.
    d.driver.Deliver(Frames(2048, 1));
    waveInReset(d.handle);
    for (int i = 0; i < 4; ++i) d.Unprepare(i);
    ASSERT_EQ(waveInClose(d.handle), MMSYSERR_NOERROR);
    messages = d.Until(MM_WIM_CLOSE);
    // With the handle null, the destructor's reset and close only return an invalid-handle result.
    d.handle = nullptr;
  }
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages.front().Msg, MM_WIM_OPEN);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(messages[i].Msg, MM_WIM_DATA);
  EXPECT_EQ(messages.back().Msg, MM_WIM_CLOSE);
}

TEST(WaveIn, ErrorTextsAreOursAndFitTheBuffer) {
  char text[256];
  EXPECT_EQ(waveInGetErrorText(WAVERR_BADFORMAT, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "the device does not support 16-bit stereo at 11025 Hz");
  // An unknown code is refused but still gets a text naming the number.
  EXPECT_EQ(waveInGetErrorText(12345, text, sizeof text), MMSYSERR_BADERRNUM);
  EXPECT_STREQ(text, "unknown sound device error 12345");
  char small[10];
  waveInGetErrorText(WAVERR_BADFORMAT, small, sizeof small);
  // The text is cut to fit: 9 characters and the terminator.
  EXPECT_STREQ(small, "the devic");
}

}  // namespace
