// Shows a running update: one live line on a terminal, otherwise one line per
// status change and per whole ten percent, or JSON events.
#pragma once

#include "ControlEscape.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Upload rate and time left from the worker's time stamps. A block goes out only
// once the one before it was acknowledged, so at each report the bytes of the
// report before have been acknowledged.
class TransferRate {
public:
    // One report: image bytes written so far, the image's size, the time stamp.
    void add(int64_t sent, int64_t total, double seconds);
    bool known() const { return rate > 0.0; }
    double bytesPerSecond() const { return rate; }
    double secondsLeft() const;

private:
    bool started = false;
    int64_t firstSent = 0;
    double firstSeconds = 0.0;
    int64_t acknowledged = 0;
    int64_t lastSent = 0;
    int64_t total = 0;
    double rate = 0.0;
};

// What the worker's time stamps tell about the upload; total 0: nothing known.
struct TransferSample {
    int64_t sent = 0;
    int64_t total = 0;
    double seconds = 0.0;
};

// Several live lines redrawn in place, one per port. A row longer than the
// terminal's line would wrap and leave a stale row behind at each redraw: it is
// fitted to `columns` (0: no limit), the port's name shortened first.
class LiveBoard {
public:
    LiveBoard(std::ostream& out, size_t count, size_t columns = 0) : out(out), rows(count), columns(columns) {}
    // label: "<port name>: ".
    void set(size_t row, const std::string& label, const std::string& line);
    // Leaves the cursor below the board.
    void close();

    // The row as it fits into columns.
    static std::string fitted(const std::string& label, const std::string& line, size_t columns);

private:
    void draw();

    std::ostream& out;
    std::vector<std::string> rows;
    size_t columns;
    bool drawn = false;
};

class UpdateProgress {
public:
    enum class Style { LiveLine, Lines, Json };

    using Transfer = TransferSample;

    UpdateProgress(std::ostream& out, Style style) : out(out), style(style) {}
    // One port of several: lines begin with label, JSON objects carry tag's fields,
    // and the live line is one row of board.
    UpdateProgress(std::ostream& out, Style style, std::string label, nlohmann::ordered_json tag, LiveBoard* board,
                   size_t row)
        : out(out), style(style), label(escapeControls(label)), tag(std::move(tag)), board(board), row(row)
    {
    }

    // One change of the job; shows what changed since the last one.
    void show(const std::string& statusText, double percent, const Transfer& transfer = {});
    // The job has ended: the last change, then (for a single port) the final status
    // text as the last line.
    void finish(const std::string& finalText, double percent);

    // "<status> [<bar>] <percent>%", the percent as the window shows it.
    static std::string render(const std::string& statusText, double percent);
    // ", 11.3 kB/s, 1:05 left" once the rate is known, else "".
    static std::string rateText(const TransferRate& rate);

private:
    void showLive(const std::string& line);
    void writeJson(nlohmann::ordered_json object);

    std::ostream& out;
    Style style;
    std::string label;
    nlohmann::ordered_json tag = nlohmann::ordered_json::object();
    LiveBoard* board = nullptr;
    size_t row = 0;
    bool shownAny = false;
    std::string lastStatus;
    double lastPercent = 0.0;
    int lastTenth = 0;
    std::string liveLine;
    TransferRate rate;
};
