#include "RunFile.h"

#include <fstream>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zizovez {
namespace {

bool FlagNamed(const QString& name, PulseFlag& flag) {
  for (const PulseFlag f : {PulseFlag::Ok, PulseFlag::Faint, PulseFlag::Weak, PulseFlag::Edge, PulseFlag::Silent, PulseFlag::MultiPeak,
                           PulseFlag::Inverted}) {
    if (name == FlagName(f)) {
      flag = f;
      return true;
    }
  }
  return false;
}

// The pulse of one row; `what` says what is missing or wrong.
bool Pulse(const QJsonObject& row, PulseRecord& pulse, std::string& what) {
  for (const char* key : {"pulse", "trigger_frame", "peak_offset", "delay_ms", "mean_ms", "time_s", "peak_mag",
                          "delay_fine_ms"}) {
    if (!row.value(key).isDouble()) {
      what = std::string("a pulse without a number for \"") + key + "\"";
      return false;
    }
  }
  pulse.Pulse = row.value("pulse").toInt();
  pulse.TriggerFrame = static_cast<std::int64_t>(row.value("trigger_frame").toDouble());
  pulse.PeakOffset = row.value("peak_offset").toInt();
  pulse.DelayMs = row.value("delay_ms").toDouble();
  pulse.MeanMs = row.value("mean_ms").toDouble();
  pulse.TimeS = row.value("time_s").toDouble();
  pulse.PeakMag = static_cast<float>(row.value("peak_mag").toDouble());
  pulse.DelayFineMs = row.value("delay_fine_ms").toDouble();
  if (pulse.PeakOffset < 0) {
    what = "a negative \"peak_offset\"";
    return false;
  }
  if (!FlagNamed(row.value("flag").toString(), pulse.Flag)) {
    what = "a pulse whose \"flag\" is not ok, faint, weak, edge or silent";
    return false;
  }
  if (row.contains("envelope")) {
    if (!row.value("envelope").isArray()) {
      what = "an \"envelope\" that is not a list of numbers";
      return false;
    }
    for (const auto& v : row.value("envelope").toArray()) {
      if (!v.isDouble()) {
        what = "an \"envelope\" that is not a list of numbers";
        return false;
      }
      pulse.Envelope.push_back(static_cast<float>(v.toDouble()));
    }
  }
  return true;
}

}  // namespace

bool ReadRun(const std::string& path, RunPicture& run, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot read it";
    return false;
  }
  bool header = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const auto where = [&](const std::string& what) {
      error = path + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &parse);
    if (parse.error != QJsonParseError::NoError) {
      return where("not JSON: " + parse.errorString().toStdString() + " at character " +
                   std::to_string(parse.offset + 1));
    }
    if (!document.isObject()) return where("not a JSON object");
    const QJsonObject row = document.object();
    if (row.contains("header")) {
      const QJsonObject h = row.value("header").toObject();
      run.Source = h.value("source").toString().toStdString();
      if (h.value("search_frames").isDouble()) run.SearchFrames = h.value("search_frames").toInteger();
      header = true;
    } else if (row.contains("summary")) {
      continue;
    } else if (row.contains("pulse")) {
      PulseRecord pulse;
      std::string what;
      if (!Pulse(row, pulse, what)) return where(what);
      run.Pulses.push_back(std::move(pulse));
    } else {
      return where("neither a header, a pulse nor a summary");
    }
  }
  if (!header && run.Pulses.empty()) {
    error = path + ": not a run of zizovez-measure --format json: no header and no pulse";
    return false;
  }
  if (run.Source.empty()) run.Source = path;
  return true;
}

}  // namespace zizovez
