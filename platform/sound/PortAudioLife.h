// Starting and ending PortAudio from any thread: its own start and end are
// not safe to run at once, and a program that plays while it records runs
// them from two threads.
#pragma once

#include <portaudio.h>

PaError StartPortAudio();
void EndPortAudio();
