// Makes the README's pictures from the real windows, driven as a user would:
// the frame with a browse, the update form, the data-entry window, and the
// viewer with its search dialog. Run by scripts/screenshots.sh on an X server
// with a window manager, so that each picture is the area of the screen that
// its windows cover, frames and all.
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "data/student.h"
#include "platform/testing/driver.h"
#include "platform/windows/window_impl.h"
#include "tests/support/test_support.h"

namespace {

using platform::testing::Driver;
using platform::testing::TestWindow;

struct Sample {
    int studnum;
    const char *surname, *initials, *address, *birthdate, *sex;
};

// Birth dates are day numbers, as the browse's date picture reads them.
const Sample students[] = {
    {1001, "Abrahams", "JP", "12 Harbour Road, Simon's Town", "73912", "M"},
    {1002, "Botha", "AM", "4 Kloof Street, Gardens", "74088", "F"},
    {1003, "Cele", "TN", "88 Florida Road, Morningside", "74280", "M"},
    {1004, "Daniels", "R", "17 Main Road, Observatory", "73750", "F"},
    {1005, "Erasmus", "HJ", "3 Church Street, Stellenbosch", "74433", "M"},
    {1006, "Fourie", "ME", "51 Long Street, Cape Town", "74012", "F"},
    {1007, "Govender", "S", "9 Umgeni Road, Durban", "73877", "M"},
    {1008, "Hendricks", "LB", "26 Voortrekker Road, Bellville", "74160", "F"},
    {1009, "Jacobs", "DW", "140 Beach Road, Sea Point", "74301", "M"},
    {1010, "Khumalo", "NP", "7 Vilakazi Street, Soweto", "73999", "F"},
    {1011, "Louw", "C", "33 Dorp Street, Paarl", "74210", "M"},
    {1012, "Mokoena", "KT", "62 Jan Smuts Avenue, Parktown", "73820", "F"},
    {1013, "Naidoo", "V", "15 Point Road, Durban", "74355", "M"},
    {1014, "Olivier", "AE", "8 Oak Avenue, Kenilworth", "74120", "F"},
};

// The screen area that the windows cover, with their frames, as the user sees it.
bool shoot(Driver& driver, const std::vector<TestWindow>& windows, const std::string& path) {
    driver.runFor(800);  // the window manager frames and maps, the toolkit paints
    QRect area;
    for (const TestWindow& w : windows) {
        const QWidget* widget = w.impl()->topLevel();
        // A child window's frame is drawn by the toolkit, a top-level one's by the window manager.
        area |= widget->isWindow() ? widget->frameGeometry()
                                   : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
    const bool saved = QGuiApplication::primaryScreen()
                           ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                           .save(QString::fromStdString(path), "PNG");
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "could not write", path.c_str(), area.width(),
                area.height());
    return saved;
}

bool fail(const char* what) {
    std::fprintf(stderr, "screenshots: %s\n", what);
    return false;
}

bool run(const std::string& out) {
    Student().create();
    testsupport::Station station;
    for (const Sample& s : students)
        if (!station.insertStudent(s.studnum, s.surname, s.initials, s.address, s.birthdate, s.sex))
            return fail(station.error().c_str());

    Driver driver;
    QApplication::setWindowIcon(QIcon(":/icons/students.svg"));  // as start-up does
    driver.start(Main);
    TestWindow frame = driver.window("Application");
    if (!frame) return fail("no frame");
    // Made larger, as a user would, so that the browse fits in it.
    if (!frame.resize(700, 380)) return fail("the frame could not be resized");
    if (!frame.click("?Students")) return fail("no browse");
    TestWindow browse = driver.window("Browse the Student File");
    if (!browse || !browse.clickRow("?BROWSE:1", 3)) return fail("no browse rows");
    if (!shoot(driver, {frame}, out + "/frame-browse.png")) return false;

    if (!browse.click("?CHANGE:2")) return fail("no Change");
    TestWindow form = driver.window("Changing a Student Record");
    if (!form) return fail("no update form");
    if (!shoot(driver, {frame, form}, out + "/update-form.png")) return false;
    if (!form.click("?CANCEL")) return fail("no Cancel");

    if (!frame.click("?DataEntryForm")) return fail("no data-entry item");
    TestWindow entry = driver.window("Caption");
    if (!entry || !entry.click("?NEXT") || !entry.click("?NEXT")) return fail("no data entry");
    if (!shoot(driver, {entry}, out + "/data-entry.png")) return false;

    if (!entry.click("?BUTTON10")) return fail("no View Ascii Information");
    TestWindow viewer = driver.window("View an ASCII File");
    if (!viewer || !driver.runUntil([&] { return !driver.window("Reading File"); }))
        return fail("the viewer did not load");
    if (!viewer.click("?ASCIISEARCH")) return fail("no Find...");
    TestWindow search = driver.window("Searching Text...");
    if (!search || !search.type("?ASC1:SEARCHSTRING", "Tumbly")) return fail("no search dialog");
    return shoot(driver, {viewer, search}, out + "/viewer-search.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots OUTPUT_DIRECTORY (run where Tumbly.ASC is)\n");
        return 2;
    }
    if (!testsupport::useTestDataSource()) {
        fail("no data source");
        return 1;
    }
    return run(argv[1]) ? 0 : 1;
}
