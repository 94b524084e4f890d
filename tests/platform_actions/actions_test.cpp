/*
 * Runs the standard window, clipboard and print setup actions against real Qt widgets and checks
 * what the user would see. The suites are aliases of one fixture, whose open builds a main window
 * with an MDI area and the requested child windows. Tests send an action with runStandardAction,
 * then read geometry, clipboard or printer state. The clipboard and the chosen printer outlive a
 * single action, so tests first set the values they later compare.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "platform/windows/std_actions.h"
#include "tests/platform_actions/user_input.h"

namespace platform::detail {
namespace {

// A frame with an area and child windows, each holding one entry.
class Frame : public ::testing::Test {
protected:
    // Each test calls this first, because the number of child windows differs. The entry has no
    // layout and is a plain child of the body, which addSubWindow places inside a new subwindow.
    void open(int children) {
        frame = std::make_unique<QMainWindow>();
        area = new QMdiArea;
        frame->setCentralWidget(area);
        frame->resize(800, 600);
        for (int i = 0; i < children; ++i) {
            auto* body = new QWidget;
            auto* entry = new QLineEdit(body);
            entries.push_back(entry);
            QMdiSubWindow* sub = area->addSubWindow(body);
            sub->resize(200, 150);
            sub->show();
            subs.push_back(sub);
        }
        frame->show();
        // Lets Qt carry out pending layout and show events, so that geometry read afterwards is
        // settled.
        QApplication::processEvents();
    }

    QRect viewport() const { return area->viewport()->rect(); }

    // Owns the whole widget tree. The raw pointers below point into it and are valid only while
    // the frame lives.
    std::unique_ptr<QMainWindow> frame;
    QMdiArea* area = nullptr;
    std::vector<QMdiSubWindow*> subs;
    std::vector<QLineEdit*> entries;
};

using WindowArrangement = Frame;

TEST_F(WindowArrangement, TileFillsTheAreaWithoutOverlap) {
    open(3);
    runStandardAction(StdAction::Tile, frame.get(), "");
    // Three facts together prove an exact tiling: each window lies inside the viewport, no two
    // overlap, and their areas add up to the viewport's. A gap would pass the first two checks but
    // make the sum too small.
    int covered = 0;
    for (size_t i = 0; i < subs.size(); ++i) {
        const QRect g = subs[i]->geometry();
        EXPECT_TRUE(viewport().contains(g)) << i;
        covered += g.width() * g.height();
        // Starting at i + 1 compares each pair once and never a window with itself.
        for (size_t j = i + 1; j < subs.size(); ++j) {
            EXPECT_FALSE(g.intersects(subs[j]->geometry())) << i << " " << j;
        }
    }
    EXPECT_EQ(covered, viewport().width() * viewport().height());
}

TEST_F(WindowArrangement, CascadeFromAChildWindowStacksEveryWindow) {
    open(3);
    runStandardAction(StdAction::Tile, frame.get(), "");
    // The action comes from the widget inside a child window, as a child window's menu sends it.
    runStandardAction(StdAction::Cascade, subs[1]->widget(), "");
    // Stacking order lists the bottom window first, so each later window must lie further right
    // and down than the one before while still overlapping it. Tiling beforehand gives a start
    // without overlap, so the overlap must come from the cascade.
    const QList<QMdiSubWindow*> stacked = area->subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(stacked.size(), 3);
    for (int i = 1; i < stacked.size(); ++i) {
        EXPECT_GT(stacked[i]->x(), stacked[i - 1]->x());
        EXPECT_GT(stacked[i]->y(), stacked[i - 1]->y());
        EXPECT_TRUE(stacked[i]->geometry().intersects(stacked[i - 1]->geometry()));
    }
}

TEST_F(WindowArrangement, ArrangeIconsLinesMinimisedWindowsAlongTheBottom) {
    open(6);
    for (int i = 0; i < 5; ++i) {
        subs[i]->showMinimized();
    }
    QApplication::processEvents();
    // Scatters the minimised windows, so that they end up in line only if the action moves them.
    for (int i = 0; i < 5; ++i) subs[i]->move(250 + 10 * i, 100 + 20 * i);
    // The sixth window stays unminimised and must not be moved or resized by the action.
    const QRect normal = subs[5]->geometry();

    runStandardAction(StdAction::ArrangeIcons, frame.get(), "");

    // The size of a minimised window depends on the style, so it is measured, not assumed.
    const int iconWidth = subs[0]->width();
    const int iconHeight = subs[0]->height();
    const int perRow = viewport().width() / iconWidth;
    ASSERT_GE(perRow, 2);
    // Five windows must not fit in one row, or the wrap to a second row would go untested.
    ASSERT_LT(perRow, 5) << "the test needs a second row";
    for (int i = 0; i < 5; ++i) {
        // Rows are filled left to right and counted upwards from the bottom edge. With four per
        // row, window 4 gets row 1 and column 0, so its top is two icon heights above the bottom.
        const int row = i / perRow;
        const int column = i % perRow;
        EXPECT_EQ(subs[i]->pos(),
                  QPoint(column * iconWidth, viewport().height() - (row + 1) * iconHeight))
            << i;
    }
    EXPECT_EQ(subs[5]->geometry(), normal);
}

TEST_F(WindowArrangement, WindowWithoutAnAreaIsLeftAlone) {
    QWidget lone;
    lone.setGeometry(10, 10, 300, 200);
    lone.show();
    // None of these actions may rely on finding an MDI area; the size check shows the window
    // itself was not rearranged either.
    for (StdAction action : {StdAction::Tile, StdAction::Cascade, StdAction::ArrangeIcons}) {
        runStandardAction(action, &lone, "");
    }
    EXPECT_EQ(lone.size(), QSize(300, 200));
}

using Clipboard = Frame;

TEST_F(Clipboard, CutCopyAndPasteWorkOnTheFocusedEntry) {
    open(2);
    QClipboard* clipboard = QApplication::clipboard();
    typeInto(*entries[0], "Smith");
    // Copy and Cut work on the selection, so the whole text is selected first. The action is sent
    // to the frame, yet must reach the entry that has the focus.
    QTest::keyClick(entries[0], Qt::Key_A, Qt::ControlModifier);
    runStandardAction(StdAction::Copy, frame.get(), "");
    EXPECT_EQ(clipboard->text(), "Smith");
    EXPECT_EQ(entries[0]->text(), "Smith");

    typeInto(*entries[0], "Jones");
    QTest::keyClick(entries[0], Qt::Key_A, Qt::ControlModifier);
    runStandardAction(StdAction::Cut, frame.get(), "");
    EXPECT_EQ(clipboard->text(), "Jones");
    EXPECT_EQ(entries[0]->text(), "");

    // The clipboard still holds Jones from the cut above, and pasting inserts it at the cursor,
    // behind what was typed.
    typeInto(*entries[1], "Mr ");
    runStandardAction(StdAction::Paste, frame.get(), "");
    EXPECT_EQ(entries[1]->text(), "Mr Jones");
}

TEST_F(Clipboard, ReadOnlyEntryOnlyCopies) {
    open(1);
    QClipboard* clipboard = QApplication::clipboard();
    // A known text in the clipboard shows that the refused cut did not overwrite it, and gives the
    // paste something to insert.
    clipboard->setText("pasted");
    typeInto(*entries[0], "fixed");
    // Set only after typing, because a read-only line edit ignores typed keys.
    entries[0]->setReadOnly(true);
    QTest::keyClick(entries[0], Qt::Key_A, Qt::ControlModifier);
    runStandardAction(StdAction::Cut, frame.get(), "");
    EXPECT_EQ(entries[0]->text(), "fixed");
    EXPECT_EQ(clipboard->text(), "pasted");
    runStandardAction(StdAction::Paste, frame.get(), "");
    EXPECT_EQ(entries[0]->text(), "fixed");
    // Copy comes last because it replaces the clipboard text that the checks above depend on.
    runStandardAction(StdAction::Copy, frame.get(), "");
    EXPECT_EQ(clipboard->text(), "fixed");
}

TEST_F(Clipboard, ListCopiesTheHighlightedRowAndCutsNothing) {
    open(1);
    auto* list = new QTreeWidget(subs[0]->widget());
    list->setColumnCount(3);
    // The padding in the cells and the hidden third column are there to be left out of the copied
    // text.
    list->addTopLevelItem(new QTreeWidgetItem({"        1", "Adams", "x"}));
    list->addTopLevelItem(new QTreeWidgetItem({"        2", "Brown ", "y"}));
    list->setColumnHidden(2, true);
    list->show();
    clickRow(*list, list->indexFromItem(list->topLevelItem(1)));
    QApplication::clipboard()->setText("before");

    runStandardAction(StdAction::Cut, frame.get(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(list->topLevelItemCount(), 2);

    runStandardAction(StdAction::Copy, frame.get(), "");
    // Visible cells are trimmed and joined by a tab: the padded 2 and the blank after Brown lose
    // their spaces, and the hidden y is missing.
    EXPECT_EQ(QApplication::clipboard()->text(), "2\tBrown");
}

using PrintSetup = Frame;

// Looks through all button boxes below the dialog and gives null when none has the button.
QAbstractButton* dialogButton(QWidget& dialog, QDialogButtonBox::StandardButton which) {
    for (auto* box : dialog.findChildren<QDialogButtonBox*>())
        if (QAbstractButton* button = box->button(which)) return button;
    return nullptr;
}

QPrintDialog* openDialog(QWidget* frame) {
    // Hidden dialogs are passed over, so a finished one that still belongs to the frame is not
    // taken for the open one.
    for (QPrintDialog* dialog : frame->findChildren<QPrintDialog*>()) {
        if (dialog->isVisible()) return dialog;
    }
    return nullptr;
}

TEST_F(PrintSetup, DialogIsNonBlockingAndKeepsWhatWasChosen) {
    open(1);
    QTemporaryDir dir;
    QPrinter& printer = chosenPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("before.pdf"));
    // Starts as portrait, so that landscape at the end can only come from the dialog.
    printer.setPageOrientation(QPageLayout::Portrait);

    // Returns with the dialog still open: no nested event loop ran.
    runStandardAction(StdAction::PrintSetup, frame.get(), "");
    QPrintDialog* dialog = openDialog(frame.get());
    ASSERT_NE(dialog, nullptr);
    // The dialog must edit the shared printer itself, not a copy, for the choices to last.
    EXPECT_EQ(dialog->printer(), &printer);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);

    // A second request while it is open brings the same dialog forward.
    runStandardAction(StdAction::PrintSetup, frame.get(), "");
    EXPECT_EQ(frame->findChildren<QPrintDialog*>().size(), 1);

    // These object names belong to Qt's own print dialog, so the lookups depend on the dialog Qt
    // builds for this platform.
    auto* fileName = dialog->findChild<QLineEdit*>("filename");
    ASSERT_NE(fileName, nullptr);
    typeInto(*fileName, dir.filePath("chosen.pdf"));
    // Qt's own properties dialog runs modally; answer it once it is up.
    QTimer::singleShot(0, [] {
        QWidget* properties = QApplication::activeModalWidget();
        ASSERT_NE(properties, nullptr);
        auto* landscape = properties->findChild<QRadioButton*>("landscape");
        ASSERT_NE(landscape, nullptr);
        // On its round indicator.
        QTest::mouseClick(landscape, Qt::LeftButton, {}, QPoint(6, landscape->height() / 2));
        QTest::mouseClick(dialogButton(*properties, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    // This click returns only when the properties dialog has closed, so the timer that answers it
    // has to be set beforehand.
    QTest::mouseClick(dialog->findChild<QPushButton*>("properties"), Qt::LeftButton);
    QTest::mouseClick(dialogButton(*dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    QApplication::processEvents();

    EXPECT_EQ(printer.outputFileName(), dir.filePath("chosen.pdf"));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);

    // A cancelled setup leaves the chosen printer as it was.
    runStandardAction(StdAction::PrintSetup, frame.get(), "");
    dialog = openDialog(frame.get());
    ASSERT_NE(dialog, nullptr);
    // Something different is typed before cancelling; otherwise an unchanged file name would prove
    // nothing.
    typeInto(*dialog->findChild<QLineEdit*>("filename"), dir.filePath("dropped.pdf"));
    QTest::mouseClick(dialogButton(*dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(printer.outputFileName(), dir.filePath("chosen.pdf"));
}

}  // namespace
}  // namespace platform::detail

int main(int argc, char** argv) {
    // Must run before QApplication is created, which picks its platform plugin then. A value
    // already set is kept, so the tests can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets and the clipboard need a living application object, so it is created here and stays
    // alive until the tests have run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
