#include "tools/tessel-render/automation.h"

#include "plugin/knob_policy.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace zrv::render {

bool parseAmount(const std::string& text, double& normalized) {
    return zrv::monodial::knob_policy::parse(text.c_str(), normalized);
}

std::vector<AutomationPoint> parseAutomation(const std::string& text, const std::string& label) {
    std::vector<AutomationPoint> points;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const auto where = label + ":" + std::to_string(number) + ": ";
        std::istringstream fields(line);
        std::string time, amount, bypass, extra;
        if (!(fields >> time) || time[0] == '#') continue;
        if (!(fields >> amount)) throw AutomationError(where + "expected \"TIME AMOUNT [BYPASS]\"");
        fields >> bypass;
        if (fields >> extra) throw AutomationError(where + "unexpected \"" + extra + "\" after the point");

        AutomationPoint p;
        std::size_t used = 0;
        try {
            p.seconds = std::stod(time, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != time.size() || !std::isfinite(p.seconds) || p.seconds < 0)
            throw AutomationError(where + "bad time \"" + time + "\" (seconds, 0 or more)");
        if (!points.empty() && p.seconds < points.back().seconds)
            throw AutomationError(where + "time " + time + " is before the previous point");
        if (!parseAmount(amount, p.amount))
            throw AutomationError(where + "bad Amount \"" + amount + "\" (-100 ... +100 or auto)");
        if (bypass.empty() || bypass == "off" || bypass == "0") p.bypass = false;
        else if (bypass == "on" || bypass == "1") p.bypass = true;
        else throw AutomationError(where + "bad Bypass \"" + bypass + "\" (on or off)");
        points.push_back(p);
    }
    return points;
}

std::vector<AutomationPoint> readAutomation(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw AutomationError("cannot read automation file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return parseAutomation(text.str(), path);
}

} // namespace zrv::render
