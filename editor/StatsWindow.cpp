/*
 * Lays out the statistics as a read-only table with one column per channel and one row per figure,
 * under a caption line. The constructor fixes the rows and their headings once. showFigures() then
 * rewrites the caption, columns and cells from one result, and the text getters read back what the
 * widgets hold.
 */
#include "editor/StatsWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace trw {

StatsWindow::StatsWindow(QWidget* parent)
    : QDialog(parent, Qt::Tool), caption_(new QLabel(this)), table_(new QTableWidget(this)) {
    setObjectName("statistics");
    setWindowTitle("Statistics");
    caption_->setObjectName("statsCaption");
    table_->setObjectName("statsTable");
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setRowCount(kRowCount);
    QStringList rows;
    for (const char* r : kRows) rows << r;
    table_->setVerticalHeaderLabels(rows);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption_);
    layout->addWidget(table_);
    resize(420, 360);
}

void StatsWindow::showFigures(const StatsResult& result, LevelReference reference) {
    // Both ends belong to the range, hence the + 1: frames 0 to 999 are 1000 frames, and equal
    // ends are one frame.
    const int64_t frames = result.end - result.start + 1;
    caption_->setText(QString::fromStdString(
        "Frames " + std::to_string(result.start) + " to " + std::to_string(result.end) + " (" +
        std::to_string(frames) + "), dB against " +
        (reference == LevelReference::SixteenBit ? "16-bit full scale"
                                                 : "the full scale of the file's type")));
    const int n = int(result.channels.size());
    table_->setColumnCount(n);
    QStringList columns;
    for (int c = 0; c < n; ++c) columns << QString::number(c);
    table_->setHorizontalHeaderLabels(columns);
    for (int c = 0; c < n; ++c) {
        const ChannelStats& s = result.channels[size_t(c)];
        // The order here must follow kRows, because a text gets its heading by position alone; a
        // figure added or moved in one list has to be added or moved in the other.
        const std::string texts[kRowCount] = {
            figureText(s.peak),       levelText(s.peakDb), std::to_string(s.peakFrame),
            figureText(s.min),        figureText(s.max),   figureText(s.rms),
            levelText(s.rmsDb),       figureText(s.dc),    figureText(s.crest),
            std::to_string(s.clipped)};
        for (int row = 0; row < kRowCount; ++row) {
            auto* item = new QTableWidgetItem(QString::fromStdString(texts[row]));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // calls do not pile up items.
            table_->setItem(row, c, item);
        }
    }
    table_->resizeColumnsToContents();
}

std::string StatsWindow::caption() const {
    return caption_->text().toStdString();
}

std::string StatsWindow::cell(int row, int channel) const {
    const QTableWidgetItem* item = table_->item(row, channel);
    // QTableWidget::item() gives null outside the table and for a cell never filled; both read as
    // an empty string.
    return item ? item->text().toStdString() : std::string();
}

int StatsWindow::channelCount() const {
    return table_->columnCount();
}

}  // namespace trw
