// Shows a running update: one live line on a terminal, otherwise one line per
// status change and per whole ten percent, or JSON events.
#pragma once

#include <ostream>
#include <string>

class UpdateProgress {
public:
    enum class Style { LiveLine, Lines, Json };

    UpdateProgress(std::ostream& out, Style style) : out(out), style(style) {}

    // One look at the job; shows what changed since the last look.
    void show(const std::string& statusText, double percent);
    // The job has ended: the last look, then the final status text as the last line.
    void finish(const std::string& finalText, double percent);

    // "<status> [<bar>] <percent>%", the percent as the window shows it.
    static std::string render(const std::string& statusText, double percent);

private:
    void showLive(const std::string& line);

    std::ostream& out;
    Style style;
    bool shownAny = false;
    std::string lastStatus;
    double lastPercent = 0.0;
    int lastTenth = 0;
    std::string liveLine;
};
