/*
 * Turns automation text into a time-ordered list of points, and a knob text into a normalized
 * amount, refusing bad input instead of correcting it. readAutomation loads the whole file and
 * passes it to parseAutomation with the path as the label. parseAutomation splits each line into
 * fields and hands the amount field to parseAmount, which the command line also uses for --amount.
 * parseAmount returns a refusal as text, and parseAutomation throws it as an AutomationError with
 * the line number in front.
 */
#include "tools/tessel-render/automation.h"

#include "face_common/knob_policy.h"
#include "face_common/mac_decimal.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace zrv::render {

std::string parseAmount(const std::string& text, double& normalized) {
    const std::string bad = "bad Amount \"" + text + "\" (-100 ... +100 or auto)";
    double n = 0.5;
    if (!zrv::monodial::knob_policy::parse(text.c_str(), n)) return bad;
    // The knob clamps what is typed into it; on the command line a value outside the range is a mistake.
    if (n == 0.0 || n == 1.0) {
        // A clamped value lands exactly on an end, so only 0 and 1 need this second look at the
        // number as typed: "+150" reads as 150 here and is refused, "+100" passes.
        const char* begin = text.data();
        const char* end = begin + text.size();
        auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (begin < end && blank(*begin))
            ++begin;
        while (end > begin && blank(end[-1]))
            --end;
        if (end > begin && end[-1] == '%') --end;
        while (end > begin && blank(end[-1]))
            --end;
        if (begin < end && *begin == '+') ++begin;
        double plain = 0.0;
        const auto [stop, error] = zrv::monodial::mac_decimal::from_chars(begin, end, plain);
        if (error != std::errc{} || stop != end || plain < -100.0 || plain > 100.0)
            return "Amount \"" + text + "\" is outside -100 ... +100";
    }
    // Written only on success; after a refusal the caller's value is unchanged.
    normalized = n;
    return {};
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
        // Only the first field is tested for '#', so a remark after a point is refused as a bad or
        // extra field.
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
        // stod stops at the first foreign character: "1.5s" gives used 3 against a size of 4. It
        // also accepts "nan" and "inf", hence isfinite.
        if (used != time.size() || !std::isfinite(p.seconds) || p.seconds < 0)
            throw AutomationError(where + "bad time \"" + time + "\" (seconds, 0 or more)");
        // Equal times pass.
        if (!points.empty() && p.seconds < points.back().seconds)
            throw AutomationError(where + "time " + time + " is before the previous point");
        if (const auto problem = parseAmount(amount, p.amount); !problem.empty())
            throw AutomationError(where + problem);
        if (bypass.empty() || bypass == "off" || bypass == "0")
            p.bypass = false;
        else if (bypass == "on" || bypass == "1")
            p.bypass = true;
        else
            throw AutomationError(where + "bad Bypass \"" + bypass + "\" (on or off)");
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
