/*
 * Keeps a cursor and filter of its own for one key of a table, while the reading itself, and the
 * position reported, go through the table's shared reads.
 */
#include "platform/tables/table_impl.h"

namespace platform {

class ViewImpl {
public:
    // Both references reach into the table, so it must outlive the view.
    ViewImpl(TableImpl& table, int key) : table(table), reads(table.reads()) { cursor.key = key; }
    TableImpl& table;
    TableReads& reads;
    KeyCursor cursor;
    bool open = false;
    // Why the last open failed: its reads fail as it did, so that what is
    // reported is what went wrong, not the view's being closed.
    std::optional<SavedError> openFailure;
    std::string filter;
};

View::View(Table& table, int key) : impl_(std::make_unique<ViewImpl>(*table.impl_, key)) {}
// Defaulted here because unique_ptr needs ViewImpl complete to delete it.
View::~View() = default;

void View::open() {
    if (!impl_->table.requireOpen()) {
        impl_->openFailure = saveError();
        return;
    }
    impl_->open = true;
    impl_->openFailure.reset();
    clearError();
}

void View::close() {
    impl_->open = false;
    impl_->openFailure.reset();
    // Restarted from its own position, not from Position{} as set() does, so closing does not send
    // the view back to the start.
    impl_->cursor.restart(impl_->cursor.position);
    clearError();
}

void View::setFilter(const std::string& filter) {
    impl_->filter = filter;
    clearError();
}

void View::set() {
    impl_->cursor.restart(Position{});
    clearError();
}

void View::setFromBuffer() {
    impl_->cursor.restart(impl_->reads.fromBuffer(impl_->cursor.key));
    clearError();
}

static void viewRead(ViewImpl& v, bool forward) {
    // Calls such as set() clear the error after a failed open, so the saved one is raised again
    // here.
    if (!v.open) return v.openFailure ? restoreError(*v.openFailure) : setError(ErrNotOpen);
    v.reads.read(v.cursor, forward, v.filter);
}

void View::next() {
    viewRead(*impl_, true);
}
void View::previous() {
    viewRead(*impl_, false);
}
std::string View::position() const {
    return impl_->reads.position();
}
void View::reset(const std::string& token) {
    impl_->reads.reset(impl_->cursor, impl_->cursor.key, token);
}

}  // namespace platform
