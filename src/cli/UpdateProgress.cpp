#include "UpdateProgress.h"

#include "CliOutput.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int barWidth = 20;

double shownPercent(double percent)
{
    // Written as a negated test so that a NaN also lands on 0.
    if (!(percent >= 0.0))
        return 0.0;
    return percent > 100.0 ? 100.0 : percent;
}

// JSON events follow the display's grain of a tenth of a percent.
double tenthsRounded(double percent)
{
    return std::round(shownPercent(percent) * 10.0) / 10.0;
}

int wholeTens(double percent)
{
    return static_cast<int>(shownPercent(percent) / 10.0);
}

} // namespace

std::string UpdateProgress::render(const std::string& statusText, double percent)
{
    const double shown = shownPercent(percent);
    const int filled = static_cast<int>(shown * barWidth / 100.0);
    char number[16];
    std::snprintf(number, sizeof number, "%.1f%%", shown);
    return statusText + " [" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(barWidth - filled), '-') + "] " + number;
}

void UpdateProgress::show(const std::string& statusText, double percent)
{
    const bool statusChanged = !shownAny || statusText != lastStatus;
    switch (style) {
    case Style::LiveLine:
        showLive(render(statusText, percent));
        break;
    case Style::Lines:
        if (statusChanged || wholeTens(percent) != lastTenth)
            out << render(statusText, percent) << std::endl;
        break;
    case Style::Json:
        if (statusChanged)
            writeJsonLine(out, {{"type", "status"}, {"status", statusText}});
        if (!shownAny || tenthsRounded(percent) != lastPercent)
            writeJsonLine(out, {{"type", "progress"}, {"percent", tenthsRounded(percent)}});
        break;
    }
    shownAny = true;
    lastStatus = statusText;
    lastPercent = tenthsRounded(percent);
    lastTenth = wholeTens(percent);
}

void UpdateProgress::finish(const std::string& finalText, double percent)
{
    show(finalText, percent);
    if (style == Style::LiveLine)
        out << '\n';
    if (style != Style::Json)
        out << finalText << std::endl;
}

void UpdateProgress::showLive(const std::string& line)
{
    if (line == liveLine)
        return;
    // Blanks over what a longer earlier line left behind; no terminal escapes needed.
    const size_t padding = liveLine.size() > line.size() ? liveLine.size() - line.size() : 0;
    out << '\r' << line << std::string(padding, ' ') << std::flush;
    liveLine = line;
}
