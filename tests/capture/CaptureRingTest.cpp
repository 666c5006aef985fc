/*
 * Exercises the capture ring through RingHarness, which runs it over the scripted driver and
 * records analysed block marks, block sizes, reports and non-data messages. Each test creates the
 * ring (open, queue all, start), delivers marked blocks or makes one driver call fail with
 * `driver.Fail`, and then checks three things: what was analysed or reported, how many headers are
 * still queued on the device, and how many headers the stop sequence unprepares.
 */
#include <gtest/gtest.h>

#include "tests/capture/RingHarness.h"

namespace zizovez {
namespace {

using test::Closing;
using test::NextBuffer;
using test::RingHarness;
using test::WaveBuffers;
using test::WaveHeaders;
using test::WaveIn;

TEST(CaptureRing, OpensTheDefaultInputFor16BitStereoAt11025) {
  RingHarness ring;
  ring.Create();
  EXPECT_TRUE(ring.reports.empty());
  EXPECT_EQ(ring.driver.DeviceId(), WAVE_MAPPER);
  const WAVEFORMATEX& f = ring.driver.Format();
  EXPECT_EQ(f.wFormatTag, 1);
  EXPECT_EQ(f.nChannels, 2);
  // 16-bit stereo at 11025 Hz: a frame is 2 channels × 2 bytes = 4 bytes (block align), so 11025 ×
  // 4 = 44100 bytes per second.
  EXPECT_EQ(f.nSamplesPerSec, 11025u);
  EXPECT_EQ(f.nAvgBytesPerSec, 44100u);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_TRUE(ring.driver.IsRecording());
  EXPECT_EQ(ring.QueuedOnDevice(), 32);
  for (int i = 0; i < 32; ++i) {
    // All buffers lie end to end in one allocation; buffer i starts BlockBytes × i bytes in.
    EXPECT_EQ(WaveHeaders(ring)[i].lpData, reinterpret_cast<char*>(WaveBuffers(ring) + BlockBytes * i));
    EXPECT_EQ(WaveHeaders(ring)[i].dwBufferLength, static_cast<DWORD>(BlockBytes));
  }
}

TEST(CaptureRing, EveryBlockIsAnalysedOnceInOrderAndTheRingWraps) {
  RingHarness ring;
  ring.Create();
  for (int b = 0; b < 70; ++b) ring.Deliver(b);
  ASSERT_EQ(ring.analysed.size(), 70u);
  for (int b = 0; b < 70; ++b) EXPECT_EQ(ring.analysed[b], b);
  // 70 blocks go round the 32 buffers twice and 6 more, so the next buffer is 6.
  EXPECT_EQ(NextBuffer(ring), 70 % 32);
  EXPECT_EQ(ring.QueuedOnDevice(), 32);
  EXPECT_TRUE(ring.reports.empty());
  for (const auto size : ring.blockSizes) EXPECT_EQ(size, static_cast<std::size_t>(BlockBytes));
  EXPECT_EQ(ring.others, std::vector<std::uint32_t>{MM_WIM_OPEN});
}

TEST(CaptureRing, WholeBlockIsAnalysedWhateverBytesRecordedSays) {
  RingHarness ring;
  ring.Create();
  // Delivers without pumping, so the test can edit the header before the ring handles it; the wait
  // skips the open notice.
  ring.driver.Deliver(test::MarkedBlock(9));
  PostedMessage m;
  while (ring.queue.Wait(m, std::chrono::seconds(5)) && m.Msg != MM_WIM_DATA) {
  }
  ASSERT_EQ(m.Msg, MM_WIM_DATA);
  // Shrinking the recorded count to 8 bytes still yields a full BlockBytes block.
  reinterpret_cast<WAVEHDR*>(m.LParam)->dwBytesRecorded = 8;
  ring.HandleWimData(m.LParam);
  ASSERT_EQ(ring.blockSizes.size(), 1u);
  EXPECT_EQ(ring.blockSizes[0], static_cast<std::size_t>(BlockBytes));
}

// Each row of the failure table: the exact message, and what follows.
TEST(CaptureRing, OpenFailureIsReportedAndNothingElseHappens) {
  RingHarness ring;
  ring.driver.Fail(WaveCall::Open, MMSYSERR_ALLOCATED);
  ring.Create();
  ASSERT_EQ(ring.reports.size(), 1u);
  EXPECT_EQ(ring.reports[0],
            "waveInOpen: the sound input device is not available: it may be in use by another program");
  EXPECT_EQ(ring.driver.Calls(WaveCall::PrepareHeader), 0);
  EXPECT_FALSE(ring.driver.IsRecording());
  // Closing: reset and close fail unexamined, nothing is unprepared, nothing said.
  ring.StopSequence();
  EXPECT_EQ(ring.reports.size(), 1u);
  EXPECT_TRUE(Closing(ring));
}

TEST(CaptureRing, PrepareFailureDropsTheBufferAndTheRingRunsOneBlockLate) {
  RingHarness ring;
  // The count 6 makes the sixth prepare call fail, the one for buffer 5.
  ring.driver.Fail(WaveCall::PrepareHeader, MMSYSERR_NOMEM, 6);  // buffer 5
  ring.Create();
  ASSERT_EQ(ring.reports.size(), 1u);
  EXPECT_EQ(ring.reports[0], "waveInPrepareHeader: not enough memory for the sound input device");
  EXPECT_EQ(ring.QueuedOnDevice(), 31);
  EXPECT_EQ(WaveHeaders(ring)[5].dwFlags & (WHDR_PREPARED | WHDR_INQUEUE), 0u);

  for (int b = 0; b < 40; ++b) ring.Deliver(b);
  // Buffers fill in queue order 0-4, 6-31, then 0-4 again... Blocks 0-4 are
  // analysed as they come. At the sixth message (buffer 6) the ring analyses
  // buffer 5, which never recorded, and queues it again; from then on every
  // block is analysed one message late.
  const std::vector<int> expectedStart = {0, 1, 2, 3, 4, 0 /* stale buffer 5 */, 5, 6, 7};
  for (std::size_t i = 0; i < expectedStart.size(); ++i) {
    EXPECT_EQ(ring.analysed[i], expectedStart[i]) << i;
  }
  // Buffer 5 takes its turn in the ring after the device has already used it, so one buffer is
  // always out.
  EXPECT_EQ(ring.QueuedOnDevice(), 31) << "31 between messages instead of 32";
  EXPECT_EQ(ring.reports.size(), 1u);
}

TEST(CaptureRing, AddFailureLeavesTheBufferPreparedButNotQueued) {
  RingHarness ring;
  // The third add fails, the one for buffer 2, which stays prepared but not in queue.
  ring.driver.Fail(WaveCall::AddBuffer, MMSYSERR_INVALPARAM, 3);  // buffer 2
  ring.Create();
  ASSERT_EQ(ring.reports.size(), 1u);
  EXPECT_EQ(ring.reports[0], "waveInAddBuffer: a capture buffer was handed to the device wrongly");
  EXPECT_EQ(WaveHeaders(ring)[2].dwFlags, WHDR_PREPARED);
  ring.StopSequence();
  // The stop sequence unprepares the 31 returned (done) headers only.
  EXPECT_EQ(ring.driver.Calls(WaveCall::UnprepareHeader), 31);
  EXPECT_EQ(WaveHeaders(ring)[2].dwFlags, WHDR_PREPARED);
}

TEST(CaptureRing, StartFailureLeavesEverythingQueuedAndTheCloseUnpreparesAll) {
  RingHarness ring;
  ring.driver.Fail(WaveCall::Start, MMSYSERR_ERROR);
  ring.Create();
  ASSERT_EQ(ring.reports.size(), 1u);
  EXPECT_EQ(ring.reports[0], "waveInStart: the sound input device reported an error");
  EXPECT_FALSE(ring.driver.IsRecording());
  EXPECT_EQ(ring.QueuedOnDevice(), 32);
  ring.StopSequence();
  // Reset returns all 32 queued headers, so every one is unprepared.
  EXPECT_EQ(ring.driver.Calls(WaveCall::UnprepareHeader), 32);
  EXPECT_EQ(ring.reports.size(), 1u);
  for (const auto& h : WaveHeaders(ring)) EXPECT_EQ(h.dwFlags & WHDR_PREPARED, 0u);
}

TEST(CaptureRing, UnprepareFailureDropsTheBlockAndTheStopTriesAgain) {
  RingHarness ring;
  ring.Create();
  ring.Deliver(0);
  ring.driver.Fail(WaveCall::UnprepareHeader, MMSYSERR_ERROR);
  ring.Deliver(1);
  ASSERT_EQ(ring.reports.size(), 1u);
  EXPECT_EQ(ring.reports[0], "waveInUnprepareHeader: the sound input device reported an error");
  EXPECT_EQ(ring.analysed, std::vector<int>{0}) << "block 1 dropped unanalysed";
  // The ring advances NextBuffer before unpreparing, so a failed unprepare leaves no gap in the
  // order.
  EXPECT_EQ(NextBuffer(ring), 2) << "moved on before the failing call";
  EXPECT_EQ(ring.QueuedOnDevice(), 31) << "buffer 1 is not queued again";
  EXPECT_NE(WaveHeaders(ring)[1].dwFlags & WHDR_DONE, 0u);

  const int before = ring.driver.Calls(WaveCall::UnprepareHeader);
  ring.StopSequence();
  // The stop also retries buffer 1, which was still marked done.
  EXPECT_EQ(ring.driver.Calls(WaveCall::UnprepareHeader) - before, 32) << "31 returned and buffer 1 again";
}

TEST(CaptureRing, StopSequenceGoesOnPastAFailingUnprepare) {
  RingHarness ring;
  ring.Create();
  // The fourth unprepare fails, the one for header 3; the stop goes on to unprepare the rest.
  ring.driver.Fail(WaveCall::UnprepareHeader, MMSYSERR_ERROR, 4);  // header 3
  ring.StopSequence();
  EXPECT_EQ(ring.reports, std::vector<std::string>{"waveInUnprepareHeader: the sound input device reported an error"});
  EXPECT_EQ(ring.driver.Calls(WaveCall::UnprepareHeader), 32);
}

TEST(CaptureRing, FailingResetAndCloseAreNotExamined) {
  RingHarness ring;
  ring.Create();
  // Without a reset, no header comes back done, so nothing is unprepared and the close is refused.
  ring.driver.Fail(WaveCall::Reset, MMSYSERR_ERROR);
  ring.StopSequence();
  EXPECT_TRUE(ring.reports.empty());
  EXPECT_EQ(ring.driver.Calls(WaveCall::UnprepareHeader), 0) << "nothing came back, nothing is done";
  EXPECT_EQ(ring.driver.Calls(WaveCall::Close), 1) << "refused: buffers are still queued";
  // Release the device the refused calls left open.
  EXPECT_EQ(waveInReset(WaveIn(ring)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(WaveIn(ring)), MMSYSERR_NOERROR);
}

TEST(CaptureRing, CompletionsAfterClosingDoNothing) {
  RingHarness ring;
  ring.Create();
  ring.Deliver(0);
  // The MM_WIM_DATA message for this block is still queued when the stop sequence runs.
  ring.driver.Deliver(test::MarkedBlock(1));  // its message is still on the way
  ring.StopSequence();
  const int unprepares = ring.driver.Calls(WaveCall::UnprepareHeader);
  ring.Pump(32);  // the completion above and the 31 the reset returned
  EXPECT_EQ(ring.analysed, std::vector<int>{0});
  // The handler ignores completions that arrive while the ring is closing: it neither analyses nor
  // unprepares them.
  EXPECT_EQ(ring.driver.Calls(WaveCall::UnprepareHeader), unprepares);
  EXPECT_TRUE(ring.reports.empty());
  ASSERT_FALSE(ring.others.empty());
  EXPECT_EQ(ring.others.back(), MM_WIM_CLOSE);
}

TEST(CaptureRing, ARingLeftOpenClosesItsDeviceQuietly) {
  ScriptedWaveIn driver;
  SetWaveInDriver(&driver);
  MessageQueue queue;
  {
    // Any report counts as a failure here.
    struct Bare final : CaptureClient {
      void AnalyseCapture(CaptureBlock) override {}
      void ShowReport(const std::string& text) override { ADD_FAILURE() << text; }
    } client;
    TCaptureRing ring(client);
    ASSERT_TRUE(ring.OpenDevice(&queue));
    ring.QueueAll();
    ring.StartRecording();
    ASSERT_TRUE(driver.IsRecording());
  }  // gone without the stop sequence
  EXPECT_FALSE(driver.IsOpen());
  PostedMessage m;
  bool closed = false;
  while (!closed && queue.Wait(m, std::chrono::seconds(5))) closed = m.Msg == MM_WIM_CLOSE;
  EXPECT_TRUE(closed) << "the last message the device posts is its close notice";
  // Clears the global driver before the local driver is destroyed.
  SetWaveInDriver(nullptr);
}

}  // namespace
}  // namespace zizovez
