// The "Statistics" window: the figures of the last statistics command, one
// column a channel (numbered as the strips and the legend number them), one
// row a figure, under a line naming the frames and the level reference.
//
// Owner: the view coordinator makes it once, as a tool window of the
// editor, and fills it after every statistics command that gave figures;
// it goes with the editor. Threads: the editor's.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "recording/SampleStats.h"

class QLabel;
class QTableWidget;

namespace trw {

class StatsWindow : public QDialog {
public:
    // The rows, in order.
    static constexpr const char* kRows[] = {
        "Peak",           "Peak level (dB)",  "Peak frame",
        "Minimum",        "Maximum",          "RMS",
        "RMS level (dB)", "DC offset (mean)", "Crest factor (peak / RMS)",
        "Clipped samples"};
    static constexpr int kRowCount = int(sizeof kRows / sizeof kRows[0]);

    explicit StatsWindow(QWidget* parent);
    // Shows the figures of result (frames result.start .. result.end) with
    // levels against reference.
    void showFigures(const StatsResult& result, LevelReference reference);
    // What the window shows, as text: the caption line, and the cell of a
    // row and channel ("" outside the table).
    std::string caption() const;
    std::string cell(int row, int channel) const;
    int channelCount() const;

private:
    QLabel* caption_;
    QTableWidget* table_;
};

}  // namespace trw
