/*
 * Runs windows under simulated user input and checks the events, bound variables and answers that
 * come out. A test hands procedure code to a Driver; there a Procedure opens a window from a
 * WindowDef, loops over its events and passes them to the test's handler. The test body finds the
 * window by its caption, types and clicks, and compares. Handler and body share the test's locals
 * by reference, so handlers copy out what the body must see. Expectations name controls by number,
 * which follows their order in the definition, so inserting or moving one shifts the numbers after
 * it.
 */
#include "platform/windows/window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/format.h"
#include "platform/queue.h"
#include "platform/strands/threads.h"
#include "platform/testing/driver.h"
#include "platform/windows/help_window.h"
#include "platform/windows/window_impl.h"

namespace platform {
namespace {

// Screenshots go to a directory of this run's own, so that runs by other
// users or at the same time never meet over a file; it goes when the run ends.
std::string screenshotPath(const std::string& name) {
    // Owns the directory: the constructor makes it and the destructor removes it with its
    // contents.
    struct Dir {
        // mkdtemp needs the six X at the end and replaces them in place, so afterwards path holds
        // the real name.
        std::string path = ::testing::TempDir() + "students-shots-XXXXXX";
        Dir() {
            // Without a directory of its own the run writes straight into the shared temporary
            // one. The destructor recognises this case by comparing path with TempDir().
            if (!mkdtemp(path.data())) path = ::testing::TempDir();
        }
        ~Dir() {
            std::error_code ignored;
            // In the fallback case path is the shared directory, and removing that would take
            // other programs' files along. The error code form keeps a failed removal from
            // throwing out of the destructor.
            if (path != ::testing::TempDir()) std::filesystem::remove_all(path, ignored);
        }
    };
    // Made on the first call and kept, so later screenshots land in the same directory.
    static const Dir dir;
    return dir.path + "/" + name;
}

using testing::Driver;
using testing::Key;

using Event = std::pair<int, int>;

// Opens the window and records every event but focus changes, handing each
// to the handler; the loop ends when the window closes.
struct Procedure {
    Window window;
    // Grows over the life of the object: a second run() appends to what the first one recorded.
    std::vector<Event> events;
    // May be empty. It is called after the event has been recorded, so events.back() is the
    // current event, unless that is EVENT_Selected, which is not in the list.
    std::function<void(Procedure&)> handler;
    bool ended = false;

    explicit Procedure(const WindowDef& def) : window(def) {}
    // Returns only when accept() says that the window has closed. It can be called again on the
    // same object, which opens the window anew.
    void run() {
        window.open();
        while (window.accept()) {
            // Focus moves would get between the events a test compares. Left out, an entry's
            // EVENT_Accepted and the button's that follows it are neighbours in the list, and
            // events.back() stays the last event of substance.
            if (window.event() != EVENT_Selected)
                events.emplace_back(window.event(), window.field());
            // Outside the condition above, so that a handler gets the focus changes too.
            if (handler) handler(*this);
        }
        ended = true;
    }
    bool saw(int event, int control) const {
        return std::find(events.begin(), events.end(), Event{event, control}) != events.end();
    }
};

// The form that many tests share. They use its numbers directly: 3 and 4 for the entries, 5 for
// OK, 6 for Exit. A new control belongs at the end, where a test that uses push_back gets 7 and 8.
WindowDef formDef() {
    WindowDef w;
    w.caption = "Form";
    w.width = 200;
    w.height = 100;
    w.font = {"MS Sans Serif", 8, false};
    w.flags = WinSystemMenu;
    ControlDef number = control(ControlKind::Entry, "?NUMBER", "", 50, 5, 60, 10);
    // With this picture the entry takes numbers only: "-42" is accepted, "12x" is not.
    number.picture = "n-13";
    ControlDef name = control(ControlKind::Entry, "?NAME", "", 50, 20, 60, 10, "", CtlUpper);
    // Six characters, the same as the Text<6> variables bound to it. With CtlUpper, "abcdefgh"
    // becomes "ABCDEF".
    name.picture = "s6";
    ControlDef close =
        control(ControlKind::Button, "?CLOSE", "E&xit", 150, 60, 40, 12, "", CtlBold);
    // The action follows the button's EVENT_Accepted: the window gets EVENT_CloseWindow and the
    // loop ends, unless the handler calls cycle().
    close.action = StdAction::Close;
    w.controls = {
        control(ControlKind::String, "?TITLE", "A form", 5, 1, DefaultSize, DefaultSize),  // 1
        control(ControlKind::Prompt, "?NUMBER:PROMPT", "&Number:", 5, 5, 40, 10),          // 2
        number,                                                                            // 3
        name,                                                                              // 4
        control(ControlKind::Button, "?OK", "OK", 100, 60, 40, 12, "", CtlDefault),        // 5
        close,                                                                             // 6
    };
    return w;
}

// However the button is pressed, what was typed into the control with the
// focus is its variable's and reported before the button's event, as when the
// focus leaves it by Tab.
TEST(Window, APressedButtonTakesTheTextOfTheFocusedControlFirst) {
    Driver d;
    Text<20> name;
    Text<6> code;
    Text<200> notes;
    std::vector<Event> events;
    // What the watched variable contained at the moment the button's event was handled. Reading
    // the variable later in the test body could not tell whether the text was stored before that
    // event or after it.
    std::string heldAtGo;
    // Set by the test body before each press and read by the handler; while it is null the handler
    // takes no sample.
    FieldRef* watched = nullptr;
    FieldRef fields[] = {&name, &code, &notes};
    d.start([&] {
        WindowDef def;
        def.caption = "Keys";
        def.width = 200;
        def.height = 100;
        def.flags = WinSystemMenu;
        // The menu has no name and so takes no number, which leaves -1, the first menu number, to
        // ?RUN.
        ControlDef actions = control(ControlKind::Menu, "", "&Actions", 0, 0, 0, 0);
        actions.children = {control(ControlKind::MenuItem, "?RUN", "&Run", 0, 0, 0, 0)};
        def.menus = {actions};
        def.controls = {
            control(ControlKind::Entry, "?NAME", "", 5, 5, 80, 10, "s20"),
            control(ControlKind::Entry, "?CODE", "", 5, 20, 40, 10, "s6", CtlUpper),
            control(ControlKind::TextBox, "?NOTES", "", 5, 35, 120, 40),
            control(ControlKind::Button, "?GO", "&Go", 150, 80, 40, 12, "", CtlDefault),
        };
        Procedure proc(def);
        // Controls count from 1 and the array from 0: control 1 gets fields[0], the name.
        for (int n = 1; n <= 3; ++n) proc.window.bind(n, fields[n - 1]);
        proc.handler = [&](Procedure& me) {
            events = me.events;
            // 4 is ?GO and -1 is ?RUN, the two things that the ways below press.
            const bool pressed = me.window.field() == 4 || me.window.field() == -1;
            if (me.window.event() == EVENT_Accepted && pressed && watched)
                heldAtGo = variableText(*watched, {});
        };
        proc.run();
    });
    auto w = d.window("Keys");
    // The fourth member, pressed, is the number expected with the event: four ways reach the
    // button, the last one the menu item.
    const struct {
        const char* way;
        std::function<bool()> press;
        int pressed;
    } ways[] = {
        {"access key", [&] { return w.keys("Alt+G"); }, 4},
        {"Space on the button", [&] { return w.press("?GO", Key::Space); }, 4},
        {"Enter on the default button", [&] { return w.keys("Enter"); }, 4},
        {"click", [&] { return w.click("?GO"); }, 4},
        {"menu command", [&] { return w.click("?RUN"); }, -1},
    };
    // What is typed and what the variable must contain afterwards; only ?CODE changes its text, to
    // upper case.
    const struct {
        const char* use;
        int number;
        const char* typed;
        const char* held;
    } controls[] = {
        {"?NAME", 1, "Smith", "Smith"},
        {"?CODE", 2, "ab", "AB"},
        {"?NOTES", 3, "one\ntwo", "one\ntwo"},
    };
    int round = 0;
    for (const auto& c : controls) {
        for (const auto& way : ways) {
            // A text box takes Enter as a new line.
            if (c.number == 3 && std::string(way.way).rfind("Enter", 0) == 0) continue;
            SCOPED_TRACE(std::string(c.use) + " and " + way.way);
            watched = &fields[c.number - 1];
            // No entry can produce this text, so a press that brings no event fails the comparison
            // instead of passing on the last round's value.
            heldAtGo = "<none>";
            // A text of its own each round: the one before is in the variable.
            const std::string n = std::to_string(++round);
            ASSERT_TRUE(w.type(c.use, c.typed + n));
            ASSERT_TRUE(way.press());
            EXPECT_EQ(heldAtGo, c.held + n)
                << "what the variable held when the button's event came";
            ASSERT_GE(events.size(), 2u);
            // The entry's own event must come directly before the button's. Events of earlier
            // rounds are still in the list, so only its last two count.
            EXPECT_EQ(events[events.size() - 2], Event(EVENT_Accepted, c.number));
            EXPECT_EQ(events.back(), Event(EVENT_Accepted, way.pressed));
        }
    }
}

TEST(Window, EventsArriveInOrderAndPostRunsAfterTheCurrentEvent) {
    Driver d;
    // Lets the test body read the events of a Procedure that lives inside the lambda; valid only
    // while run() is in progress there.
    Procedure* p = nullptr;
    std::vector<std::string> order;
    d.start([&] {
        Procedure proc(formDef());
        p = &proc;
        proc.handler = [&](Procedure& me) {
            if (me.window.event() == EVENT_Accepted && me.window.field() == 5) {
                // Posted before "ok handled" is noted, yet expected after it: post() queues the
                // event for a later turn of the loop and does not call the handler from inside the
                // handler.
                me.window.post(EVENT_NewSelection, 3);
                order.push_back("ok handled");
            }
            if (me.window.event() == EVENT_NewSelection) order.push_back("posted ran");
        };
        proc.run();
        // proc goes away as the lambda ends, so the pointer must not outlive this line.
        p = nullptr;
    });
    auto w = d.window("Form");
    ASSERT_TRUE(w.isOpen());
    ASSERT_FALSE(p->events.empty());
    // Events of the window as a whole carry 0 as their control number.
    EXPECT_EQ(p->events.front(), Event(EVENT_OpenWindow, 0));
    // Names are found without regard to case: the definition says "?OK".
    EXPECT_EQ(w.number("?ok"), 5);
    ASSERT_TRUE(w.click("?OK"));
    EXPECT_EQ(order, (std::vector<std::string>{"ok handled", "posted ran"}));
    // At least the opening, the press of OK and the posted event.
    ASSERT_GE(p->events.size(), 3u);
    EXPECT_EQ(p->events[p->events.size() - 2], Event(EVENT_Accepted, 5));
    EXPECT_EQ(p->events.back(), Event(EVENT_NewSelection, 3));
    // Exit carries the close action: close event, then the loop ends.
    ASSERT_TRUE(w.click("?CLOSE"));
    EXPECT_TRUE(d.ended());
    EXPECT_FALSE(w);
}

TEST(Window, CycleSkipsTheStandardAction) {
    Driver d;
    // Switched by the test body between inputs; the handler reads it afresh at each event.
    bool keepOpen = true;
    std::vector<Event> seen;
    bool ended = false;
    d.start([&] {
        Procedure proc(formDef());
        proc.handler = [&](Procedure& me) {
            // Covers both ways to close: the window's close event and the press of Exit, which is
            // control 6.
            if (keepOpen && (me.window.event() == EVENT_CloseWindow ||
                             (me.window.event() == EVENT_Accepted && me.window.field() == 6)))
                me.window.cycle();
        };
        proc.run();
        // Copied after the loop, because proc ends with the lambda while the count below still
        // needs its events.
        seen = proc.events;
        ended = true;
    });
    auto w = d.window("Form");
    ASSERT_TRUE(w.click("?CLOSE"));
    EXPECT_TRUE(w.isOpen());
    ASSERT_TRUE(w.closeBox());
    EXPECT_TRUE(w.isOpen());
    keepOpen = false;
    ASSERT_TRUE(w.click("?CLOSE"));
    EXPECT_TRUE(ended);
    // The first press of Exit is cycled before it can cause a close event. The close box brings
    // one, and the last press of Exit the other. A cycle() that did not stop the button's action
    // would make it three.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Event(EVENT_CloseWindow, 0)), 2);
}

TEST(Window, EntriesCheckNumbersCutTextAndAcceptAllStopsOnTheFirstFailure) {
    Driver d;
    std::int32_t number = 7;
    Text<6> name;
    std::vector<Event> events;
    bool completedInPass = false;
    // Points into the Procedure on the strand. The window stays open to the end of this test, so
    // the pointer holds for the checks below.
    Window* win = nullptr;
    d.start([&] {
        Procedure proc(formDef());
        win = &proc.window;
        proc.window.bind(3, &number);
        proc.window.bind(4, &name);
        proc.handler = [&](Procedure& me) {
            if (me.window.event() == EVENT_Accepted && me.window.field() == 5)
                me.window.selectAll();
            // Has to be sampled here: by the time the test body runs again, the pass is over and
            // inAcceptAll() is false.
            if (me.window.event() == EVENT_Completed) completedInPass = me.window.inAcceptAll();
            events = me.events;
        };
        proc.run();
    });
    auto w = d.window("Form");
    EXPECT_EQ(w.text("?NUMBER"), "7");

    ASSERT_TRUE(w.type("?NAME", "abcdefgh"));
    EXPECT_EQ(name.str(), "");  // handed over only as the focus leaves it
    ASSERT_TRUE(w.keys("Tab"));
    EXPECT_EQ(name.str(), "ABCDEF");
    EXPECT_EQ(w.text("?NAME"), "ABCDEF");
    // Capacities count characters, also those outside the basic plane.
    ASSERT_TRUE(w.type("?NAME", "\U0001F600\U0001F601\U0001F602\U0001F923\U0001F603é\U0001F605"));
    ASSERT_TRUE(w.keys("Tab"));
    EXPECT_EQ(name.str(), "\U0001F600\U0001F601\U0001F602\U0001F923\U0001F603É");

    ASSERT_TRUE(w.type("?NUMBER", "12x"));
    ASSERT_TRUE(w.keys("Tab"));
    // Refused text does not reach the variable, which keeps its 7, and stays in the entry where
    // the user can correct it. No EVENT_Accepted is reported for it either.
    EXPECT_EQ(number, 7);
    EXPECT_EQ(w.text("?NUMBER"), "12x");
    const auto acceptedEntry = std::count(events.begin(), events.end(), Event(EVENT_Accepted, 3));
    EXPECT_EQ(acceptedEntry, 0);

    // The pass now meets the "12x" still in ?NUMBER: it stops there, puts the focus back on
    // control 3 and leaves no flag behind.
    ASSERT_TRUE(w.click("?OK"));
    EXPECT_EQ(std::count(events.begin(), events.end(), Event(EVENT_Completed, 0)), 0);
    EXPECT_EQ(w.focus(), 3);
    EXPECT_FALSE(win->inAcceptAll());

    ASSERT_TRUE(w.type("?NUMBER", "-42"));
    ASSERT_TRUE(w.keys("Tab"));
    EXPECT_EQ(number, -42);
    ASSERT_TRUE(w.click("?OK"));
    // With "-42" in place nothing stops the pass, so its completion is the last event.
    EXPECT_EQ(events.back(), Event(EVENT_Completed, 0));
    EXPECT_TRUE(completedInPass);
    // EVENT_Completed still belongs to the pass, so whatever is pending has to finish before the
    // flag is looked at.
    d.runUntilIdle();
    EXPECT_FALSE(win->inAcceptAll());
}

// A string (1) and a prompt (2) pass the focus on to the entry after them (3).
TEST(Window, SelectOnATextGivesTheFocusToTheNextControlThatTakesIt) {
    for (int text : {1, 2}) {
        Driver d;
        d.start([&] {
            Procedure proc(formDef());
            proc.handler = [text](Procedure& me) {
                // Asked for while the window opens, so the result also shows that this wins over
                // the default choice of the first control.
                if (me.window.event() == EVENT_OpenWindow) me.window.select(text);
            };
            proc.run();
        });
        EXPECT_EQ(d.window("Form").focus(), 3) << text;
    }
}

// A queue record for the list tests.
struct Row {
    std::int32_t Num = 0;
    Text<20> Name;
    // The order here is the order of the list's columns: the first column shows Num, the second
    // Name. A list without a format shows only the first entry, so swapping the two would change
    // both kinds of list.
    FieldList fields() { return {&Num, &Name}; }
};

// The list is control 1 and the button 2. The flags decide who moves the list: with CtlImmediate
// it only reports what the user asks for, without it the list scrolls and selects by itself.
WindowDef listDef(unsigned flags) {
    WindowDef w;
    w.caption = "List";
    w.width = 200;
    w.height = 120;
    w.font = {"MS Sans Serif", 8, false};
    w.flags = WinSystemMenu;
    ControlDef list = control(ControlKind::List, "?LIST", "", 5, 5, 150, 80, "", flags);
    // Two columns, each with a heading and a picture. The first picture pads to seven characters,
    // so 1000 appears as "   1000".
    list.format = "40R|M~Number~@n-7@80L|M~Name~@s20@";
    ControlDef below = control(ControlKind::Button, "?BELOW", "Below", 5, 100, 40, 12);
    // The button stands below the list so that a test can see whether it moves along when the list
    // grows.
    w.controls = {list, below};
    return w;
}

TEST(Window, ImmediateListReportsScrollingAndDoesNotMove) {
    Queue<Row> q;  // before the driver: its end still paints the list that shows q
    Driver d;
    for (int i = 1; i <= 5; ++i) {
        // The record is put together in the queue's buffer and add() stores it, so the same buffer
        // serves for the next one.
        q.buffer.Num = i * 1000;
        q.buffer.Name = "Name " + std::to_string(i);
        q.add();
    }
    std::vector<std::pair<Event, int>> seen;  // event and the key code with it
    // No thumb position is -1, so the value shows whether a drag event came at all.
    int thumbAtDrag = -1;
    Window* win = nullptr;
    d.start([&] {
        Procedure proc(listDef(CtlImmediate | CtlVScroll));
        win = &proc.window;
        proc.window.bindList(1, q);
        // These keys are reported as EVENT_AlertKey with their key code, once alerted for control
        // 1.
        for (int k : {KeyDoubleClick, KeyInsert, KeyDelete, KeyCtrlEnter}) proc.window.alert(1, k);
        proc.handler = [&](Procedure& me) {
            // The key code is taken together with the event, because later input replaces it.
            seen.push_back({{me.window.event(), me.window.field()}, keyCode()});
            if (me.window.event() == EVENT_ScrollDrag) thumbAtDrag = me.window.thumb(1);
            if (me.window.event() == EVENT_OpenWindow) {
                // Row 2 and thumb position 30 are the marks for what follows. The handler never
                // answers a scroll request, so if either changes on such a request, the list has
                // moved by itself.
                me.window.setSelected(1, 2);
                me.window.setThumb(1, 30);
            }
        };
        proc.run();
    });
    auto w = d.window("List");
    EXPECT_EQ(w.rows("?LIST"), 5);
    EXPECT_EQ(w.row("?LIST", 1), (std::vector<std::string>{"   1000", "Name 1"}));
    EXPECT_EQ(w.highlighted("?LIST"), 2);
    EXPECT_EQ(w.thumb("?LIST"), 30);
    EXPECT_TRUE(w.screenshot(screenshotPath("immediate_list.png")));

    // Every scroll request tells its key or button, so that no earlier right
    // click is taken for this input's.
    const std::tuple<Key, int, int> keys[] = {
        {Key::Up, EVENT_ScrollUp, KeyUp},
        {Key::Down, EVENT_ScrollDown, KeyDown},
        {Key::PageUp, EVENT_PageUp, KeyPageUp},
        {Key::PageDown, EVENT_PageDown, KeyPageDown},
        {Key::CtrlHome, EVENT_ScrollTop, KeyCtrlHome},
        {Key::CtrlEnd, EVENT_ScrollBottom, KeyCtrlEnd},
    };
    // One key, one event: a second event would mean that the list had also selected a row or
    // scrolled on its own account.
    for (const auto& [key, event, code] : keys) {
        seen.clear();
        ASSERT_TRUE(w.press("?LIST", key));
        ASSERT_EQ(seen.size(), 1u) << event;
        EXPECT_EQ(seen[0], std::make_pair(Event(event, 1), code));
        EXPECT_EQ(w.highlighted("?LIST"), 2);
    }
    seen.clear();
    // Leaves the right button as the last key code. The wheel events must then report KeyNone, not
    // this leftover. The click's own event is seen[0], which is why three are expected.
    ASSERT_TRUE(w.rightClickRow("?LIST", 2));
    ASSERT_TRUE(w.wheel("?LIST", 1));
    ASSERT_TRUE(w.wheel("?LIST", -1));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], std::make_pair(Event(EVENT_ScrollUp, 1), int(KeyNone)));
    EXPECT_EQ(seen[2], std::make_pair(Event(EVENT_ScrollDown, 1), int(KeyNone)));
    EXPECT_EQ(w.thumb("?LIST"), 30);

    const std::pair<testing::ScrollBarPart, int> parts[] = {
        {testing::ScrollBarPart::ArrowUp, EVENT_ScrollUp},
        {testing::ScrollBarPart::ArrowDown, EVENT_ScrollDown},
        {testing::ScrollBarPart::PageUp, EVENT_PageUp},
        {testing::ScrollBarPart::PageDown, EVENT_PageDown},
    };
    for (const auto& [part, event] : parts) {
        // Again sets the right button as the last code, so that KeyLeftButton below can only come
        // from the scroll bar. The clear comes after it to drop the click's own event.
        ASSERT_TRUE(w.rightClickRow("?LIST", 2));
        seen.clear();
        ASSERT_TRUE(w.clickScrollBar("?LIST", part));
        ASSERT_EQ(seen.size(), 1u) << event;
        EXPECT_EQ(seen[0], std::make_pair(Event(event, 1), int(KeyLeftButton)));
        EXPECT_EQ(w.thumb("?LIST"), 30);
    }

    ASSERT_TRUE(w.rightClickRow("?LIST", 2));
    seen.clear();
    ASSERT_TRUE(w.dragThumb("?LIST", 75));
    // A whole drag brings a single event. The handler has read 75 from thumb() during it, so the
    // new position is known by the time the event is handled.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(Event(EVENT_ScrollDrag, 1), int(KeyLeftButton)));
    EXPECT_EQ(thumbAtDrag, 75);

    // From here selections are expected: a click on a row does move the highlight in an immediate
    // list, unlike the scroll requests above.
    seen.clear();
    ASSERT_TRUE(w.clickRow("?LIST", 4));
    EXPECT_EQ(w.highlighted("?LIST"), 4);
    ASSERT_TRUE(w.rightClickRow("?LIST", 3));
    EXPECT_EQ(w.highlighted("?LIST"), 3);
    // Row 3 is already highlighted, and still the first click of the pair reports a new selection.
    // The second arrives as the alerted double click.
    ASSERT_TRUE(w.doubleClickRow("?LIST", 3));
    ASSERT_TRUE(w.press("?LIST", Key::Insert));
    ASSERT_TRUE(w.press("?LIST", Key::Delete));
    ASSERT_TRUE(w.press("?LIST", Key::CtrlEnter));
    // Seven events for six inputs, as the double click counts for two.
    std::vector<std::pair<Event, int>> wanted = {
        {{EVENT_NewSelection, 1}, KeyLeftButton}, {{EVENT_NewSelection, 1}, KeyRightButton},
        {{EVENT_NewSelection, 1}, KeyLeftButton}, {{EVENT_AlertKey, 1}, KeyDoubleClick},
        {{EVENT_AlertKey, 1}, KeyInsert},         {{EVENT_AlertKey, 1}, KeyDelete},
        {{EVENT_AlertKey, 1}, KeyCtrlEnter},
    };
    EXPECT_EQ(seen, wanted);

    EXPECT_TRUE(w.thumbVisible("?LIST"));
    // Takes effect on the open window. With the bar gone there is no arrow to hit, so
    // clickScrollBar() returns false.
    win->setVScroll(1, false);
    EXPECT_FALSE(w.thumbVisible("?LIST"));
    EXPECT_FALSE(w.clickScrollBar("?LIST", testing::ScrollBarPart::ArrowDown));
}

TEST(Window, ListItemsFollowTheHeightAndControlsBelowMoveAlong) {
    Queue<Row> q;  // before the driver: its end still paints the list that shows q
    Driver d;
    Window* win = nullptr;
    d.start([&] {
        Procedure proc(listDef(CtlImmediate | CtlVScroll));
        win = &proc.window;
        proc.window.bindList(1, q);
        proc.run();
    });
    auto w = d.window("List");
    // The queue is empty in this test, so listItems() is the number of rows that fit into the list
    // and not the number of records.
    const int before = win->listItems(1);
    EXPECT_GT(before, 2);
    EXPECT_EQ(w.listItems("?LIST"), before);
    const int height = w.clientHeight();
    ASSERT_TRUE(w.resize(400, height + 200));
    // The extra 200 of client height must reach the list as room for more than five further rows,
    // not stay as empty space below it.
    EXPECT_GT(win->listItems(1), before + 5);
    // The click works only if the button has moved out of the grown list's way.
    EXPECT_TRUE(w.click("?BELOW"));
    ASSERT_TRUE(w.resize(400, height));
    // Back at the old height the count is exactly the old one, so resizing leaves no rounding
    // behind.
    EXPECT_EQ(win->listItems(1), before);
}

TEST(Window, ListWithoutFormatShowsTheFirstFieldAndMovesByItself) {
    Queue<Row> q;  // before the driver: its end still paints the list that shows q
    Driver d;
    for (int i = 1; i <= 3; ++i) {
        q.buffer.Num = i;
        q.buffer.Name = "x";
        q.add();
    }
    std::vector<Event> events;
    d.start([&] {
        // No CtlImmediate here, so the list handles its keys itself.
        WindowDef def = listDef(CtlVScroll);
        // Without a format there is one column, the first entry of Row::fields(): row 2 shows "2"
        // and no name.
        def.controls[0].format.clear();
        Procedure proc(def);
        proc.window.bindList(1, q);
        proc.handler = [&](Procedure& me) { events = me.events; };
        proc.run();
    });
    auto w = d.window("List");
    EXPECT_EQ(w.row("?LIST", 2), (std::vector<std::string>{"2"}));
    ASSERT_TRUE(w.clickRow("?LIST", 1));
    ASSERT_TRUE(w.press("?LIST", Key::Down));
    // Down moves the highlight from row 1 to row 2 with no help from the handler, and the
    // procedure hears of it as a new selection.
    EXPECT_EQ(w.highlighted("?LIST"), 2);
    EXPECT_EQ(events.back(), Event(EVENT_NewSelection, 1));
}

TEST(Window, PopupListsItemsAndReturnsTheChoice) {
    Driver d;
    std::vector<int> results;
    d.start([&] {
        Procedure proc(formDef());
        proc.handler = [&](Procedure& me) {
            if (me.window.event() == EVENT_Accepted && me.window.field() == 5) {
                // Stands for the right click that normally opens such a menu, so that there is a
                // code for popup() to clear.
                setKeyCode(KeyRightButton);
                // Items are separated by a bar, and a leading ~ disables one. The call returns
                // only when the menu closes, so the test body works on the open menu while this
                // handler is still waiting.
                results.push_back(popup("&Insert|~&Change|&Delete"));
                // The click that opened the menu has been answered.
                EXPECT_EQ(keyCode(), KeyNone);
            }
        };
        proc.run();
    });
    auto w = d.window("Form");
    ASSERT_TRUE(w.click("?OK"));
    ASSERT_TRUE(d.popupOpen());
    const auto items = d.popupItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "&Insert");
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].text, "&Change");
    EXPECT_FALSE(items[1].enabled);
    EXPECT_TRUE(w.inputEnabled()) << "the window behind an open menu is not greyed out";
    // A disabled item cannot be chosen, and the attempt leaves the menu open for the next line.
    EXPECT_FALSE(d.choose(2));
    ASSERT_TRUE(d.choose(3));
    EXPECT_FALSE(d.popupOpen());
    ASSERT_TRUE(w.click("?OK"));
    ASSERT_TRUE(d.choose(0));
    // Choices count from 1 and include disabled items, so &Delete is 3. Closing the menu without a
    // choice gives 0.
    EXPECT_EQ(results, (std::vector<int>{3, 0}));
}

// The driver finds a window by its caption, so tests with several forms need a different one for
// each.
WindowDef namedDef(const char* caption) {
    WindowDef w = formDef();
    w.caption = caption;
    return w;
}

// A window object opened again starts where a new one does: on its first
// control that takes the focus, with that entry's text selected, so that
// what is typed replaces it; not on the control it was left on.
TEST(Window, OpenedAgainAWindowStartsOnItsFirstControlWithItsTextSelected) {
    Driver d;
    std::int32_t number = 42;
    Text<6> name;
    d.startStrand([&] {
        // Opened over a window of its strand, as a dialog is.
        Window under(namedDef("Under"));
        under.open();
        // One object for both rounds, since the test is about what a window keeps from one opening
        // to the next.
        Procedure proc(formDef());
        proc.window.bind(3, &number);
        proc.window.bind(4, &name);
        proc.run();
        proc.run();
    });
    auto w = d.window("Form");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(w.focus(), 3);
        // Typed wherever the focus is, without selecting first. If the old text were not selected,
        // the 7 would join it, as in "427", instead of replacing it.
        ASSERT_TRUE(w.typeText("7"));
        EXPECT_EQ(w.text("?NUMBER"), "7");
        // Takes the focus to control 4, so the window closes away from its first entry and the
        // next round has something to get wrong.
        ASSERT_TRUE(w.type("?NAME", "ab"));
        // The access key of "E&xit". It ends the first run(), and the second opens the window
        // under the same caption, so w serves for both rounds.
        ASSERT_TRUE(w.keys("Alt+X"));
        EXPECT_EQ(number, 7);
        // Puts a different value back, so that the 7 found in the second round was stored by that
        // round.
        number = 42;
    }
    EXPECT_FALSE(w.isOpen());
}

// Escape answers as the button that declines, where there is one, and as OK
// where OK is all there is to say; it never says Yes or Retry.
TEST(Window, EscapeAnswersAMessageWithItsCancelNoOrOk) {
    Driver d;
    const struct {
        int buttons;
        int answer;  // 0: the message stays open
    } cases[] = {
        {BtnOK, BtnOK},
        {BtnYes, 0},
        {BtnRetry, 0},
        {BtnYes + BtnRetry, 0},
        {BtnOK + BtnYes, BtnOK},
        {BtnOK + BtnCancel, BtnCancel},
        {BtnYes + BtnNo, BtnNo},
        {BtnYes + BtnNo + BtnCancel, BtnCancel},
        {BtnRetry + BtnCancel, BtnCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons);
        int answer = -1;
        // The strand consists of the message alone and ends with its answer. No default button is
        // given, so Escape cannot be taken for one.
        d.startStrand([&] { answer = message("Sure?", "Question", Icon::Question, c.buttons, 0); });
        ASSERT_TRUE(d.messageOpen());
        ASSERT_TRUE(d.keys("Esc"));
        if (c.answer == 0) {
            EXPECT_TRUE(d.messageOpen());
            // Still the starting value, as message() has not returned.
            EXPECT_EQ(answer, -1);
            // Gives the lowest set bit, one button that the message really has: 12 & -12 is 4. The
            // message must be closed before the next case opens its own.
            ASSERT_TRUE(d.answer(c.buttons & -c.buttons));
        } else {
            EXPECT_FALSE(d.messageOpen());
            EXPECT_EQ(answer, c.answer);
        }
    }
}

// F1 asks for the help of the window that has the focus; Escape closes help.
TEST(Window, F1ShowsTheWindowsHelpAndEscapeClosesIt) {
    Driver d;
    // Topics are registered before the windows open. Each form names its topic in def.help and
    // carries the same text as its caption.
    registerHelp({{"Test:Form", "The form", "<p>About the form.</p>"},
                  {"Test:Other", "The other", "<p>About the other.</p>"}});
    // Both windows are open at once, each on its own strand, so that F1 has to pick the right
    // topic by the focus and not by the last window opened.
    for (const char* topic : {"Test:Form", "Test:Other"}) {
        d.startStrand([topic] {
            WindowDef def = namedDef(topic);
            def.help = topic;
            // The unnamed Procedure lives until the end of the full expression, that is, until
            // run() returns.
            Procedure(def).run();
        });
    }
    for (const char* topic : {"Test:Form", "Test:Other"}) {
        SCOPED_TRACE(topic);
        auto w = d.window(topic);
        // Typing brings this form the focus, which decides whose help F1 shows.
        ASSERT_TRUE(w.type("?NAME", "ab"));
        ASSERT_TRUE(w.keys("F1"));
        EXPECT_TRUE(detail::helpWindow().isVisible());
        EXPECT_EQ(detail::helpWindow().currentTopic().toStdString(), topic);
        EXPECT_EQ(QApplication::activeWindow(), &detail::helpWindow());
        // Sent through the driver and not through w, because the help window is the active one
        // now.
        ASSERT_TRUE(d.keys("Esc"));
        EXPECT_FALSE(detail::helpWindow().isVisible());
    }
}

TEST(Window, MessageBlocksOnlyItsOwnStrandAndReturnsTheButton) {
    Driver d;
    int answer = -1;
    int regained = 0;
    std::vector<Event> second;
    d.start([&] {
        startStrand(
            [&] {
                Procedure proc(namedDef("Second"));
                proc.handler = [&](Procedure& me) { second = me.events; };
                proc.run();
            },
            25000);
        Procedure proc(namedDef("First"));
        proc.handler = [&](Procedure& me) {
            if (me.window.event() == EVENT_Accepted && me.window.field() == 5)
                answer = message("Sure?", "Question", Icon::Question, BtnYes + BtnNo, BtnNo);
            // A message raised while the focus comes back is part of that: no loop.
            if (me.window.event() == EVENT_GainFocus && ++regained == 1)
                message("Again?", "Question", Icon::Question, BtnOK, BtnOK);
        };
        proc.run();
    });
    auto first = d.window("First");
    auto other = d.window("Second");
    // Second opened last: coming to First from it is regaining the focus, and
    // a message raised then is part of that, not a cause of another.
    ASSERT_TRUE(first.activate());
    ASSERT_TRUE(d.messageOpen());
    EXPECT_EQ(d.message().text, "Again?");
    ASSERT_TRUE(d.answer(BtnOK));
    EXPECT_FALSE(d.messageOpen());
    // Closing "Again?" returned the focus to First without a second EVENT_GainFocus.
    EXPECT_EQ(regained, 1);

    ASSERT_TRUE(first.click("?OK"));
    ASSERT_TRUE(d.messageOpen());
    const auto info = d.message();
    EXPECT_EQ(info.caption, "Question");
    EXPECT_EQ(info.text, "Sure?");
    EXPECT_EQ(info.buttons, BtnYes + BtnNo);
    EXPECT_EQ(info.defaultButton, BtnNo);
    EXPECT_EQ(info.icon, Icon::Question);
    // The message belongs to First's strand, so First takes no input and the click fails. Second
    // is on another strand and goes on handling events meanwhile.
    EXPECT_FALSE(first.inputEnabled());
    EXPECT_FALSE(first.click("?OK"));
    EXPECT_TRUE(other.inputEnabled());
    ASSERT_TRUE(other.click("?OK"));
    EXPECT_EQ(second.back(), Event(EVENT_Accepted, 5));
    // First's handler is still inside message(), although Second has just handled a press.
    EXPECT_EQ(answer, -1);
    ASSERT_TRUE(d.answer(BtnYes));
    EXPECT_EQ(answer, BtnYes);
    // The window is active again as its message closes.
    EXPECT_EQ(regained, 2);
    EXPECT_FALSE(d.messageOpen());
    EXPECT_TRUE(first.inputEnabled());
}

TEST(Window, AWindowOpenedOnTheStrandBlocksItsOthersUntilItClosesThenFocusReturns) {
    Driver d;
    std::vector<Event> outer;
    d.start([&] {
        Procedure proc(namedDef("Outer"));
        proc.handler = [&](Procedure& me) {
            outer = me.events;
            if (me.window.event() == EVENT_Accepted && me.window.field() == 5) {
                // Opened inside Outer's handler: Outer's loop does not reach its next accept()
                // until inner.run() has returned.
                Procedure inner(namedDef("Inner"));
                inner.run();
            }
        };
        proc.run();
    });
    auto w = d.window("Outer");
    ASSERT_TRUE(w.click("?OK"));
    auto inner = d.window("Inner");
    ASSERT_TRUE(inner.isOpen());
    EXPECT_FALSE(w.inputEnabled());
    EXPECT_TRUE(inner.inputEnabled());
    ASSERT_TRUE(inner.click("?CLOSE"));
    EXPECT_FALSE(inner);
    EXPECT_TRUE(w.inputEnabled());
    // Queued as Inner closes and handled once Outer's loop turns again, so it comes after the
    // press of OK that opened Inner.
    EXPECT_EQ(outer.back(), Event(EVENT_GainFocus, 0));
}

TEST(Window, SheetTabChangeReportsAndStoresTheTabText) {
    Driver d;
    Text<80> currentTab;
    std::vector<Event> events;
    d.start([&] {
        WindowDef def = formDef();
        ControlDef sheet = control(ControlKind::Sheet, "?SHEET", "", 2, 2, 190, 90);
        ControlDef first = control(ControlKind::Tab, "", "First", 0, 0, DefaultSize, DefaultSize);
        // Tabs have no name and take no number, while the controls on them do. Numbers run through
        // the children before going on to the next control: sheet 1, the two strings 2 and 3, the
        // button 4.
        first.children = {control(ControlKind::String, "?ON:FIRST", "one", 10, 30, 40, 10)};
        ControlDef second =
            control(ControlKind::Tab, "", "&Second", 0, 0, DefaultSize, DefaultSize);
        second.children = {control(ControlKind::String, "?ON:SECOND", "two", 10, 30, 40, 10)};
        sheet.children = {first, second};
        def.controls = {sheet, control(ControlKind::Button, "?AFTER", "After", 150, 80, 40, 12)};
        Procedure proc(def);
        // The variable bound to a sheet receives the text of its current tab.
        proc.window.bind(1, &currentTab);
        proc.handler = [&](Procedure& me) { events = me.events; };
        proc.run();
    });
    auto w = d.window("Form");
    EXPECT_EQ(w.number("?ON:FIRST"), 2);
    EXPECT_EQ(w.number("?ON:SECOND"), 3);
    EXPECT_EQ(w.number("?AFTER"), 4);
    // Filled in by opening the window, before any tab has been chosen.
    EXPECT_EQ(currentTab.str(), "First");
    EXPECT_TRUE(w.visible("?ON:FIRST"));
    EXPECT_FALSE(w.visible("?ON:SECOND"));
    // Tabs count from 0 here, so 1 is the second.
    ASSERT_TRUE(w.selectTab("?SHEET", 1));
    // The text is stored without the & that marks the access key.
    EXPECT_EQ(currentTab.str(), "Second");
    EXPECT_FALSE(w.visible("?ON:FIRST"));
    EXPECT_TRUE(w.visible("?ON:SECOND"));
    ASSERT_GE(events.size(), 2u);
    // The change is announced before it is reported as done, both under the sheet's number.
    EXPECT_EQ(events[events.size() - 2], Event(EVENT_TabChanging, 1));
    EXPECT_EQ(events.back(), Event(EVENT_NewSelection, 1));
}

TEST(Window, ComingBackFromAnotherStrandsWindowRegainsTheFocus) {
    Driver d;
    std::vector<Event> first, second;
    d.start([&] {
        startStrand(
            [&] {
                Procedure proc(namedDef("Second"));
                proc.handler = [&](Procedure& me) { second = me.events; };
                proc.run();
            },
            25000);
        Procedure proc(namedDef("First"));
        proc.handler = [&](Procedure& me) { first = me.events; };
        proc.run();
    });
    auto a = d.window("First");
    auto b = d.window("Second");
    // Counts the window's returns of focus in a copied list, so that the checks can compare before
    // and after.
    auto gained = [](const std::vector<Event>& events) {
        return std::count(events.begin(), events.end(), Event(EVENT_GainFocus, 0));
    };
    // Starts from a known state, with Second active. The count is taken afterwards, since opening
    // the two windows may already have brought some.
    ASSERT_TRUE(b.activate());
    const auto before = gained(first);
    ASSERT_TRUE(a.activate());
    EXPECT_EQ(gained(first), before + 1);
    EXPECT_EQ(first.back(), Event(EVENT_GainFocus, 0));
    // Moving about inside the same strand's window is no regaining.
    ASSERT_TRUE(a.click("?OK"));
    ASSERT_TRUE(a.activate());
    EXPECT_EQ(gained(first), before + 1);
}

TEST(Window, EndOfMainDestroysTheOtherStrandsWindows) {
    Driver d;
    d.start([&] {
        startStrand(
            [&] {
                // Nothing in the test closes this window, so the end of Main is what must take it
                // down.
                Procedure proc(namedDef("Worker"));
                proc.run();
            },
            25000);
        Procedure proc(namedDef("Main"));
        proc.run();
    });
    ASSERT_TRUE(d.window("Worker").isOpen());
    ASSERT_TRUE(d.window("Main").click("?CLOSE"));
    EXPECT_TRUE(d.ended());
    EXPECT_TRUE(d.captions().empty());
    // Nothing of the ended strands is left in the window services.
    EXPECT_EQ(detail::strandsWithWindows(), 0u);
}

// A procedure whose last step raises a message while the end of Main unwinds
// its strand. The strand can no longer wait, so the message answers as if it
// were closed, and the exit goes on.
TEST(Window, MessageRaisedWhileTheStrandIsUnwoundAnswersAsClosed) {
    // Needs a process of its own: if the message waited, the alarm would end that child by a
    // signal, and the check for exit code 0 would fail without hanging the other tests.
    EXPECT_EXIT(
        {
            alarm(10);  // a message that waited here would hang the exit
            Driver d;
            int answer = -1;
            d.start([&] {
                startStrand(
                    [&] {
                        // Asks from a destructor, which is code that still runs while the strand
                        // is unwound.
                        struct AsksAtItsEnd {
                            // Refers to the test's own variable, which outlives the strand, so the
                            // result can be printed after the unwinding.
                            int& answer;
                            ~AsksAtItsEnd() {
                                answer = message("Save the changes?", "Worker", Icon::Question,
                                                 BtnYes + BtnNo, BtnYes);
                            }
                        } asks{answer};
                        // Declared after asks and therefore destroyed before it: the worker's
                        // window object is already gone when the message is raised.
                        Procedure proc(namedDef("Worker"));
                        proc.run();
                    },
                    25000);
                Procedure proc(namedDef("Main"));
                proc.run();
            });
            ASSERT_TRUE(d.window("Main").click("?CLOSE"));
            std::fprintf(stderr, "ended %d, answer %d, message open %d\n", d.ended(), answer,
                         d.messageOpen());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "ended 1, answer 4, message open 0");
}

// A menu's place comes from its position in the list, so the coordinates are all zero. An empty
// use gives the menu no number.
ControlDef menuDef(const char* use, const char* text, std::vector<ControlDef> items) {
    ControlDef m = control(ControlKind::Menu, use, text, 0, 0, 0, 0);
    m.children = std::move(items);
    return m;
}

ControlDef itemDef(const char* use, const char* text, const char* status = "") {
    ControlDef i = control(ControlKind::MenuItem, use, text, 0, 0, 0, 0);
    // Shown in the frame's status bar while the mouse is over the item.
    i.status = status;
    return i;
}

// Menus and tools get negative numbers, in order through menus and their items first and then the
// toolbar: ?FILE is -1, ?OPEN -2, ?EXIT -3, ?TILE -4 and the two lines -5 and -6. The separator
// and the unnamed &Window menu take none.
WindowDef frameDef() {
    WindowDef w;
    w.caption = "Frame";
    w.width = 310;
    w.height = 200;
    w.font = {"MS Sans Serif", 8, true};
    w.flags = WinMdiFrame | WinSystemMenu | WinStatusBar;
    w.statusZones = {-1, 80, 45};
    ControlDef exit = itemDef("?EXIT", "E&xit", "Leave");
    exit.action = StdAction::Close;
    w.menus = {
        menuDef("?FILE", "&File",
                {itemDef("?OPEN", "&Open", "Open a child"),
                 control(ControlKind::Separator, "", "", 0, 0, 0, 0), exit}),
        menuDef("", "&Window", {itemDef("?TILE", "T&ile")}),
    };
    w.toolbarHeight = 20;
    w.toolbar = {control(ControlKind::String, "?LINE1", "First line", 2, 2, 200, 8),
                 control(ControlKind::String, "?LINE2", "Second line", 2, 10, 200, 8)};
    return w;
}

TEST(Frame, NumbersMenusAndToolsAndRunsChildrenOfOtherStrandsInside) {
    Driver d;
    std::vector<Event> frameEvents, childEvents;
    d.start([&] {
        Procedure frame(frameDef());
        // A timer set on a window that is not open yet must still tick once it is.
        frame.window.setTimer(1);  // before the window opens
        frame.handler = [&](Procedure& me) {
            frameEvents = me.events;
            if (me.window.event() == EVENT_OpenWindow) me.window.setStatus(2, "zone two");
            // 0 stops the timer, so the ticks do not go on getting between the events of the rest
            // of the test.
            if (me.window.event() == EVENT_Timer) me.window.setTimer(0);
            if (me.window.event() == EVENT_Accepted && me.window.field() == -4)
                message("Busy", "Frame", Icon::Exclamation, BtnOK, BtnOK);
            // Each press of ?OPEN starts a new strand with a child window, so the item can be used
            // again after a child has closed.
            if (me.window.event() == EVENT_Accepted && me.window.field() == -2)
                startStrand(
                    [&] {
                        WindowDef child = formDef();
                        child.caption = "Child";
                        // Added to the form's own flags, so that the child keeps its system menu.
                        child.flags |= WinMdiChild;
                        Procedure proc(child);
                        proc.handler = [&](Procedure& me) { childEvents = me.events; };
                        proc.run();
                    },
                    25000);
        };
        frame.run();
    });
    auto f = d.window("Frame");
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.menuTitles(), (std::vector<std::string>{"&File", "&Window"}));
    const std::pair<const char*, int> numbers[] = {{"?FILE", -1}, {"?OPEN", -2},  {"?EXIT", -3},
                                                   {"?TILE", -4}, {"?LINE1", -5}, {"?LINE2", -6}};
    for (const auto& [use, number] : numbers) EXPECT_EQ(f.number(use), number) << use;
    EXPECT_EQ(f.text("?LINE2"), "Second line");
    EXPECT_EQ(f.status(2), "zone two");
    ASSERT_TRUE(f.hover("?OPEN"));
    EXPECT_EQ(f.statusMessage(), "Open a child");

    // The tick comes after real time has passed, so the driver keeps handling events until it has
    // been seen.
    ASSERT_TRUE(d.runUntil([&] {
        return std::count(frameEvents.begin(), frameEvents.end(), Event(EVENT_Timer, 0)) > 0;
    }));

    ASSERT_TRUE(f.click("?OPEN"));
    auto child = d.window("Child");
    ASSERT_TRUE(child.isOpen());
    EXPECT_TRUE(child.insideFrame());
    EXPECT_FALSE(f.insideFrame());
    EXPECT_TRUE(child.screenshot(screenshotPath("frame_child.png")));
    EXPECT_TRUE(f.screenshot(screenshotPath("frame.png")));
    EXPECT_EQ(d.captions(), (std::vector<std::string>{"Frame", "Child"}));

    // A child that closes leaves the frame; the next one opens there again.
    ASSERT_TRUE(child.click("?CLOSE"));
    EXPECT_FALSE(d.window("Child"));
    ASSERT_TRUE(f.click("?OPEN"));
    // The old handle belongs to the closed child, so the new one has to be looked up.
    child = d.window("Child");
    ASSERT_TRUE(child.insideFrame());

    // A message on the frame's strand leaves the child of another strand working.
    ASSERT_TRUE(f.click("?TILE"));
    ASSERT_TRUE(d.messageOpen());
    EXPECT_FALSE(f.inputEnabled());
    // ?EXIT would end everything, but the frame is disabled while its strand waits in the message.
    EXPECT_FALSE(f.click("?EXIT"));
    EXPECT_TRUE(child.inputEnabled());
    ASSERT_TRUE(child.click("?OK"));
    EXPECT_EQ(childEvents.back(), Event(EVENT_Accepted, 5));
    ASSERT_TRUE(d.answer(BtnOK));
    EXPECT_TRUE(f.inputEnabled());

    ASSERT_TRUE(f.click("?EXIT"));
    EXPECT_TRUE(d.ended());
    // The second child was still open when the frame closed and goes with it.
    EXPECT_TRUE(d.captions().empty());
}

TEST(Window, CheckOptionTextBoxAndProgressFollowTheirVariables) {
    Driver d;
    std::uint8_t check = 1;
    Text<5> direction("Down");
    Text<100> notes("first");
    std::uint8_t progress = 40;
    std::vector<Event> events;
    Window* win = nullptr;
    d.start([&] {
        WindowDef def = formDef();
        ControlDef option =
            control(ControlKind::Option, "?DIRECTION", "Direction", 5, 40, 80, 26, "", CtlBoxed);
        // The buttons are part of the option group and take no number, so ?NOTES is 3 and ?OK is
        // 5. The group's value is the text of the chosen button without its &.
        option.children = {control(ControlKind::Radio, "", "&Up", 10, 50, 30, 10),
                           control(ControlKind::Radio, "", "&Down", 45, 50, 35, 10)};
        def.controls = {
            control(ControlKind::Check, "?CHECK", "Match &Case", 5, 5, DefaultSize, DefaultSize),
            option,
            control(ControlKind::TextBox, "?NOTES", "", 100, 5, 90, 40),
            control(ControlKind::Progress, "?BAR", "", 100, 50, 90, 10),
            control(ControlKind::Button, "?OK", "OK", 100, 70, 40, 12),
        };
        Procedure proc(def);
        win = &proc.window;
        proc.window.bind(1, &check);
        proc.window.bind(2, &direction);
        proc.window.bind(3, &notes);
        proc.window.bind(4, &progress);
        proc.handler = [&](Procedure& me) { events = me.events; };
        proc.run();
    });
    auto w = d.window("Form");
    EXPECT_EQ(w.number("?OK"), 5);
    EXPECT_EQ(w.text("?NOTES"), "first");
    ASSERT_TRUE(w.click("?CHECK"));
    // The box starts ticked, from the 1 in its variable, and a click stores 0 at once, without
    // waiting for the focus to leave.
    EXPECT_EQ(check, 0);
    EXPECT_EQ(events.back(), Event(EVENT_Accepted, 1));
    ASSERT_TRUE(w.chooseRadio("?DIRECTION", "Up"));
    EXPECT_EQ(direction.str(), "Up");
    EXPECT_EQ(events.back(), Event(EVENT_Accepted, 2));
    ASSERT_TRUE(w.type("?NOTES", "line one\nline two"));
    // Tab leaves the text box and hands the text over; it is not added to the text.
    ASSERT_TRUE(w.keys("Tab"));
    EXPECT_EQ(notes.str(), "line one\nline two");
    EXPECT_EQ(events.back(), Event(EVENT_Accepted, 3));
    progress = 75;
    direction = "Down";
    // The window does not watch the variables: a value changed by the program appears only after
    // display().
    win->display();
    EXPECT_EQ(w.text("?BAR"), "75");
    ASSERT_TRUE(w.chooseRadio("?DIRECTION", "Down"));
    EXPECT_EQ(direction.str(), "Down");
}

// A prompt names the control it stands beside, whatever the order of the
// definition: one on its row to its right, else one just below it, else the
// control after it.
TEST(Window, APromptNamesTheControlItStandsBeside) {
    Driver d;
    d.start([] {
        WindowDef def = formDef();
        // The numbers put each prompt in one case. After: shares the row at 5 with its entry,
        // which is defined earlier. Above: ends at 30 with its entry starting at 32, although the
        // button comes next in the definition. Alone: has nothing to its right or below it and
        // takes the entry that follows.
        def.controls = {
            control(ControlKind::Entry, "?AFTER", "", 50, 5, 60, 10),
            control(ControlKind::Prompt, "?AFTER:PROMPT", "After:", 5, 5, 40, 10),
            control(ControlKind::Prompt, "?ABOVE:PROMPT", "Above:", 5, 20, 40, 10),
            control(ControlKind::Button, "?RIGHT", "Far", 150, 35, 40, 12),
            control(ControlKind::Entry, "?ABOVE", "", 5, 32, 60, 10),
            control(ControlKind::Prompt, "?ALONE:PROMPT", "Alone:", 120, 80, 40, 10),
            control(ControlKind::Entry, "?ALONE", "", 5, 60, 60, 10),
        };
        Procedure proc(def);
        proc.run();
    });
    auto w = d.window("Form");
    std::map<std::string, std::string> names;
    for (const auto& node : w.accessibleTree())
        if (!node.control.empty()) names[node.control] = node.name;
    EXPECT_EQ(names["?AFTER"], "After:");
    EXPECT_EQ(names["?ABOVE"], "Above:");
    // The button follows the prompt Above: in the definition but keeps its own text as its name.
    EXPECT_EQ(names["?RIGHT"], "Far");
    EXPECT_EQ(names["?ALONE"], "Alone:");
}

// An option group's value that matches none of its buttons shows none chosen.
TEST(Window, AnOptionValueOfNoButtonChoosesNone) {
    Driver d;
    Text<10> direction("Down");
    Window* win = nullptr;
    d.start([&] {
        WindowDef def = formDef();
        ControlDef option =
            control(ControlKind::Option, "?DIRECTION", "Direction", 5, 40, 80, 26, "", CtlBoxed);
        option.children = {control(ControlKind::Radio, "", "&Up", 10, 50, 30, 10),
                           control(ControlKind::Radio, "", "&Down", 45, 50, 35, 10)};
        def.controls = {option, control(ControlKind::Button, "?OK", "OK", 100, 70, 40, 12)};
        Procedure proc(def);
        win = &proc.window;
        proc.window.bind(1, &direction);
        proc.run();
    });
    auto w = d.window("Form");
    // Shows the variable's "Down" as the chosen button before the odd value is tried.
    win->display();
    EXPECT_TRUE(w.checked("?DIRECTION", "Down"));
    // Eight characters, so the variable has to be longer than the button texts need.
    direction = "Sideways";
    win->display();
    EXPECT_FALSE(w.checked("?DIRECTION", "Up"));
    EXPECT_FALSE(w.checked("?DIRECTION", "Down"));
    // Choosing works from the state with none chosen, and afterwards exactly one button is on.
    ASSERT_TRUE(w.chooseRadio("?DIRECTION", "Up"));
    EXPECT_EQ(direction.str(), "Up");
    EXPECT_TRUE(w.checked("?DIRECTION", "Up"));
    EXPECT_FALSE(w.checked("?DIRECTION", "Down"));
}

TEST(Window, PageKeysPressTheirButtonsAndEnterTheDefault) {
    Driver d;
    std::vector<Event> events;
    d.start([&] {
        WindowDef def = formDef();
        ControlDef previous = control(ControlKind::Button, "?PREVIOUS", "Previous", 5, 80, 40, 12);
        // Binds the key to the button for the whole window: it presses the button while the focus
        // is in an entry.
        previous.key = ButtonKey::PageUp;
        ControlDef next = control(ControlKind::Button, "?NEXT", "Next", 50, 80, 40, 12);
        next.key = ButtonKey::PageDown;
        def.controls.push_back(previous);  // 7
        def.controls.push_back(next);      // 8
        Procedure proc(def);
        proc.handler = [&](Procedure& me) { events = me.events; };
        proc.run();
    });
    auto w = d.window("Form");
    ASSERT_TRUE(w.press("?NAME", Key::PageDown));
    EXPECT_EQ(events.back(), Event(EVENT_Accepted, 8));
    ASSERT_TRUE(w.press("?NAME", Key::PageUp));
    EXPECT_EQ(events.back(), Event(EVENT_Accepted, 7));
    // OK has CtlDefault in formDef(), which makes Enter press it from the entry.
    ASSERT_TRUE(w.press("?NAME", Key::Enter));
    EXPECT_EQ(events.back(), Event(EVENT_Accepted, 5));
}

// A number the definition gives no control is the procedure's mistake: a
// debug build stops on it; a release build ignores the call and goes on.
TEST(Window, AnUnknownControlNumberStopsADebugBuildOnly) {
    // Runs the child by starting the test program afresh up to this test, not by a bare fork of a
    // process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With NDEBUG defined the block simply runs in this process, and its inner expectation is what
    // counts. Otherwise it must die with the given text.
    EXPECT_DEBUG_DEATH(
        {
            Driver d;
            std::string text = "unset";
            d.start([&] {
                // Never opened: the check of the number works on the definition alone.
                Window w(formDef());
                w.setText(99, "nowhere");
                // In a release build the unknown number reads as an empty text, which replaces
                // "unset" and so proves that this line was reached.
                text = w.text(99);
            });
            EXPECT_EQ(text, "");
        },
        "no control of this number");
}

TEST(Window, HaltShowsItsTextAndEndsTheProcessWithStatusZero) {
    // halt() ends the process from inside d.answer(), once its message is closed. Getting past
    // that call, or finding another text, leads to exit code 3, so only halt() itself can bring
    // the expected 0.
    EXPECT_EXIT(
        {
            Driver d;
            d.start([] { halt("Cannot go on"); });
            if (d.message().text == "Cannot go on" && d.answer(BtnOK)) std::exit(3);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
