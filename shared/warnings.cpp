/*
 * Turns a warning number and up to three texts into a message box and hands back the button
 * pressed. RaiseWarning builds the error text from the strand's error state, composeWarning walks
 * Catalogue for the first row of that number whose condition holds and fills in its template, and
 * RaiseWarning then shows the result and halts the program when the row calls for it. The order of
 * rows with the same number is therefore part of their meaning. ErrorText can also be called
 * alone, since it only reads the error state.
 */
#include "shared/warnings.h"

#include "platform/errors.h"
#include "platform/fields.h"
#include "platform/format.h"

using platform::BtnCancel;
using platform::BtnNo;
using platform::BtnOK;
using platform::BtnRetry;
using platform::BtnYes;
using platform::Icon;

namespace {

// Which of a warning's rows applies; the first row of its number that
// matches is the one shown.
enum When {
    // Matches unconditionally, so the Always row must come after the conditional rows of its
    // number; a row placed after it would not be reached.
    Always,
    Text1Is,           // text1 equals the row's word exactly
    ErrorCodeChanged,  // ErrorCode is 0 or 89
};

struct WarningRow {
    int id;
    When when;
    // Read only for Text1Is rows, so the others leave it null. A Text1Is row must have a word,
    // because comparing a std::string with a null pointer is undefined.
    const char* word;
    const char* caption;
    const char* message;  // {text1} {text2} {text3} {text1_lower} {error_text}
    Icon icon;
    int buttons;
    int defaultButton;
    const char* haltText;  // fatal warnings only
    bool haltUnlessYes = false;
};

// clang-format off
const WarningRow Catalogue[] = {
    {1, Always, nullptr, "Invalid File", "Error: ({error_text}) accessing {text1}.  Press OK to end this application.", Icon::Exclamation, BtnOK, BtnOK, "Invalid File!"},
    {2, Always, nullptr, "Invalid Key", "{text1} key file is invalid.  Do you want to rebuild the key?", Icon::Question, BtnYes + BtnNo, BtnYes, "Invalid Key!", true},
    {3, Always, nullptr, "Key Rebuild Error", "Error: ({error_text}) repairing key for {text1}.  Press OK to end this application.", Icon::Exclamation, BtnOK, BtnOK, "Error Rebuilding Key!"},
    {4, Always, nullptr, "File Creation Error", "Error: ({error_text}) creating {text1}.  Press OK to end this application.", Icon::Exclamation, BtnOK, BtnOK, "File Creation Error!"},
    {5, Always, nullptr, "File Creation Error", "Error: ({error_text}) opening created file:{text1}.  Press OK to end this application.", Icon::Exclamation, BtnOK, BtnOK, "File Creation Error!"},
    {6, Always, nullptr, "Procedure not defined", "The Procedure {text1} has not been defined.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {7, Always, nullptr, "", "Unable to read keyed record.  Error: {error_text}.  Insert Aborted", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {8, Always, nullptr, "Range Error", "The value of {text1} must be lower than {text2}.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {9, Always, nullptr, "Range Error", "The value of {text1} must be higher than {text2}.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {10, Always, nullptr, "Range Error", "The value of {text1} must be between {text2} and {text3}.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {11, Always, nullptr, "Field Contents Error", "The value for {text1} must be found in the {text2} file.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {12, Always, nullptr, "Referential Integrity Update Error", "This record is referenced from the file {text1}.  Linking field(s) have been restricted from change and have been reset to original values.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {13, Always, nullptr, "Referential Integrity Delete Error", "This record is referenced from the file {text1}.  This record cannot be deleted while these references exist.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {14, Always, nullptr, "Record Insert Error", "An error was experienced during the update of record.  Error: {error_text}.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {15, ErrorCodeChanged, nullptr, "Update Operation Error", "This record was changed by another station.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {15, Always, nullptr, "Update Operation Error", "An error ({error_text}) was experienced when attempting to update a record from the file.  Probable Cause: {text1}.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {16, Always, nullptr, "Record Update Error", "An error was experienced changing this record.  Do you want to try to save again?", Icon::Exclamation, BtnYes + BtnNo + BtnCancel, BtnCancel, nullptr},
    {17, Always, nullptr, "Delete Operation Error", "An error ({error_text}) was experienced when attempting to delete a record from the file {text1}.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {18, Always, nullptr, "Record Update Error", "An error was experienced deleting this record.  Do you want to try to save again?", Icon::Exclamation, BtnYes + BtnNo + BtnCancel, BtnCancel, nullptr},
    {19, Always, nullptr, "Invalid Request", "This procedure was called to insert a record, however inserts are not allowed for this procedure.  Press OK to return to the calling procedure", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {20, Always, nullptr, "Invalid Request", "This procedure was called to change a record, however changes are not allowed for this procedure.  Press OK to return to the calling procedure", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {21, Always, nullptr, "Invalid Request", "This procedure was called to delete a record, however deletions are not allowed for this procedure.  Press OK to return to the calling procedure", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {22, Always, nullptr, "File Creation Not Allowed", "The File {text1} was not found, and creation of the file is not allowed.  Press OK to end this application.", Icon::Exclamation, BtnOK, BtnOK, "File Creation Error!"},
    {23, Always, nullptr, "Update Cancelled", "Are you sure you want to cancel?", Icon::Question, BtnYes + BtnNo, BtnNo, nullptr},
    {24, Always, nullptr, "Duplicate Key Error", "Adding this record creates a duplicate entry for the key:{text1}", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {25, Always, nullptr, "Auto Increment Error", "Attempts to automatically number this record have failed.  Error: {error_text}.", Icon::Exclamation, BtnRetry + BtnCancel, BtnCancel, nullptr},
    {26, Always, nullptr, "File Load Error", "{text1} File Load Error.  Error: {error_text}.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {27, Always, nullptr, "Cancel Request", "Are you certain you want to stop loading {text1}?", Icon::Question, BtnOK + BtnCancel, BtnCancel, nullptr},
    {28, Always, nullptr, "File Load Error", "{text1} File Load Error.  The file you've requested contains no text.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {29, Text1Is, "Down", "End of File Error", "The end of the viewed file was encountered.  Do you want to start again from the beginning?", Icon::Question, BtnYes + BtnNo, BtnYes, nullptr},
    {29, Always, nullptr, "Beginning of File Error", "The beginning of the viewed file was encountered.  Do you want to start again from the end of the file?", Icon::Question, BtnYes + BtnNo, BtnYes, nullptr},
    {30, Always, nullptr, "File Access Error", "File ({text1}) could not be opened.  Error: {error_text}.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {31, Text1Is, "Put", "Process PUT Error", "An error was experienced when making changes to the {text2} file.  Error: {error_text}", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {31, Always, nullptr, "Process DELETE Error", "An error was experienced when deleting a record from the {text2} file.  Error: {error_text}", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {32, Always, nullptr, "Confirm Delete", "You've selected to delete the highlighted record.  Press OK to confirm deletion of this record.", Icon::Question, BtnOK + BtnCancel, BtnCancel, nullptr},
    {33, Always, nullptr, "Update Cancelled", "Do you want to save the changes to this record?", Icon::Question, BtnYes + BtnNo + BtnCancel, BtnNo, nullptr},
    {34, Always, nullptr, "Transaction Framing Error", "Error: ({error_text}) attempting to frame the {text1_lower} transaction on {text2}.  {text1} transaction cancelled.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
    {35, Always, nullptr, "Record Retrieval Error", "Error: ({error_text}) attempting to access a record from the {text1} file.  Returning to previous window.", Icon::Exclamation, BtnOK, BtnOK, nullptr},
};
// clang-format on

constexpr std::size_t ErrorTextLimit = 150;
// Where a message was cut short: one character.
constexpr const char* Cut = "\u2026";

// One pass over the template, so that a caller's text that happens to contain
// a placeholder is shown as it stands.
std::string assemble(std::string_view pattern, const std::string& text1, const std::string& text2,
                     const std::string& text3, const std::string& errorText) {
    // The name includes both braces, so {text1} cannot match the start of {text1_lower} and the
    // order of the slots does not matter.
    struct Slot {
        std::string_view name;
        std::string value;
    };
    const Slot slots[] = {{"{text1}", platform::clip(text1)},
                          {"{text2}", platform::clip(text2)},
                          {"{text3}", platform::clip(text3)},
                          {"{text1_lower}", platform::lower(platform::clip(text1))},
                          {"{error_text}", platform::clip(errorText)}};
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        bool replaced = false;
        if (pattern[i] == '{') {
            for (const Slot& slot : slots) {
                if (pattern.substr(i, slot.name.size()) == slot.name) {
                    out += slot.value;
                    i += slot.name.size();
                    replaced = true;
                    break;
                }
            }
        }
        // Covers ordinary characters and also a brace that opens no known placeholder: {text4}
        // would appear in the message as written. Each pass moves i forward by at least one, so
        // the loop ends.
        if (!replaced) out += pattern[i++];
    }
    return out;
}

// A message on one line: each line break or tab, with the blanks around it,
// becomes one blank; none is left at either end.
std::string oneLine(std::string_view text) {
    constexpr std::string_view breaks = "\n\r\t\v\f";
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (breaks.find(text[i]) == std::string_view::npos) {
            out += text[i++];
            continue;
        }
        // Blanks copied before the break are clipped here and those after it are skipped below.
        // For "a", blank, newline, two blanks, "b", out goes from "a " to "a", i moves on to the
        // b, and one blank is added, giving "a b".
        out = platform::clip(out);
        i = text.find_first_not_of(" \n\r\t\v\f", i);
        if (i == std::string_view::npos) break;
        // An empty out means the break came before any text, which must not start the line with a
        // blank.
        if (!out.empty()) out += ' ';
    }
    // Blanks that opened the first line are still in out; a text of nothing but blanks and breaks
    // gives an empty string.
    const std::size_t start = out.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : platform::clip(out.substr(start));
}

// The message and its code in brackets within the limit: the code whole, the
// message cut after a word where it must be, with a mark that it was.
std::string errorText(std::string_view message, const std::string& code) {
    const std::string line = oneLine(message);
    const std::string tail = " (" + code + ")";
    // Characters, not bytes, are counted. For the code 89 the tail " (89)" takes 5, so room is
    // 145; a longer message is cut to at most 144 characters, and with the mark and the tail the
    // result is at most 150.
    const int room = static_cast<int>(ErrorTextLimit) - platform::characterCount(tail);
    if (platform::characterCount(line) <= room) return line + tail;
    // A code so long that fewer than two characters remain leaves no place for a letter and the
    // mark, so the joined text is cut at the limit. The check also keeps the length passed below
    // from falling to 0 or less.
    if (room < 2) return platform::cutToCharacters(line + tail, ErrorTextLimit);
    std::string head = platform::cutToCharacters(line, room - 1);
    // Inside a word: back to the blank before it, unless the word is all there is.
    const std::size_t blank = head.rfind(' ');
    // The line is longer than room, so head.size() is a valid index and gives the byte right after
    // the cut. With "cannot open file" cut to "cannot op" that byte is e, and head goes back to
    // "cannot"; cut to "cannot open" it is a blank, and the whole word stays.
    if (line[head.size()] != ' ' && blank != std::string::npos && blank > 0) head.resize(blank);
    return platform::clip(head) + Cut + tail;
}

}  // namespace

std::string ErrorText() {
    const int code = platform::errorCode();
    const bool driver = code == platform::ErrDriver;
    return errorText(driver ? platform::driverErrorMessage() : platform::errorMessage(),
                     driver ? platform::clip(platform::driverErrorCode()) : std::to_string(code));
}

// Chooses and fills in the row without showing anything or touching the error state, so the result
// depends only on the arguments and Catalogue. errorCode takes part only in choosing the row and
// errorText only in the wording. out is left as it was when false is returned.
bool composeWarning(std::int32_t id, const std::string& text1, const std::string& text2,
                    const std::string& text3, int errorCode, const std::string& errorText,
                    WarningMessage& out) {
    for (const WarningRow& row : Catalogue) {
        if (row.id != id) continue;
        // The comparison is exact: warning 29 with "Down" takes the end-of-file row, while "down"
        // or an empty text falls through to the beginning-of-file row.
        if (row.when == Text1Is && text1 != row.word) continue;
        // Warning 15 with code 0 or 89 reports a change by another station; any other code skips
        // this row and reaches the general one with the error text and probable cause.
        if (row.when == ErrorCodeChanged && errorCode != 0 && errorCode != platform::ErrRowChanged)
            continue;
        out.caption = row.caption;
        out.message = assemble(row.message, text1, text2, text3, errorText);
        out.icon = row.icon;
        out.buttons = row.buttons;
        out.defaultButton = row.defaultButton;
        out.haltText = row.haltText ? row.haltText : "";
        out.haltUnlessYes = row.haltUnlessYes;
        return true;
    }
    return false;
}

std::int32_t RaiseWarning(std::int32_t id, const std::string& text1, const std::string& text2,
                          const std::string& text3, const std::string& /*text4*/) {
    // Text and code are both taken before the modal box opens, so whatever runs while it is open
    // cannot change the wording or the row chosen.
    const std::string errorText = ErrorText();
    WarningMessage w;
    // A number outside the catalogue shows nothing and returns 0, which is not the value of any
    // button.
    if (!composeWarning(id, text1, text2, text3, platform::errorCode(), errorText, w)) return 0;
    const int answer = platform::message(w.message, w.caption, w.icon, w.buttons, w.defaultButton);
    // Warning 2 goes on only with Yes; any other way of closing it ends the program.
    if (!w.haltText.empty() && (!w.haltUnlessYes || answer != BtnYes)) platform::halt(w.haltText);
    return answer;
}
