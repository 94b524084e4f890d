#pragma once

#ifndef STUDENTS_WINDOWS_INTERNAL
#error "an internal header of the windows service: include platform/windows/window.h"
#endif

#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/queue.h"

class QScrollBar;
class QTableView;

namespace platform {

// One column of a list format such as "56L|M~Studnum~@n-13@".
struct ListColumn {
    int width = 0;  // dialog units
    char align = 'L';
    bool divider = false;
    bool resizable = false;
    std::string header;
    std::string picture;
};
std::vector<ListColumn> parseListFormat(const std::string& format);

class ListModel : public QAbstractTableModel {
public:
    ListModel(std::vector<ListColumn> columns, bool hasFormat);
    void setQueue(QueueBase* queue) { queue_ = queue; }
    QueueBase* queue() const { return queue_; }
    // The queue changes behind the model's back: pick up its rows again.
    void refresh();
    std::string cellText(int row, int column) const;  // from 0

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const std::vector<ListColumn>& columns() const { return columns_; }

private:
    std::vector<ListColumn> columns_;
    bool hasFormat_;
    QueueBase* queue_ = nullptr;
    int rows_ = 0;
};

// A list control: a table view over a queue; in immediate mode the scroll
// requests become events and the view never scrolls by itself.
class ListControl : public QWidget {
public:
    // post(event, keyCode) queues an event for this control.
    ListControl(QWidget* parent, const std::string& format, bool immediate, bool vScroll,
                bool hScroll, const QFont& font, double dux, std::function<void(int, int)> post,
                std::function<bool(int)> alerted);

    QTableView* view() const { return view_; }
    QScrollBar* thumbBar() const { return bar_; }
    ListModel& model() { return *model_; }

    void refresh() { model_->refresh(); }
    int visibleRows() const;
    int highlighted() const { return highlight_; }
    void setHighlighted(int row);  // from 1, 0 none; posts nothing
    bool vScroll() const { return vScroll_; }
    void setVScroll(bool shown);
    int thumb() const;
    void setThumb(int position);
    int rowAt(int y) const;  // y in the viewport; from 1, 0 none

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();
    bool handleKey(QKeyEvent* key);
    void keepInView(const QModelIndex& index);

    QTableView* view_;
    QScrollBar* bar_ = nullptr;
    ListModel* model_;
    bool immediate_;
    bool vScroll_;
    bool hScroll_;
    int highlight_ = 0;
    int thumb_ = 0;
    bool programmatic_ = false;
    std::function<void(int, int)> post_;
    std::function<bool(int)> alerted_;
};

}  // namespace platform
