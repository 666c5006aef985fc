// A run saved by zizovez-measure --format json, read back for a picture.
#pragma once

#include <string>

#include "reports/RunPicture.h"

namespace zizovez {

// Reads the JSON Lines of a run: its header, a row per pulse (with its
// envelope where the run kept them) and its summary. False, with `error`
// naming the line and what is wrong with it, if the file is not such a run.
bool ReadRun(const std::string& path, RunPicture& run, std::string& error);

}  // namespace zizovez
