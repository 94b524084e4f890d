/*
 * Flattens a window definition's nested controls into one list and gives each entry its number.
 * The walks append a parent before its children, so a parent index points to an earlier entry.
 * Their counters are passed by reference, so numbering runs on through all nesting levels. Looking
 * up a number by its use label builds the whole list again.
 */
#include "platform/windows/control_numbers_impl.h"

#include "platform/format.h"

namespace platform::detail {

namespace {

void numberMenus(const std::vector<ControlDef>& defs, int parent, int& next,
                 std::vector<NumberedControl>& out) {
    for (const ControlDef& d : defs) {
        int number = 0;
        if (d.kind == ControlKind::MenuItem || (d.kind == ControlKind::Menu && !d.use.empty()))
            number = next--;
        out.push_back({&d, parent, number});
        // The parent index is worked out before the call, while the entry just pushed is still the
        // last.
        numberMenus(d.children, static_cast<int>(out.size()) - 1, next, out);
    }
}

void numberControls(const std::vector<ControlDef>& defs, int parent, int& next, int step,
                    std::vector<NumberedControl>& out) {
    for (const ControlDef& d : defs) {
        int number = 0;
        if (d.kind != ControlKind::Tab && d.kind != ControlKind::Radio) {
            number = next;
            next += step;
        }
        out.push_back({&d, parent, number});
        numberControls(d.children, static_cast<int>(out.size()) - 1, next, step, out);
    }
}

}  // namespace

std::vector<NumberedControl> numberControls(const WindowDef& def) {
    std::vector<NumberedControl> out;
    int nextMenu = -1;
    numberMenus(def.menus, -1, nextMenu, out);
    int next = 1;
    numberControls(def.controls, -1, next, 1, out);
    // nextMenu carries over: after menu entries -1 to -3 the first numbered toolbar control gets
    // -4.
    numberControls(def.toolbar, -1, nextMenu, -1, out);
    return out;
}

int controlNumber(const WindowDef& def, std::string_view use) {
    const std::string wanted = upper(use);
    for (const NumberedControl& c : numberControls(def))
        if (!c.def->use.empty() && upper(c.def->use) == wanted) return c.number;
    return 0;
}

}  // namespace platform::detail
