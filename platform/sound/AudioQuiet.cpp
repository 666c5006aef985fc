#include "platform/sound/AudioQuiet.h"

#include <dlfcn.h>

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

// PortAudio reports a failed check of its own straight to standard error
// through vfprintf, with no way to turn it off in a release build; every
// such report's format begins alike. This program's vfprintf drops those and
// hands everything else to the C library's.
extern "C" int vfprintf(std::FILE* stream, const char* format, va_list args) {
  using Real = int (*)(std::FILE*, const char*, va_list);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "vfprintf"));
  if (stream == stderr && std::strncmp(format, "Expression '", 12) == 0) return 0;
  return real != nullptr ? real(stream, format, args) : -1;
}

namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

}  // namespace

void QuietAudioChatter() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(QuietAlsa);
    // JACK's reporters, if PortAudio brought JACK in: looked up at run time.
    using JackReporter = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
      if (void* set = dlsym(RTLD_DEFAULT, name)) reinterpret_cast<JackReporter>(set)(QuietJack);
    }
  });
}
