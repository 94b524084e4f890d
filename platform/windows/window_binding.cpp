/*
 * Carries values between a window's widgets and the variables bound to its controls. A changed
 * entry or text box is committed to its variable and then announced with EVENT_Accepted, and
 * selectAll() commits the window as a whole and posts EVENT_Completed. display() goes the other
 * way, with the widgets' signals blocked so that showing a value is not taken for input. The
 * widgets' modified flags tie both directions together: typing sets them, and displaying a value
 * or committing an entry clears them.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QValidator>

#include "platform/format.h"
#include "platform/windows/binding_impl.h"
#include "platform/windows/window_impl.h"
#include "platform/windows/window_list.h"

namespace platform {

namespace {

// Holds an entry to a number of characters: QLineEdit's own limit counts
// UTF-16 units, which would let a field take half as many characters outside
// the basic plane as it holds.
class CharacterLimit : public QValidator {
public:
    CharacterLimit(int characters, QObject* parent) : QValidator(parent), limit_(characters) {}
    // Counts code points: with a limit of 3, three characters outside the basic plane pass
    // although they take 6 UTF-16 units, and a fourth is refused. The answer is never
    // Intermediate, and QLineEdit undoes an edit that is Invalid.
    State validate(QString& input, int&) const override {
        return input.toUcs4().size() <= limit_ ? Acceptable : Invalid;
    }

private:
    qsizetype limit_;
};

// A rejected number, or a variable the entry cannot show whole, marked on
// the entry and told to a screen reader.
void markEntry(QLineEdit& edit, bool invalid, bool partial) {
    static const QString partialNote = QStringLiteral(
        "The stored value is not shown whole; it stays as stored unless this entry is changed");
    QString style, note;
    // Tested first, so a rejected number wins over a value shown in part. With neither flag set,
    // style and note stay empty and the calls below wipe an earlier mark.
    if (invalid) {
        style = QStringLiteral("QLineEdit{background:#ffd0d0;border:1px solid red}");
        note = QStringLiteral("Not a valid number");
    } else if (partial) {
        style = QStringLiteral("QLineEdit{border:1px dashed #b06000}");
        note = partialNote;
    }
    edit.setStyleSheet(style);
    edit.setToolTip(note);
    edit.setAccessibleDescription(note);
}

}  // namespace

// A character takes at most two UTF-16 units, so for 10 characters the length limit of 20 cannot
// cut a text that the validator would accept. The entry is the validator's parent and deletes it;
// a later call puts its own limit in force.
void detail::limitEntry(QLineEdit* edit, int characters) {
    edit->setMaxLength(2 * characters);
    edit->setValidator(new CharacterLimit(characters, edit));
}

// The variable's limit replaces the one makeWidget() took from the picture, unless entryLimit()
// gives 0. The value itself is not shown until display() runs.
void WindowImpl::bind(Control& c, FieldRef variable) {
    c.variable = variable;
    if (auto* edit = qobject_cast<QLineEdit*>(c.widget))
        if (const int limit = detail::entryLimit(variable, c.def.picture))
            detail::limitEntry(edit, limit);
}

// Returns false only when takeEntryText() rejects the text. The modified flag then stays set, so
// the next handOver() or selectAll() tries the entry again instead of passing it over.
bool WindowImpl::commitEntry(Control& c) {
    auto* edit = qobject_cast<QLineEdit*>(c.widget);
    if (!edit) return true;
    if (c.variable) {
        const std::optional<std::string> shown =
            detail::takeEntryText(*c.variable, edit->text().toStdString(), c.def.picture);
        c.invalid = !shown;
        markEntry(*edit, c.invalid, !detail::shownWhole(*c.variable));
        if (!shown) return false;
        // Setting the same text again would drop the selection that the
        // clipboard commands and the next key act on.
        const QSignalBlocker block(edit);
        if (const QString text = QString::fromStdString(*shown); edit->text() != text)
            edit->setText(text);
    } else {
        c.invalid = false;
        markEntry(*edit, false, false);
    }
    // Cleared by hand because the setText() above is skipped when the text is already right; a
    // flag left set would have the same edit accepted twice.
    edit->setModified(false);
    return true;
}

void WindowImpl::commitTextBox(Control& c) {
    if (!c.variable) return;
    const std::string text = static_cast<QPlainTextEdit*>(c.widget)->toPlainText().toStdString();
    // A text longer than its variable (pasted) is not taken cut: the variable
    // keeps what it held, and the box's own text tells the procedure.
    if (auto* const* field = std::get_if<TextField*>(&*c.variable);
        field && characterCount(text) > (*field)->capacity())
        return;
    detail::takeText(*c.variable, text);
}

// Posts only for an edit not yet handed over, so Enter followed by a loss of focus announces it
// once. A rejected entry posts nothing.
void WindowImpl::handOver(Control& c) {
    if (!isOpen) return;
    if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
        if (edit->isModified() && commitEntry(c)) post(EVENT_Accepted, c.number);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(c.widget);
               box && box->document()->isModified()) {
        commitTextBox(c);
        box->document()->setModified(false);
        // Posted also when commitTextBox() kept the variable as it was because the text is too
        // long.
        post(EVENT_Accepted, c.number);
    }
}

// Choosing a menu item need not take the focus from an entry, so its text may still be waiting.
// With no focused widget nothing happens.
void WindowImpl::handOverFocused() {
    if (Control* c = controlOfWidget(focusedWidget())) handOver(*c);
}

// Commits in the order of all_ and stops at the first rejected entry: those before it keep their
// new values, acceptAll ends false and EVENT_Completed is not posted.
void WindowImpl::selectAll() {
    if (!top_) return;
    acceptAll = true;
    for (Control* c : all_) {
        if (c->def.kind == ControlKind::TextBox) {
            commitTextBox(*c);
            continue;
        }
        if (c->def.kind != ControlKind::Entry) continue;
        // An entry the user left alone leaves its variable alone: what it
        // shows may be less than the variable holds.
        if (auto* edit = qobject_cast<QLineEdit*>(c->widget); edit && !edit->isModified()) continue;
        if (!commitEntry(*c)) {
            acceptAll = false;
            select(c->number);
            return;
        }
    }
    post(EVENT_Completed, 0);
}

// Number 0 stands for all controls of the window.
void WindowImpl::display(int number) {
    if (!top_) return;
    for (Control* c : all_) {
        if (number != 0 && c->number != number) continue;
        if (c->list) {
            c->list->refresh();
            continue;
        }
        if (!c->variable || !c->widget) continue;
        const FieldRef& v = *c->variable;
        const QSignalBlocker block(c->widget);
        switch (c->def.kind) {
            case ControlKind::Entry: {
                auto* edit = static_cast<QLineEdit*>(c->widget);
                if (const QString text =
                        QString::fromStdString(detail::entryText(v, c->def.picture));
                    edit->text() != text)
                    edit->setText(text);
                // What the user typed and had not handed over is gone by now, replaced by the
                // variable's value, so the entry counts as untouched and loses its error mark.
                edit->setModified(false);
                c->invalid = false;
                markEntry(*edit, false, !detail::shownWhole(v));
                break;
            }
            case ControlKind::TextBox: {
                auto* box = static_cast<QPlainTextEdit*>(c->widget);
                // An equal text is not set again, since setPlainText() would reset the cursor and
                // the undo history.
                if (const QString text = QString::fromStdString(variableText(v, {}));
                    box->toPlainText() != text)
                    box->setPlainText(text);
                box->document()->setModified(false);
                break;
            }
            case ControlKind::String:
            case ControlKind::Prompt:
                static_cast<QLabel*>(c->widget)->setText(
                    QString::fromStdString(variableText(v, c->def.picture)));
                break;
            case ControlKind::Check:
                static_cast<QCheckBox*>(c->widget)->setChecked(detail::isChecked(v));
                break;
            case ControlKind::Option: {
                const std::string value = detail::choiceValue(v);
                for (Control* r : c->children) {
                    // A value that matches no button leaves none chosen, which
                    // an exclusive button alone does not allow.
                    auto* radio = static_cast<QRadioButton*>(r->widget);
                    radio->setAutoExclusive(false);
                    // Compared without access keys, the same form that a click on the button
                    // stores.
                    radio->setChecked(detail::withoutAccessKeys(r->def.text) == value);
                    radio->setAutoExclusive(true);
                }
                break;
            }
            case ControlKind::Sheet: {
                const std::string value = detail::choiceValue(v);
                auto tabText = [c](int i) {
                    return detail::withoutAccessKeys(c->tabs->tabText(i).toStdString());
                };
                int found = -1;
                for (int i = 0; i < c->tabs->count(); ++i)
                    if (tabText(i) == value) found = i;
                if (found >= 0 && found != c->tabs->currentIndex()) {
                    c->tabs->setCurrentIndex(found);
                    // The blocked signal would have done this; without it the controls of the old
                    // tab would stay on show.
                    showTabChildren(*c);
                } else if (found < 0 && c->tabs->currentIndex() >= 0) {
                    // No tab matches the value, so here the variable follows the widget and takes
                    // the text of the current tab.
                    detail::takeText(v, tabText(c->tabs->currentIndex()));
                }
                break;
            }
            case ControlKind::Progress:
                static_cast<QProgressBar*>(c->widget)->setValue(detail::progressValue(v));
                break;
            default:
                break;
        }
    }
}

}  // namespace platform
