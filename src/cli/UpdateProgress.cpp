/*
 * Turns each status and percent report of a running update into output in one of three styles: a
 * live line redrawn in place (alone, or as one row of a LiveBoard shared by several ports), plain
 * lines, or JSON status and progress events. UpdateProgress::show compares each report with the
 * last status, percent and ten-percent band it kept, and feeds every transfer report to a
 * TransferRate. The live line adds that rate and the time left only during the upload. finish
 * shows the last report and, for a single port, ends with the final text.
 */
#include "UpdateProgress.h"

#include "CliOutput.h"
#include "QueltFirmwareUpdate.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int barWidth = 20;
const std::string uploadText = updateStatusText(UpdateStatusCode::Upload);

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
    // For example 42.37 becomes 423.7, rounds to 424 and gives 42.4; the value is clamped first,
    // so 120 gives 100.0.
    return std::round(shownPercent(percent) * 10.0) / 10.0;
}

int wholeTens(double percent)
{
    // Truncates: 57.9 gives 5 and 100 gives 10; the Lines style prints again only when this band
    // or the status changes.
    return static_cast<int>(shownPercent(percent) / 10.0);
}

} // namespace

void TransferRate::add(int64_t sent, int64_t total, double seconds)
{
    // A report without a known image size leaves the rate as it was; show sends such a report
    // whenever no transfer is given.
    if (total <= 0)
        return;
    if (!started || sent < lastSent) {
        // The first report, or the upload began anew.
        started = true;
        firstSent = sent;
        firstSeconds = seconds;
        acknowledged = sent;
        rate = 0.0;
    } else {
        // Only the previous report's bytes count as acknowledged. With reports (0 B, 0 s), (4096
        // B, 1 s), (8192 B, 2 s), the second still gives rate 0 (unknown) and the third gives 4096
        // / 2 = 2048 B/s.
        acknowledged = lastSent;
        const double elapsed = seconds - firstSeconds;
        rate = elapsed > 0.0 ? static_cast<double>(acknowledged - firstSent) / elapsed : 0.0;
    }
    lastSent = sent;
    this->total = total;
}

double TransferRate::secondsLeft() const
{
    return known() ? static_cast<double>(total - acknowledged) / rate : 0.0;
}

std::string LiveBoard::fitted(const std::string& label, const std::string& line, size_t columns)
{
    // The last column stays free: a terminal that wraps there would move the cursor.
    const size_t room = columns > 0 ? columns - 1 : 0;
    if (columns == 0 || label.size() + line.size() <= room)
        return label + line;
    // Enough of the name's end to tell the ports apart ("...#Port12"), behind "..".
    constexpr size_t shortestName = 10;
    const std::string separator = ": ";
    const bool named = label.size() > separator.size() &&
                       label.compare(label.size() - separator.size(), separator.size(), separator) == 0;
    std::string name = named ? label.substr(0, label.size() - separator.size()) : label;
    const size_t excess = label.size() + line.size() - room;
    if (named && name.size() > shortestName) {
        // Trims just the excess when the name is long enough, otherwise down to shortestName; kept
        // includes the two dots. A 30-character name (label 32) and a 30-character line in 54
        // columns: room 53, excess 9, kept 21, so ".." plus the name's last 19 characters, and the
        // row is exactly 53.
        const size_t kept = name.size() > excess + shortestName ? name.size() - excess : shortestName;
        name = ".." + name.substr(name.size() - (kept - 2));
    }
    const std::string row = name + (named ? separator : "") + line;
    return row.size() > room ? row.substr(0, room) : row;
}

void LiveBoard::set(size_t row, const std::string& label, const std::string& text)
{
    const std::string line = fitted(label, text, columns);
    // Rows out of range are ignored; an unchanged row is skipped only once the board is on screen,
    // so the first set always draws.
    if (row >= rows.size() || (drawn && rows[row] == line))
        return;
    rows[row] = line;
    draw();
}

void LiveBoard::draw()
{
    // Back to the board's first row, then every row anew, each cleared to its end.
    if (drawn)
        out << "\x1b[" << rows.size() << 'A';
    for (const std::string& line : rows)
        out << '\r' << line << "\x1b[K\n";
    out << std::flush;
    drawn = true;
}

void LiveBoard::close()
{
    if (!drawn)
        draw();
}

std::string UpdateProgress::render(const std::string& statusText, double percent)
{
    const double shown = shownPercent(percent);
    // Truncates: 57.9 % fills 11 of the 20 places, giving "<status> [###########---------] 57.9%".
    const int filled = static_cast<int>(shown * barWidth / 100.0);
    char number[16];
    std::snprintf(number, sizeof number, "%.1f%%", shown);
    return statusText + " [" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(barWidth - filled), '-') + "] " + number;
}

std::string UpdateProgress::rateText(const TransferRate& rate)
{
    if (!rate.known())
        return "";
    // Rounded to whole seconds before splitting: 65.4 s gives 65, shown as 1:05; kB here is 1000
    // bytes.
    const long left = std::lround(rate.secondsLeft());
    char text[64];
    std::snprintf(text, sizeof text, ", %.1f kB/s, %ld:%02ld left", rate.bytesPerSecond() / 1000.0, left / 60,
                  left % 60);
    return text;
}

void UpdateProgress::show(const std::string& statusText, double percent, const Transfer& transfer)
{
    const bool statusChanged = !shownAny || statusText != lastStatus;
    rate.add(transfer.sent, transfer.total, transfer.seconds);
    switch (style) {
    case Style::LiveLine:
        // Rate and time left mean something only while blocks go out.
        showLive(render(statusText, percent) + (statusText == uploadText ? rateText(rate) : ""));
        break;
    case Style::Lines:
        if (statusChanged || wholeTens(percent) != lastTenth)
            out << label << render(statusText, percent) << std::endl;
        break;
    case Style::Json:
        if (statusChanged)
            writeJson({{"type", "status"}, {"status", statusText}});
        // A progress event follows only a change of the rounded tenth, so 42.41 after 42.37 writes
        // nothing; eta_seconds is null until the rate is known.
        if (!shownAny || tenthsRounded(percent) != lastPercent) {
            nlohmann::ordered_json progress = {{"type", "progress"}, {"percent", tenthsRounded(percent)}};
            if (transfer.total > 0) {
                progress["bytes_sent"] = transfer.sent;
                progress["bytes_total"] = transfer.total;
                progress["eta_seconds"] =
                    rate.known() ? nlohmann::ordered_json(std::round(rate.secondsLeft() * 10.0) / 10.0) : nullptr;
            }
            writeJson(progress);
        }
        break;
    }
    shownAny = true;
    lastStatus = statusText;
    lastPercent = tenthsRounded(percent);
    lastTenth = wholeTens(percent);
}

void UpdateProgress::finish(const std::string& finalText, double percent)
{
    // The final text first goes through show, so the live line or the JSON stream ends on it.
    show(finalText, percent);
    // One port of several: the summary names how each ended.
    if (!label.empty())
        return;
    if (style == Style::LiveLine)
        out << '\n';
    if (style != Style::Json)
        out << finalText << std::endl;
}

void UpdateProgress::writeJson(nlohmann::ordered_json object)
{
    for (const auto& field : tag.items())
        object[field.key()] = field.value();
    writeJsonLine(out, object);
}

void UpdateProgress::showLive(const std::string& line)
{
    if (board) {
        // On a board, the board's own comparison and fitting replace the padding below.
        board->set(row, label, line);
        return;
    }
    if (line == liveLine)
        return;
    // Blanks over what a longer earlier line left behind; no terminal escapes needed.
    const size_t padding = liveLine.size() > line.size() ? liveLine.size() - line.size() : 0;
    out << '\r' << line << std::string(padding, ' ') << std::flush;
    liveLine = line;
}
