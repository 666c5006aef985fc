// Checks of option values, with messages a user understands: a number that
// is not one, not finite, or out of its range is named as such.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

namespace zizovez {

// A finite number from `min` to `max`.
inline CLI::Validator Number(double min, double max) {
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || end == text.c_str() || *end != '\0') return "\"" + text + "\" is not a number";
        if (!std::isfinite(v) || errno == ERANGE) return "\"" + text + "\" is not a finite number";
        if (v < min || v > max)
          return text + " is outside " + CLI::detail::to_string(min) + " to " + CLI::detail::to_string(max);
        return "";
      },
      "NUMBER");
}

// A whole number from `min` to `max`.
inline CLI::Validator WholeNumber(long long min, long long max) {
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || end == text.c_str() || *end != '\0') return "\"" + text + "\" is not a whole number";
        if (errno == ERANGE || v < min || v > max) {
          return text + " is outside " + std::to_string(min) + " to " + std::to_string(max);
        }
        return "";
      },
      "WHOLE NUMBER");
}

}  // namespace zizovez
