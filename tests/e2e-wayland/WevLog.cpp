/*
 * Reads a client's printed log in one pass, line by line, into pointer places, motions, presses
 * and full-screen states. Enter and motion lines set the current place and a leave clears it; a
 * press is recorded at that place, so one outside the surface is dropped.
 */
#include "WevLog.h"

#include <cmath>
#include <optional>
#include <regex>
#include <sstream>
#include <string_view>

namespace e2e {

WevLog::WevLog(const std::string& text)
{
    static const std::regex at(R"(x, y: (-?[0-9.]+), (-?[0-9.]+))");
    static const std::regex button(R"(button: (\d+) .*state: 1)");
    constexpr std::string_view pointer = "wl_pointer] ";
    // Text after the last newline may be a half-written line, so it is left out; with no newline
    // nothing is read.
    const auto end = text.rfind('\n');
    std::istringstream lines(text.substr(0, end == std::string::npos ? 0 : end));
    // Where the pointer is while the surface has it.
    std::optional<Point> where;
    // A toplevel's configure tells its states on the line after.
    bool states = false;
    for (std::string line; std::getline(lines, line);) {
        // A line holding "] " is another event, so that configure adds no entry.
        if (states && line.find("] ") == std::string::npos) fullScreen.push_back(line.find("fullscreen") != std::string::npos);
        states = line.find("xdg_toplevel] configure:") != std::string::npos;
        const auto event = line.find(pointer);
        if (event == std::string::npos) continue;
        const std::string_view kind = std::string_view(line).substr(event + pointer.size());
        std::smatch m;
        if (kind.starts_with("enter:") || kind.starts_with("motion:")) {
            // Without coordinates the earlier place stands; otherwise they round, 99.6, 40.2
            // giving 100, 40.
            if (!std::regex_search(line, m, at)) continue;
            where =
                Point{static_cast<int>(std::lround(std::stod(m[1]))), static_cast<int>(std::lround(std::stod(m[2])))};
            places.push_back(*where);
            if (kind.starts_with("motion:")) motions.push_back(*where);
        } else if (kind.starts_with("leave:")) {
            where.reset();
        } else if (kind.starts_with("button:") && std::regex_search(line, m, button) && std::stoi(m[1]) == LeftButton &&
                   where) {
            presses.push_back(*where);
        }
    }
}

}  // namespace e2e
