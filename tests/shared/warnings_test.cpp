/*
 * Checks the wording and choices of the warnings without opening a window. A table of inputs and
 * expected results is run through composeWarning, which takes the error code and error text as
 * arguments, so the table does not depend on the platform's current error. The later tests set
 * that shared error state first, then read it back through ErrorText, and in places feed the
 * result to composeWarning. Because the state outlives a single call, the order of setting,
 * reading and clearing matters.
 */
#include "shared/warnings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/fields.h"

using platform::Icon;

namespace {

// Each button is a separate bit, so a sum names a set of buttons: Yes + No is 6, and Yes + No +
// Cancel is 70.
constexpr int OK = 1, Yes = 2, No = 4, Retry = 16, Cancel = 64;
constexpr Icon E = Icon::Exclamation, Q = Icon::Question;

// Texts as callers pass them: trailing blanks must not reach the message.
const std::string Err = "Record not available (33)";

// One call and its outcome: the fields up to errorCode go into composeWarning, the rest are
// compared with the WarningMessage it fills.
struct CatalogueCase {
    int id;
    std::string text1, text2, text3;
    // Selects the wording of warning 15: 0 and 89 give the "another station" text, while 33 gives
    // the general one with the error text in it.
    int errorCode;
    std::string caption, message;
    Icon icon;
    // buttons is a sum of the button bits; defaultButton is a single one of them.
    int buttons, defaultButton;
    std::string haltText;  // empty: returns
    // With this set, haltText applies to answers other than Yes. Warning 2 is the one row that
    // sets it: No halts, Yes returns to the caller.
    bool haltUnlessYes = false;
};

// Holds at least one row for each number from 1 to 35. Numbers whose wording depends on an
// argument have several: 15 varies the error code, 29 and 31 vary the first text.
std::vector<CatalogueCase> catalogue() {
    // Padded with blanks on purpose: "STUDENT   " has to appear as "STUDENT" directly before a
    // full stop or a bracket.
    const std::string t1 = "STUDENT   ", t2 = "Student  ", t3 = "100 ";
    // Some rows pin details that are easily lost in a change. Warning 7 has an empty caption.
    // Warning 29 compares its first text with regard to case, so "Down" gives the end-of-file
    // wording while "down" gives the same as "Up". Warning 31 shows "Put" as PUT in its caption,
    // and warning 34 receives "Update " yet has "update" in mid-sentence and "Update" at the start
    // of one. Two spaces follow a full stop inside a message.
    return {
        {1, t1, "", "", 33, "Invalid File",
         "Error: (" + Err + ") accessing STUDENT.  Press OK to end this application.", E, OK, OK,
         "Invalid File!"},
        {2, t1, "", "", 33, "Invalid Key",
         "STUDENT key file is invalid.  Do you want to rebuild the key?", Q, Yes + No, Yes,
         "Invalid Key!", true},
        {3, t1, "", "", 33, "Key Rebuild Error",
         "Error: (" + Err + ") repairing key for STUDENT.  Press OK to end this application.", E,
         OK, OK, "Error Rebuilding Key!"},
        {4, t1, "", "", 33, "File Creation Error",
         "Error: (" + Err + ") creating STUDENT.  Press OK to end this application.", E, OK, OK,
         "File Creation Error!"},
        {5, t1, "", "", 33, "File Creation Error",
         "Error: (" + Err + ") opening created file:STUDENT.  Press OK to end this application.", E,
         OK, OK, "File Creation Error!"},
        {6, "Win:DataEntry ", "", "", 33, "Procedure not defined",
         "The Procedure Win:DataEntry has not been defined.", E, OK, OK, ""},
        {7, t1, "", "", 33, "", "Unable to read keyed record.  Error: " + Err + ".  Insert Aborted",
         E, OK, OK, ""},
        {8, t1, t2, t3, 33, "Range Error", "The value of STUDENT must be lower than Student.", E,
         OK, OK, ""},
        {9, t1, t2, t3, 33, "Range Error", "The value of STUDENT must be higher than Student.", E,
         OK, OK, ""},
        {10, t1, t2, t3, 33, "Range Error", "The value of STUDENT must be between Student and 100.",
         E, OK, OK, ""},
        {11, t1, t2, t3, 33, "Field Contents Error",
         "The value for STUDENT must be found in the Student file.", E, OK, OK, ""},
        {12, t1, "", "", 33, "Referential Integrity Update Error",
         "This record is referenced from the file STUDENT.  Linking field(s) have been restricted "
         "from change and have been reset to original values.",
         E, OK, OK, ""},
        {13, t1, "", "", 33, "Referential Integrity Delete Error",
         "This record is referenced from the file STUDENT.  This record cannot be deleted while "
         "these references exist.",
         E, OK, OK, ""},
        {14, t1, "", "", 33, "Record Insert Error",
         "An error was experienced during the update of record.  Error: " + Err + ".", E, OK, OK,
         ""},
        {15, t1, "", "", 0, "Update Operation Error", "This record was changed by another station.",
         E, OK, OK, ""},
        {15, t1, "", "", 89, "Update Operation Error",
         "This record was changed by another station.", E, OK, OK, ""},
        {15, t1, "", "", 33, "Update Operation Error",
         "An error (" + Err +
             ") was experienced when attempting to update a record from the file.  Probable "
             "Cause: STUDENT.",
         E, OK, OK, ""},
        {16, "", "", "", 33, "Record Update Error",
         "An error was experienced changing this record.  Do you want to try to save again?", E,
         Yes + No + Cancel, Cancel, ""},
        {17, "Student ", "", "", 33, "Delete Operation Error",
         "An error (" + Err +
             ") was experienced when attempting to delete a record from the file Student.",
         E, OK, OK, ""},
        {18, "", "", "", 33, "Record Update Error",
         "An error was experienced deleting this record.  Do you want to try to save again?", E,
         Yes + No + Cancel, Cancel, ""},
        {19, "", "", "", 33, "Invalid Request",
         "This procedure was called to insert a record, however inserts are not allowed for this "
         "procedure.  Press OK to return to the calling procedure",
         E, OK, OK, ""},
        {20, "", "", "", 33, "Invalid Request",
         "This procedure was called to change a record, however changes are not allowed for this "
         "procedure.  Press OK to return to the calling procedure",
         E, OK, OK, ""},
        {21, "", "", "", 33, "Invalid Request",
         "This procedure was called to delete a record, however deletions are not allowed for "
         "this procedure.  Press OK to return to the calling procedure",
         E, OK, OK, ""},
        {22, t1, "", "", 33, "File Creation Not Allowed",
         "The File STUDENT was not found, and creation of the file is not allowed.  Press OK to "
         "end this application.",
         E, OK, OK, "File Creation Error!"},
        {23, "", "", "", 33, "Update Cancelled", "Are you sure you want to cancel?", Q, Yes + No,
         No, ""},
        {24, "Stu:PrimaryKey", "", "", 40, "Duplicate Key Error",
         "Adding this record creates a duplicate entry for the key:Stu:PrimaryKey", E, OK, OK, ""},
        {25, "", "", "", 33, "Auto Increment Error",
         "Attempts to automatically number this record have failed.  Error: " + Err + ".", E,
         Retry + Cancel, Cancel, ""},
        {26, "Tumbly.ASC ", "", "", 33, "File Load Error",
         "Tumbly.ASC File Load Error.  Error: " + Err + ".", E, OK, OK, ""},
        {27, "Tumbly.ASC ", "", "", 33, "Cancel Request",
         "Are you certain you want to stop loading Tumbly.ASC?", Q, OK + Cancel, Cancel, ""},
        {28, "Tumbly.ASC ", "", "", 33, "File Load Error",
         "Tumbly.ASC File Load Error.  The file you've requested contains no text.", E, OK, OK, ""},
        {29, "Down", "", "", 33, "End of File Error",
         "The end of the viewed file was encountered.  Do you want to start again from the "
         "beginning?",
         Q, Yes + No, Yes, ""},
        {29, "Up", "", "", 33, "Beginning of File Error",
         "The beginning of the viewed file was encountered.  Do you want to start again from the "
         "end of the file?",
         Q, Yes + No, Yes, ""},
        {29, "down", "", "", 33, "Beginning of File Error",
         "The beginning of the viewed file was encountered.  Do you want to start again from the "
         "end of the file?",
         Q, Yes + No, Yes, ""},
        {30, t1, "", "", 33, "File Access Error",
         "File (STUDENT) could not be opened.  Error: " + Err + ".", E, OK, OK, ""},
        {31, "Put", "Student ", "", 33, "Process PUT Error",
         "An error was experienced when making changes to the Student file.  Error: " + Err, E, OK,
         OK, ""},
        {31, "Delete", "Student ", "", 33, "Process DELETE Error",
         "An error was experienced when deleting a record from the Student file.  Error: " + Err, E,
         OK, OK, ""},
        {32, "", "", "", 33, "Confirm Delete",
         "You've selected to delete the highlighted record.  Press OK to confirm deletion of "
         "this record.",
         Q, OK + Cancel, Cancel, ""},
        {33, "", "", "", 33, "Update Cancelled", "Do you want to save the changes to this record?",
         Q, Yes + No + Cancel, No, ""},
        {34, "Update ", "Student", "", 33, "Transaction Framing Error",
         "Error: (" + Err +
             ") attempting to frame the update transaction on Student.  Update transaction "
             "cancelled.",
         E, OK, OK, ""},
        {35, "Student", "", "", 33, "Record Retrieval Error",
         "Error: (" + Err +
             ") attempting to access a record from the Student file.  Returning to previous "
             "window.",
         E, OK, OK, ""},
    };
}

TEST(Warnings, EveryWarningOfTheCatalogue) {
    std::set<int> seen;
    for (const CatalogueCase& c : catalogue()) {
        // A new object for each row, so that a halt text from warning 5, say, cannot linger and be
        // taken for a result of warning 6.
        WarningMessage w;
        // Two blanks are added to the error text while the expected messages use Err without them,
        // so the error text must be trimmed like the callers' texts. ASSERT stops the test on
        // false, as the comparisons below would then read a message that was not composed.
        ASSERT_TRUE(composeWarning(c.id, c.text1, c.text2, c.text3, c.errorCode, Err + "  ", w))
            << c.id;
        EXPECT_EQ(w.caption, c.caption) << c.id;
        EXPECT_EQ(w.message, c.message) << c.id;
        EXPECT_EQ(w.icon, c.icon) << c.id;
        EXPECT_EQ(w.buttons, c.buttons) << c.id;
        EXPECT_EQ(w.defaultButton, c.defaultButton) << c.id;
        EXPECT_EQ(w.haltText, c.haltText) << c.id;
        EXPECT_EQ(w.haltUnlessYes, c.haltUnlessYes) << c.id;
        seen.insert(c.id);
    }
    // The set drops repeated numbers, so the extra rows for 15, 29 and 31 do not count. A new
    // warning needs a row above and a new total here.
    EXPECT_EQ(seen.size(), 35u);
}

TEST(Warnings, NumbersOutsideTheCatalogueShowNothing) {
    // 0 and 36 are the direct neighbours of the valid range 1 to 35.
    for (int id : {0, -1, 36, 1000}) {
        WarningMessage w;
        EXPECT_FALSE(composeWarning(id, "x", "", "", 0, Err, w)) << id;
    }
}

TEST(Warnings, CallersTextsAreInsertedAsTheyStand) {
    WarningMessage w;
    // The arguments look like placeholders themselves. If inserted text were searched again,
    // "{text2}" could turn into "{error_text}" and that into Err; each must come out unchanged.
    ASSERT_TRUE(composeWarning(8, "{text2}", "{error_text}", "", 0, Err, w));
    EXPECT_EQ(w.message, "The value of {text2} must be lower than {error_text}.");
}

TEST(Warnings, ErrorTextForServiceCodes) {
    platform::setError(platform::ErrNotFound);
    EXPECT_EQ(ErrorText(), platform::errorMessage(2) + " (2)");
    // With no error set, ErrorText still gives a text and the code 0, not an empty string.
    platform::clearError();
    EXPECT_EQ(ErrorText(), platform::errorMessage(0) + " (0)");

    // Warning 30 on a missing table, pieces in their order.
    platform::setError(platform::ErrNotFound);
    WarningMessage w;
    // The error was set again after clearError, because errorCode() and ErrorText() both read the
    // current state.
    ASSERT_TRUE(composeWarning(30, "STUDENT", "", "", platform::errorCode(), ErrorText(), w));
    EXPECT_EQ(w.message,
              "File (STUDENT) could not be opened.  Error: " + platform::errorMessage(2) + " (2).");
}

TEST(Warnings, ErrorTextForDriverErrors) {
    // The text ends in blanks, which must be gone before the bracketed code is added.
    platform::setDriverError(platform::Diag{"23505", 7, "duplicate key value   "});
    const std::string code = platform::driverErrorCode();
    EXPECT_EQ(ErrorText(), "duplicate key value (" + code + ")");

    // A long driver message is cut wherever it shows, its code kept whole.
    platform::setDriverError(platform::Diag{"HY000", 1, std::string(200, 'x')});
    const std::string cut = ErrorText();
    // The limit of 150 covers the code: " (HY000/1)" takes 10 characters and the mark 1, which
    // leaves 139 for the text. Without a blank to cut at, the word itself is split.
    EXPECT_EQ(cut, std::string(139, 'x') + "\u2026 (HY000/1)");
    EXPECT_EQ(platform::characterCount(cut), 150);
    WarningMessage w;
    // The limit holds for the error text, not for the message around it, so the cut text must go
    // in unchanged even though the whole is longer than 150.
    ASSERT_TRUE(composeWarning(14, "", "", "", platform::errorCode(), cut, w));
    EXPECT_EQ(w.message,
              "An error was experienced during the update of record.  Error: " + cut + ".");
    // Driver errors are shared state too; clearing it keeps this one from reaching later tests.
    platform::clearError();
}

// What drivers say, as the warnings show it: on one line, never longer than
// 150 characters, cut after a word with a mark, the code in brackets whole.
TEST(Warnings, DriverMessagesOnOneLineCutAfterAWord) {
    // 76 characters long, chosen together with the sentence around it in the table: the text up to
    // "ran;" comes to 141, and with the mark and " (HY000)" to exactly 150. A word that ends right
    // at the limit is therefore kept.
    const std::string path = "/home/someone/.local/share/students/" + std::string(40, 'd');
    struct Case {
        const char* name;
        platform::Diag diag;
        std::string shown;
    };
    // A run of white space such as "\n\t" becomes one blank, and white space at the end vanishes
    // without a mark. A driver number of 0 is left out of the code: "(08S01)" against
    // "(08001/101)". In the first case 137 characters remain for the text; "TCP/IP" ends at 129
    // and "connections?" would reach 142, so the cut comes before it. In the fourth, the long last
    // word does not fit into 139, so the text goes back to the blank after the 100 x.
    const Case cases[] = {
        {"server down: line breaks and a tab",
         {"08001", 101,
          "connection to server at \"127.0.0.1\", port 5432 failed: Connection refused\n"
          "\tIs the server running on that host and accepting TCP/IP connections?\n"},
         "connection to server at \"127.0.0.1\", port 5432 failed: Connection refused Is the "
         "server running on that host and accepting TCP/IP\u2026 (08001/101)"},
        {"server gone: whole once on one line",
         {"08S01", 0,
          "server closed the connection unexpectedly\n\tThis probably means the server "
          "terminated abnormally\n\tbefore or while processing the request.\n"},
         "server closed the connection unexpectedly This probably means the server terminated "
         "abnormally before or while processing the request. (08S01)"},
        {"file replaced: cut inside a word",
         {"HY000", 0,
          "The database file " + path +
              " was deleted or replaced while the program ran; nothing more is written to it. "
              "Start the program again to use the new one."},
         "The database file " + path +
             " was deleted or replaced while the program ran;\u2026 (HY000)"},
        {"characters, not bytes",
         {"HY000", 1, std::string(100, 'x') + " " + std::string(60, 'a') + "\xC3\xA4\xC3\xB6"},
         std::string(100, 'x') + "\u2026 (HY000/1)"},
        {"trailing white space only",
         {"42000", 0, "syntax error  \r\n\t "},
         "syntax error (42000)"},
    };
    for (const Case& c : cases) {
        platform::setDriverError(c.diag);
        const std::string shown = ErrorText();
        EXPECT_EQ(shown, c.shown) << c.name;
        // Counted in characters, because the mark is one character but several bytes in UTF-8;
        // size() would give a larger number.
        EXPECT_LE(platform::characterCount(shown), 150) << c.name;
    }
    platform::clearError();
}

}  // namespace
