// The automation file of the render tool: one point a line, "TIME AMOUNT [BYPASS]".
//   TIME    seconds from the start, >= 0 and non-decreasing
//   AMOUNT  as the knob shows it: -100 ... +100 (values outside are refused), or "auto"
//   BYPASS  "on" or "off" (also 1 / 0); "off" when left out
// Blank lines and lines starting with '#' are ignored. Each point holds until the next one.
// A point reaches the plug-in at its own sample, as a host delivers automation; the effect applies
// it at its output, so in the compensated render it is heard from one analysis window earlier.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zrv::render {

struct AutomationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct AutomationPoint {
    double seconds = 0.0;
    double amount = 0.5; // normalized
    bool bypass = false;
};

// Parses the text; errors name the line ("LABEL:LINE: reason").
std::vector<AutomationPoint> parseAutomation(const std::string& text, const std::string& label);
std::vector<AutomationPoint> readAutomation(const std::string& path);

// Normalized Amount for a knob text ("+50", "-12.5", "auto"). Empty on success, else why the text is
// refused ("bad Amount ..." or a value outside -100 ... +100, which is not clamped).
std::string parseAmount(const std::string& text, double& normalized);

} // namespace zrv::render
