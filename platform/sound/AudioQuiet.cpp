#include "platform/sound/AudioQuiet.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

// PortAudio's own reporter, which its library has and its header does not
// declare: every failed check of its own goes through it.
extern "C" {
typedef void (*PaUtilLogCallback)(const char* log);
void PaUtil_SetDebugPrintFunction(PaUtilLogCallback cb);
}

namespace {

struct KeptError {
  std::uint64_t Number = 0;
  std::thread::id Thread;
  std::string Text;
};

// The latest errors ALSA reported, from any thread. Bounded: a library that
// reports an error per device it probes must not grow it.
constexpr std::size_t KeptErrors = 16;

// Never destroyed: a reader left blocked in a stalled device may still have
// ALSA report an error while the program exits.
std::mutex& ErrorsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::deque<KeptError>& Errors() {
  static auto* errors = new std::deque<KeptError>;
  return *errors;
}
std::uint64_t Reported = 0;  // guarded by ErrorsLock

bool Debugging() {
  const char* debug = std::getenv("ZIZOVEZ_DEBUG");
  return debug != nullptr && std::strcmp(debug, "1") == 0;
}

// Keeps the error; when debugging, prints it too, as ALSA's own handler does.
void KeepAlsaError(const char* file, int line, const char* function, int err, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string kept = text;
  if (err != 0) kept += std::string(": ") + snd_strerror(err);
  static const bool debugging = Debugging();
  if (debugging) std::fprintf(stderr, "ALSA lib %s:%i:(%s) %s\n", file, line, function, kept.c_str());
  const std::lock_guard<std::mutex> hold(ErrorsLock());
  Errors().push_back({++Reported, std::this_thread::get_id(), std::move(kept)});
  if (Errors().size() > KeptErrors) Errors().pop_front();
}

void DropPortAudioCheck(const char*) {}
void DropJack(const char*) {}

}  // namespace

void QuietAudioChatter() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(KeepAlsaError);
    if (Debugging()) return;
    // PortAudio prints nothing but through its reporter: its failed checks
    // and, in a build of it for debugging, its tracing.
    PaUtil_SetDebugPrintFunction(DropPortAudioCheck);
    jack_set_error_function(DropJack);
    jack_set_info_function(DropJack);
  });
}

std::uint64_t AlsaErrorMark() {
  const std::lock_guard<std::mutex> hold(ErrorsLock());
  return Reported;
}

std::vector<std::string> AlsaErrorsSince(std::uint64_t mark) {
  const std::lock_guard<std::mutex> hold(ErrorsLock());
  std::vector<std::string> since;
  for (const KeptError& e : Errors()) {
    if (e.Number > mark && e.Thread == std::this_thread::get_id()) since.push_back(e.Text);
  }
  return since;
}
