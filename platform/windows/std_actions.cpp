/*
 * Carries out the standard menu commands: printer setup, clipboard, arranging child windows and
 * help. runStandardAction picks the helper: clipboard commands act on the widget with the focus,
 * arranging on the MDI area found from the given window, and help on the shared help window. One
 * printer object, created on first use, serves both the setup dialog and the callers of
 * chosenPrinter, so settings made in the dialog are there for later printing.
 */
#include "platform/windows/std_actions.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringList>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <algorithm>

#include "platform/windows/help_window.h"

namespace platform::detail {
namespace {

// Null until chosenPrinter() is first called and again after deletePrinter(), which runs as the
// application object is destroyed.
QPrinter* printer = nullptr;

void deletePrinter() {
    delete printer;
    printer = nullptr;
}

// The frame's area: an MDI child lies inside it, the frame holds it.
QMdiArea* mdiAreaOf(QWidget* window) {
    for (QWidget* w = window; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QMdiArea*>(w)) return area;
    }
    // No area lies above a frame, so its descendants are searched. The result may be null, and the
    // callers then do nothing.
    return window ? window->findChild<QMdiArea*>() : nullptr;
}

// Minimised child windows in a row along the bottom, in the order they were
// opened, starting a new row above when one is full.
void arrangeIcons(QMdiArea& area) {
    // With a 500 by 400 viewport and icons of 160 by 30, three fit at x 0, 160 and 320 with their
    // top at 370. The fourth would end at 640, so it starts a new row at x 0 with its top at 340.
    const int width = area.viewport()->width();
    int x = 0;
    int bottom = area.viewport()->height();
    int rowHeight = 0;
    for (QMdiSubWindow* sub : area.subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized() || sub->isHidden()) continue;
        const QSize size = sub->size();
        // The test for x > 0 keeps an icon wider than the area from starting a new row when its
        // row is still empty.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            bottom -= rowHeight;
            rowHeight = 0;
        }
        sub->move(x, bottom - size.height());
        x += size.width();
        // The tallest icon sets the row's height, so the row above does not overlap it.
        rowHeight = std::max(rowHeight, size.height());
    }
}

// The common base class of the views has no such query, so trees and tables are asked separately;
// in other views every column counts as shown.
bool columnHidden(const QAbstractItemView& view, int column) {
    if (auto* tree = qobject_cast<const QTreeView*>(&view)) return tree->isColumnHidden(column);
    if (auto* table = qobject_cast<const QTableView*>(&view)) return table->isColumnHidden(column);
    return false;
}

// The highlighted row's shown texts, tab-separated.
QString rowText(const QAbstractItemView& view) {
    const QAbstractItemModel* model = view.model();
    QModelIndex current = view.currentIndex();
    // A view can have a selection without a current cell; the first selected cell then gives the
    // row.
    if (!current.isValid() && view.selectionModel() && view.selectionModel()->hasSelection()) {
        current = view.selectionModel()->selectedIndexes().first();
    }
    if (!model || !current.isValid()) return {};
    QStringList cells;
    // The parent is passed along so that a row nested in a tree is read at its own level. Hidden
    // columns are left out altogether: "Smith", a hidden cell and "12" give "Smith", one tab and
    // "12".
    for (int column = 0; column < model->columnCount(current.parent()); ++column) {
        if (columnHidden(view, column)) continue;
        const QModelIndex cell = model->index(current.row(), column, current.parent());
        cells << model->data(cell, Qt::DisplayRole).toString().trimmed();
    }
    return cells.join('\t');
}

// A template because the three Qt editor classes share these functions by name but not through a
// common base. A read-only editor still copies; cut and paste are skipped to keep its text
// unchanged.
template <class Editor>
void editAction(Editor& editor, StdAction action) {
    switch (action) {
        case StdAction::Cut:
            if (!editor.isReadOnly()) editor.cut();
            break;
        case StdAction::Copy:
            editor.copy();
            break;
        case StdAction::Paste:
            if (!editor.isReadOnly()) editor.paste();
            break;
        default:
            break;
    }
}

// Lists only copy: their rows belong to the procedure, not to the clipboard.
void clipboardAction(StdAction action, QWidget* window) {
    QWidget* focused = QApplication::focusWidget();
    // The application has no focus widget while none of its windows is active; the window still
    // remembers which of its own had the focus last.
    if (!focused && window) focused = window->focusWidget();
    if (!focused) return;
    if (auto* line = qobject_cast<QLineEdit*>(focused)) {
        editAction(*line, action);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) {
        editAction(*plain, action);
    } else if (auto* rich = qobject_cast<QTextEdit*>(focused)) {
        editAction(*rich, action);
    } else if (auto* list = qobject_cast<QAbstractItemView*>(focused)) {
        if (action != StdAction::Copy) return;
        const QString text = rowText(*list);
        // With no row to copy, the clipboard keeps what it holds.
        if (!text.isEmpty()) QApplication::clipboard()->setText(text);
    }
}

// Shown with open(): the procedures run as fibers on this thread, so a nested
// event loop would stop every other window.
void printSetup(QWidget* window) {
    static QPointer<QPrintDialog> dialog;
    // A closed dialog lingers until its deferred delete; only an open one is reused.
    if (dialog && dialog->isVisible()) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    // The dialog works on the shared printer itself, so nothing has to be copied back when the
    // user accepts it.
    dialog = new QPrintDialog(&chosenPrinter(), window ? window->window() : nullptr);
    dialog->setWindowTitle(QStringLiteral("Print Setup"));
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize |
                       QAbstractPrintDialog::PrintCollateCopies);
    // The deletion on closing also sets the static QPointer to null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace

QPrinter& chosenPrinter() {
    if (!printer) {
        printer = new QPrinter(QPrinter::HighResolution);
        // Deletes the printer together with the application object, which it needs while it
        // exists.
        qAddPostRoutine(deletePrinter);
    }
    return *printer;
}

void runStandardAction(StdAction action, QWidget* window, const std::string& helpTopic) {
    switch (action) {
        case StdAction::PrintSetup:
            printSetup(window);
            break;
        case StdAction::Cut:
        case StdAction::Copy:
        case StdAction::Paste:
            clipboardAction(action, window);
            break;
        case StdAction::Tile:
            if (QMdiArea* area = mdiAreaOf(window)) area->tileSubWindows();
            break;
        case StdAction::Cascade:
            if (QMdiArea* area = mdiAreaOf(window)) area->cascadeSubWindows();
            break;
        case StdAction::ArrangeIcons:
            if (QMdiArea* area = mdiAreaOf(window)) arrangeIcons(*area);
            break;
        case StdAction::HelpContents:
            helpWindow().showContents();
            break;
        case StdAction::HelpSearch:
            helpWindow().showSearch();
            break;
        case StdAction::HelpOnHelp:
            helpWindow().showTopic(helpOnHelpTopic);
            break;
        case StdAction::Help:
            helpWindow().showTopic(helpTopic);
            break;
        // Close is left to the caller; both values are listed so that the switch names them
        // openly.
        case StdAction::None:
        case StdAction::Close:
            break;
    }
}

}  // namespace platform::detail
