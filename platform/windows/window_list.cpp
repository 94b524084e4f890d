/*
 * Shows a queue's records as rows of a table and turns what the user does there into events.
 * parseListFormat splits a format string into columns, ListModel reads the cells from the queue
 * when the view asks, and ListControl holds the view and posts events through the callback it is
 * given. In immediate mode bar, wheel and scroll keys post scroll events and leave the paging to
 * the procedure; otherwise the view scrolls, and a new current row becomes EVENT_NewSelection.
 * Queue entries and highlight_ count from 1, with 0 for no highlight, while model rows count from
 * 0.
 */
#include "platform/windows/window_list.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWheelEvent>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <variant>

#include "platform/format.h"
#include "platform/windows/window.h"

namespace platform {

// A number starts a column, and what follows it up to the next number describes that column.
// "40L|M~Name~12R@n5@" gives two: width 40, align L, divider, resizable, header "Name"; then width
// 12, align R, picture "n5". Characters with no meaning here are skipped, so a string without
// digits gives no columns.
std::vector<ListColumn> parseListFormat(const std::string& format) {
    std::vector<ListColumn> columns;
    std::size_t i = 0;
    const std::size_t n = format.size();
    // Expects i on the opening mark and leaves it just past the closing one. Digits inside a
    // header or picture are taken here, so they start no new column. Without a closing mark the
    // text runs to the end of the string.
    auto delimited = [&](char close) {
        std::size_t end = format.find(close, i + 1);
        if (end == std::string::npos) end = n;
        std::string text = format.substr(i + 1, end - i - 1);
        i = end < n ? end + 1 : n;
        return text;
    };
    while (i < n) {
        if (!std::isdigit(static_cast<unsigned char>(format[i]))) {
            ++i;
            continue;
        }
        ListColumn c;
        while (i < n && std::isdigit(static_cast<unsigned char>(format[i])))
            c.width = c.width * 10 + (format[i++] - '0');
        // The alignment letter counts just here, directly after the width; further on it is
        // skipped like any other unknown character.
        if (i < n && std::strchr("LRCD", format[i])) c.align = format[i++];
        while (i < n && !std::isdigit(static_cast<unsigned char>(format[i]))) {
            const char ch = format[i];
            if (ch == '|') {
                c.divider = true;
                ++i;
            } else if (ch == 'M') {
                c.resizable = true;
                ++i;
            } else if (ch == '~') {
                c.header = delimited('~');
            } else if (ch == '@') {
                c.picture = delimited('@');
            } else {
                ++i;
            }
        }
        columns.push_back(std::move(c));
    }
    return columns;
}

ListModel::ListModel(std::vector<ListColumn> columns, bool hasFormat)
    : columns_(std::move(columns)), hasFormat_(hasFormat) {}

// A reset makes the view drop its selection and current row, so it is kept for a changed number of
// records. With the same number, all cells are reported as changed: the view reads them again and
// keeps its selection.
void ListModel::refresh() {
    const int now = queue_ ? queue_->records() : 0;
    if (now != rows_) {
        beginResetModel();
        rows_ = now;
        endResetModel();
    } else if (rows_ > 0) {
        emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
    }
}

// rows_ is the count last announced to the view, not the queue's present one: a model must not
// change its row count without telling the view. Cells have no children, hence 0 for a valid
// parent.
int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int ListModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // Without a format there is still one column, which shows the first field of each entry.
    return std::max<int>(1, static_cast<int>(columns_.size()));
}

// The row is checked against the queue itself, since records may have gone since the last refresh;
// such a row reads as empty, as does a column beyond the entry's fields. Model row 0 is queue
// entry 1.
std::string ListModel::cellText(int row, int column) const {
    if (!queue_ || row < 0 || row >= queue_->records()) return {};
    const FieldList fields = queue_->entryFields(row + 1);
    if (column < 0 || column >= static_cast<int>(fields.size())) return {};
    const std::string picture =
        column < static_cast<int>(columns_.size()) ? columns_[column].picture : std::string();
    return variableText(fields[column], picture);
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(cellText(index.row(), index.column()));
    // The single column of a list without a format has no ListColumn to ask, so it falls through
    // to the view's default alignment. D is placed like R.
    if (role == Qt::TextAlignmentRole && index.column() < static_cast<int>(columns_.size())) {
        switch (columns_[index.column()].align) {
            case 'R':
            case 'D':
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            case 'C':
                return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
            default:
                return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < static_cast<int>(columns_.size()))
        return QString::fromStdString(columns_[section].header);
    return {};
}

namespace {

// Draws the divider line on the right of the columns that ask for one.
class DividerDelegate : public QStyledItemDelegate {
public:
    DividerDelegate(const ListModel* model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The cell goes first, as its background would otherwise cover the line. The painter is
        // shared with the cells drawn after this one, so its pen is put back.
        QStyledItemDelegate::paint(painter, option, index);
        const auto& cols = model_->columns();
        if (index.column() < static_cast<int>(cols.size()) && cols[index.column()].divider) {
            painter->save();
            painter->setPen(option.palette.color(QPalette::Mid));
            painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
            painter->restore();
        }
    }

private:
    // Not owned: the list control is the model's parent.
    const ListModel* model_;
};

}  // namespace

// Column widths in the format are multiplied by dux to get pixels. post takes an event and a key
// code; alerted tells whether the procedure wants to hear of a key.
ListControl::ListControl(QWidget* parent, const std::string& format, bool immediate, bool vScroll,
                         bool hScroll, const QFont& font, double dux,
                         std::function<void(int, int)> post, std::function<bool(int)> alerted)
    : QWidget(parent),
      immediate_(immediate),
      vScroll_(vScroll),
      hScroll_(hScroll),
      post_(std::move(post)),
      alerted_(std::move(alerted)) {
    setFont(font);
    const bool hasFormat = !format.empty();
    model_ = new ListModel(parseListFormat(format), hasFormat);
    model_->setParent(this);
    view_ = new QTableView(this);
    view_->setFont(font);
    view_->setModel(model_);
    view_->setItemDelegate(new DividerDelegate(model_, view_));
    view_->setShowGrid(false);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab then leaves the list for the next control instead of walking through the cells.
    view_->setTabKeyNavigation(false);
    view_->setAutoScroll(false);
    view_->setWordWrap(false);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->verticalHeader()->hide();
    // The vertical header is hidden but still sets the row height. One fixed height for all rows
    // is what lets visibleRows divide by it. The minimum is set first because the default size is
    // held to it.
    const int rowHeight = QFontMetrics(font).height() + 4;
    view_->verticalHeader()->setMinimumSectionSize(rowHeight);
    view_->verticalHeader()->setDefaultSectionSize(rowHeight);
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = view_->horizontalHeader();
    bool anyHeader = false;
    const auto& cols = model_->columns();
    // The sections exist since setModel, one for each column. A width of 40 with dux 1.75 asks for
    // 70 pixels; if the header's text needs 82, the column gets 82.
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (!cols[i].header.empty()) anyHeader = true;
        header->setSectionResizeMode(
            static_cast<int>(i), cols[i].resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
        // Never narrower than its header's text, which a user could not read cut.
        header->resizeSection(static_cast<int>(i),
                              std::max(static_cast<int>(cols[i].width * dux),
                                       header->sectionSizeHint(static_cast<int>(i))));
    }
    if (!hasFormat && hScroll) {
        // One column of whole lines: wide enough to scroll to a long line's end.
        header->resizeSection(0,
                              QFontMetrics(font).horizontalAdvance(QString(256, QLatin1Char('M'))));
    } else {
        // With a format the columns keep their widths; a single column without one fills the list.
        header->setStretchLastSection(!hasFormat);
    }
    header->setVisible(anyHeader);
    // Always on rather than as needed, so the height left for rows does not depend on the
    // contents; visibleRows counts on that.
    view_->setHorizontalScrollBarPolicy(hScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The view's own bar would measure the rows now in the queue. This one has a fixed scale of 0
    // to 100, on which the procedure places the thumb.
    if (immediate_) {
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        bar_ = new QScrollBar(Qt::Vertical, this);
        bar_->setRange(0, 100);
        bar_->setSingleStep(1);
        bar_->setPageStep(10);
        bar_->setVisible(vScroll_);
        bar_->installEventFilter(this);
        // The signal comes when the slider position has moved but the value has not yet followed.
        // Putting the position back to thumb_ at that moment keeps the bar still until setThumb is
        // called.
        connect(bar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
            int event = 0;
            switch (action) {
                case QAbstractSlider::SliderSingleStepSub:
                    event = EVENT_ScrollUp;
                    break;
                case QAbstractSlider::SliderSingleStepAdd:
                    event = EVENT_ScrollDown;
                    break;
                case QAbstractSlider::SliderPageStepSub:
                    event = EVENT_PageUp;
                    break;
                case QAbstractSlider::SliderPageStepAdd:
                    event = EVENT_PageDown;
                    break;
                case QAbstractSlider::SliderToMinimum:
                    event = EVENT_ScrollTop;
                    break;
                case QAbstractSlider::SliderToMaximum:
                    event = EVENT_ScrollBottom;
                    break;
                // A drag in progress ends up here: the thumb follows the mouse, and the event
                // waits for the release.
                default:
                    return;
            }
            // The procedure moves the page and the thumb itself.
            bar_->setSliderPosition(thumb_);
            post_(event, KeyLeftButton);
        });
        // thumb_ is stored before posting, so thumb() already gives the new position when the
        // event is handled.
        connect(bar_, &QAbstractSlider::sliderReleased, this, [this] {
            thumb_ = bar_->sliderPosition();
            post_(EVENT_ScrollDrag, KeyLeftButton);
        });
    } else {
        view_->setVerticalScrollBarPolicy(vScroll_ ? Qt::ScrollBarAsNeeded
                                                   : Qt::ScrollBarAlwaysOff);
    }
    // Keys arrive at the view, mouse and wheel at its viewport, so both are filtered.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    // This must follow setModel, which gives the view a new selection model; setting another model
    // later would lose the connection.
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // setHighlighted is moving the row, also on behalf of a click, and its caller
                // posts whatever is needed.
                if (programmatic_) return;
                // The view scrolls by itself only for drags: the row a key
                // moves the highlight to is brought into view here.
                if (!immediate_ && current.isValid()) keepInView(current);
                // The view makes the first row current when it gets the focus,
                // without selecting it: show it, since it is now the highlight.
                if (current.isValid() && !view_->selectionModel()->isRowSelected(current.row()))
                    view_->selectionModel()->select(
                        current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                // Model row 4 becomes highlight 5. If the highlight is there already, nothing is
                // posted. The -1 is the value with which a PendingEvent leaves the key code alone.
                const int row = current.isValid() ? current.row() + 1 : 0;
                if (row == highlight_) return;
                highlight_ = row;
                post_(EVENT_NewSelection, -1);
            });
}

void ListControl::resizeEvent(QResizeEvent*) {
    layoutParts();
}

void ListControl::layoutParts() {
    // isVisibleTo also answers rightly before the window is shown, when isVisible would still be
    // false. In a list 200 wide, a bar of 16 leaves the view 184; a hidden bar leaves it
    // everything.
    const int barWidth = bar_ && bar_->isVisibleTo(this) ? bar_->sizeHint().width() : 0;
    view_->setGeometry(0, 0, width() - barWidth, height());
    if (bar_) bar_->setGeometry(width() - barWidth, 0, barWidth, height());
}

// Counts whole rows, from size hints, so it does not need the parts to be laid out yet. Height
// 205, frame 1, header 20 and rows of 18 leave 183 pixels, thus 10 rows; a list too low for its
// header gives 0.
int ListControl::visibleRows() const {
    int h = height() - 2 * view_->frameWidth();
    if (view_->horizontalHeader()->isVisibleTo(view_))
        h -= view_->horizontalHeader()->sizeHint().height();
    if (hScroll_) h -= view_->horizontalScrollBar()->sizeHint().height();
    const int rowHeight = view_->verticalHeader()->defaultSectionSize();
    return std::max(0, h / rowHeight);
}

// The model is refreshed first, so the row is checked against the records there now; one out of
// range means no highlight. While programmatic_ is set the selection handler stays silent, so this
// call posts no EVENT_NewSelection.
void ListControl::setHighlighted(int row) {
    model_->refresh();
    if (row < 0 || row > model_->rowCount()) row = 0;
    highlight_ = row;
    programmatic_ = true;
    if (row == 0) {
        view_->selectionModel()->clearSelection();
        // The current row has to go as well as the selection: left behind, it would be where the
        // next arrow key starts from.
        view_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    } else {
        const QModelIndex index = model_->index(row - 1, 0);
        view_->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (!immediate_) keepInView(index);
    }
    programmatic_ = false;
}

// Hiding or showing the separate bar does not resize the list, so the view's width is worked out
// again here. The view's own bar needs no such help.
void ListControl::setVScroll(bool shown) {
    vScroll_ = shown;
    if (bar_) {
        bar_->setVisible(shown);
        layoutParts();
    } else {
        view_->setVerticalScrollBarPolicy(shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }
}

int ListControl::thumb() const {
    return bar_ ? thumb_ : 0;
}

// A position of 150 becomes 100. Without a separate bar the value is stored, but thumb() still
// answers 0.
void ListControl::setThumb(int position) {
    thumb_ = std::clamp(position, 0, 100);
    if (bar_) {
        const QSignalBlocker block(bar_);
        bar_->setValue(thumb_);
    }
}

void ListControl::keepInView(const QModelIndex& index) {
    // Rows, not columns: a line wider than the list would otherwise snap the
    // list back to its left edge at every move.
    QScrollBar* across = view_->horizontalScrollBar();
    const int left = across->value();
    view_->scrollTo(index);
    across->setValue(left);
}

// y is in viewport coordinates, so the header is not part of it. Below the last row the view
// answers -1, which becomes 0.
int ListControl::rowAt(int y) const {
    const int row = view_->rowAt(y);
    return row < 0 ? 0 : row + 1;
}

// True means the key is used up; false lets the view act on it. Page Up and Page Down get this far
// when the application-wide key filter found no button to press for them.
bool ListControl::handleKey(QKeyEvent* key) {
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const int k = key->key();
    if ((k == Qt::Key_Return || k == Qt::Key_Enter) && ctrl && alerted_(KeyCtrlEnter)) {
        post_(EVENT_AlertKey, KeyCtrlEnter);
        return true;
    }
    if (k == Qt::Key_Insert && alerted_(KeyInsert)) {
        post_(EVENT_AlertKey, KeyInsert);
        return true;
    }
    if (k == Qt::Key_Delete && alerted_(KeyDelete)) {
        post_(EVENT_AlertKey, KeyDelete);
        return true;
    }
    // Otherwise the view moves its current row itself, and the selection handler reports it.
    if (!immediate_) return false;
    static constexpr struct {
        int qtKey;
        bool ctrl;
        int event, code;
    } scrollKeys[] = {
        {Qt::Key_Up, false, EVENT_ScrollUp, KeyUp},
        {Qt::Key_Down, false, EVENT_ScrollDown, KeyDown},
        {Qt::Key_PageUp, false, EVENT_PageUp, KeyPageUp},
        {Qt::Key_PageDown, false, EVENT_PageDown, KeyPageDown},
        {Qt::Key_Home, true, EVENT_ScrollTop, KeyCtrlHome},
        {Qt::Key_End, true, EVENT_ScrollBottom, KeyCtrlEnd},
    };
    for (const auto& s : scrollKeys) {
        // Ctrl is required where the table says so but not forbidden elsewhere: Ctrl+Up scrolls
        // like Up, while Home without Ctrl goes on to the view.
        if (k != s.qtKey || (s.ctrl && !ctrl)) continue;
        post_(s.event, s.code);
        return true;
    }
    return false;
}

bool ListControl::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            if (watched == view_) return handleKey(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::Wheel:
            if (immediate_ && (watched == view_->viewport() || watched == bar_)) {
                // One wheel event posts one scroll event, however far it turned. Sideways movement
                // posts nothing, but is still kept from the view.
                const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
                if (dy != 0) post_(dy > 0 ? EVENT_ScrollUp : EVENT_ScrollDown, KeyNone);
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (watched == view_->viewport()) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                const int row = rowAt(mouse->position().toPoint().y());
                if (!isEnabled()) return true;
                // Focus comes first: gaining it can make the view choose its first row, which the
                // clicked row then replaces.
                view_->setFocus(Qt::MouseFocusReason);
                // The first press of the pair has already highlighted the row and posted its
                // selection, so just the alert is left to do.
                if (event->type() == QEvent::MouseButtonDblClick) {
                    if (row > 0 && alerted_(KeyDoubleClick)) post_(EVENT_AlertKey, KeyDoubleClick);
                    return true;
                }
                const bool right = mouse->button() == Qt::RightButton;
                // A right click below the rows (an empty list) still asks for the popup menu.
                if (row == 0) {
                    if (right) post_(EVENT_NewSelection, KeyRightButton);
                    return true;
                }
                // As setHighlighted is silent, the event is posted here, even for a row already
                // highlighted; a key move to the same row posts nothing. The key code tells the
                // procedure which button it was.
                setHighlighted(row);
                post_(EVENT_NewSelection, right ? KeyRightButton : KeyLeftButton);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            // The view was not given the press, and is not given the rest of the gesture either,
            // so dragging does not select rows.
            if (watched == view_->viewport()) return true;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace platform
