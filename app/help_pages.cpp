/*
 * Holds the program's user guide as seven HTML fragments built into the executable and hands them
 * to the window services in one call. Each page is a raw string constant, and the table at the end
 * gives it a key and a title. Pages refer to one another by key: a link written help:UpdateStudent
 * names the entry whose key is UpdateStudent. The text is written by hand and nothing ties it to
 * the code it describes, so a changed menu, limit or button needs its page changed as well.
 */
#include "app/help_pages.h"

#include "platform/windows/window.h"

namespace {

// The sections mirror the menus built by makeAppFrame in main_frame.cpp, without the ampersands
// used there. That each choice of Students opens one more window follows from MainProcedure
// starting a new strand per choice. The page links to four others; the viewer page is linked from
// the data-entry page, and the search page from the viewer page. As in every page here, the
// literal ends at the first closing parenthesis followed directly by a double quote, so the text
// must not contain that pair.
const char* const contentsPage = R"(<h1>Student File</h1>
<p>This program keeps the <b>Student</b> table of the data source "Sample": each student's
number, surname, initials, address, birth date and sex. It shows two ways of working with the
same table: a browse with an update form, and a hand-coded data-entry window.</p>

<h2>File menu</h2>
<ul>
<li><b>Print Setup...</b> chooses the printer and its page settings. Listings printed later
use them.</li>
<li><b>Students</b> opens a browse of the table: see <a href="help:Brw:Students">Browsing
students</a>. Every choice opens one more browse window.</li>
<li><b>Add 100 Students</b> adds 100 generated students, numbered on from the highest student
number in the table.</li>
<li><b>Data entry Form</b> opens the <a href="help:Win:DataEntry">data-entry window</a>. It
runs SQL statements on the table, shows their rows one at a time with Previous and Next, builds a
query from the values you type, adds, changes and deletes rows, and opens a viewer for the text
file Tumbly.ASC. Every choice opens one more data-entry window.</li>
<li><b>Exit</b> closes the application together with every window it opened.</li>
</ul>

<h2>Edit menu</h2>
<p><b>Cut</b>, <b>Copy</b> and <b>Paste</b> work on the entry that has the focus, through the
clipboard. In a list, Copy copies the highlighted row.</p>

<h2>Window menu</h2>
<ul>
<li><b>Tile</b> arranges the open windows side by side so that all of them can be seen.</li>
<li><b>Cascade</b> stacks them, each a little below and to the right of the one before.</li>
<li><b>Arrange Icons</b> lines up minimised windows along the bottom of the frame.</li>
</ul>

<h2>Help menu</h2>
<p><b>Contents</b> shows this page, <b>Search for Help On...</b> finds pages by the words they
contain, and <b>How to Use Help</b> explains <a href="help:How to Use Help">this help
window</a>. The question-mark and Help buttons of a window show the page about that window:
<a href="help:Brw:Students">Browsing students</a>, <a href="help:UpdateStudent">Adding or
changing a student</a>, <a href="help:Win:DataEntry">The data-entry window</a>.</p>

<p>The status bar shows the text of the highlighted menu item, the day and date, and the
time.</p>
)";

// The key Brw:Students has a colon of its own, so in a link the key is everything after the first
// colon. Line breaks may fall anywhere between words, because HTML shows a run of white space as
// one blank: the tab name split over two lines below still reads By Name. Paragraphs can therefore
// be rewrapped without changing what the user sees.
const char* const browsePage = R"(<h1>Browsing students</h1>
<p>The browse window lists the students in order of student number, with the columns Studnum,
Surname, Initials, Address, Birthdate and Sex. It reads only the rows you can see and reads more
as you scroll, so it stays quick on a large table. The tabs <i>Student Number</i> and <i>By
Name</i> show the same list.</p>

<h2>Moving through the list</h2>
<table border="1" cellpadding="3">
<tr><td>Up and Down arrows</td><td>one row</td></tr>
<tr><td>Page Up and Page Down</td><td>one page</td></tr>
<tr><td>Ctrl+Home and Ctrl+End</td><td>first and last student</td></tr>
<tr><td>Scroll box</td><td>drag it and let go: the list jumps to about that place among the
student numbers</td></tr>
<tr><td>Click</td><td>highlights a row</td></tr>
</table>

<h2>Insert, Change and Delete</h2>
<ul>
<li><b>Insert</b> (button, or the Insert key) opens the
<a href="help:UpdateStudent">update form</a> with empty fields for a new student.</li>
<li><b>Change</b> (button, double-click on a row, or Ctrl+Enter) opens the form with the
highlighted student, read again from the table.</li>
<li><b>Delete</b> (button, or the Delete key) asks you to confirm and then deletes the
highlighted student.</li>
<li>A right click on the list shows a menu with the same three choices.</li>
</ul>
<p>Change and Delete are disabled while the list is empty. After an insert or a change the list
starts at that student, highlighted; after a cancel it stays where it was.</p>

<p><b>Exit</b> closes the browse. The question-mark button shows this page.</p>
)";

// One page serves both adding and changing, since the same key is linked for either case from the
// contents and browse pages. The field lengths 20, 6, 40 and 1 are plain text here, not taken from
// the table's definition, so widening a column leaves this page behind until it is edited.
const char* const updatePage = R"(<h1>Adding or changing a student</h1>
<p>The update form opens from the <a href="help:Brw:Students">browse</a>. Its title says
whether you are adding or changing a student record.</p>

<h2>Fields</h2>
<table border="1" cellpadding="3">
<tr><td>Studnum</td><td>the student number, a whole number; no two students share one</td></tr>
<tr><td>Surname</td><td>up to 20 characters</td></tr>
<tr><td>Initials</td><td>up to 6 characters</td></tr>
<tr><td>Address</td><td>up to 40 characters</td></tr>
<tr><td>Sex</td><td>one character</td></tr>
</table>
<p>The birth date is not on the form and is kept as it is.</p>

<h2>Buttons</h2>
<ul>
<li><b>OK</b> checks every field and saves. When the student number is already used, a message
says so and the cursor goes back to Studnum. When another station changed the student after you
opened it, or the save fails, you are asked whether to try again: <i>Yes</i> tries again,
<i>No</i> closes the form without saving, <i>Cancel</i> goes back to the form.</li>
<li><b>Cancel</b> closes the form without saving anything.</li>
<li><b>Help</b> shows this page.</li>
</ul>
<p>Deleting a student needs no form: the browse asks you to confirm and deletes at once.</p>
)";

// The figures of 50 rows and 2047 characters and the quoted messages are copies, so they must be
// kept equal to what the window does and says, down to the capitals. The two wildcards are those
// of SQL's LIKE: Sm% finds Smith and Smythe but not Asmus, and Sm_th finds Smith but not Smooth,
// because the underscore stands for exactly one character.
const char* const dataEntryPage = R"(<h1>The data-entry window</h1>
<p>The data-entry window shows one student at a time out of the result of an SQL statement. It
opens with <i>Select * from Student</i> and shows the first row in its entries Surname,
Initials, Address and Sex; the box on the right holds the statement. Rows are read 50 at a time,
as you reach them, so the window is as quick on a large table as on a small one.</p>

<h2>Moving through the rows</h2>
<ul>
<li><b>Next</b> (or Page Down) shows the next row. After the last row a message says
<i>At the Last Record Selected</i> and the row stays shown.</li>
<li><b>Previous</b> (or Page Up) shows the row before. On the first row a message says
<i>At the First Record selected</i> and the first row is shown again: whatever you typed into
the entries is replaced by its values.</li>
</ul>
<p>The rows are those the statement found when it ran: changes that other windows make later
show when you run a statement again.</p>

<h2>Finding rows</h2>
<ol>
<li>Press <b>SQL</b>: the entries are emptied and <b>Exec Sql</b> appears.</li>
<li>Type what you are looking for into Surname, Initials or Address. <i>%</i> stands for any
text and <i>_</i> for any one character: <i>Sm%</i> finds every surname that begins with Sm.</li>
<li>Press <b>Exec Sql</b>. The window builds the statement from what you typed, shows it in the
box and lists the rows it finds. Sex takes no part in the search.</li>
</ol>
<p>Each search is built from the entries alone and replaces the statement in the box. What you
type is looked for as it stands, quotes and backslashes included, on every database.</p>

<h2>Running your own statement</h2>
<p>Click into the statement box and type any SQL statement (up to 2047 characters: the box
takes no more), then press <b>Exec Sql</b>. A longer statement pasted into the box is not run;
a message says so.</p>
<ul>
<li>A statement that starts with SELECT runs as you typed it when Surname, Initials and Address
are all blank (press SQL first); otherwise the values in them are searched for, as above.</li>
<li>An UPDATE or DELETE runs on the table; the row shown is then read again, and leaves the
list if the statement deleted it.</li>
<li>Any other statement, or one that begins with a blank, just runs.</li>
</ul>
<p>When the data source refuses a statement, a message shows its reason and the rows shown stay
as they were.</p>

<h2>Adding, changing and deleting</h2>
<ul>
<li><b>Add</b> empties the entries for a new student; type the values and press <b>Save</b>.
The new student gets the next free student number.</li>
<li><b>Change</b> reads the row shown again; change the entries and press <b>Save</b>.</li>
<li><b>Delete</b> marks the row shown; <b>Save</b> deletes it and shows the first row.</li>
</ul>
<p>Save changes or deletes the row that Change or Delete read, even when you have moved to
other rows since; SQL and Exec Sql put the change or delete away. Save does not ask for
confirmation. If another station has changed the row since Change or Delete read it, the save
is refused: a message says so, your values stay in the entries, and you can press Change or
Delete again to work on the row as it now is. If the row is gone (another station deleted it,
or gave its number to another student), it leaves the list and the first row is shown.</p>

<p><b>View Ascii Information</b> opens the <a href="help:ViewASCII">viewer</a> for the text
file Tumbly.ASC. <b>Exit</b> closes the window.</p>
)";

// Linked from the data-entry page, whose window opens the viewer, and from the search page. It
// holds the one link to ASC1:SearchWindow among the pages, so taking that link out would leave the
// search page without a way in from the text of any other page.
const char* const viewerPage = R"(<h1>Viewing a text file</h1>
<p>The viewer shows the text file Tumbly.ASC of the program's folder, one line of the file to a
line of the list. While the file is read, a window shows how far it has got; <b>Cancel</b> there
stops the reading, and the lines read so far are shown.</p>
<ul>
<li>The arrow keys, Page Up and Page Down, Ctrl+Home and Ctrl+End move through the lines.</li>
<li><b>Find...</b> opens the <a href="help:ASC1:SearchWindow">search</a>; <b>Find Next</b>
looks again for the same text, from the highlighted line on.</li>
<li><b>Print</b> prints the lines on the printer chosen in File, Print Setup.</li>
<li><b>Close</b> closes the viewer.</li>
</ul>
)";

// The whole-word rule given here counts blanks and line ends alone as word limits, which is
// narrower than many readers expect. By that rule a search for cat finds it in "the cat sat" but
// not in "cat, dog", where a comma follows. The wording should stay this exact, or a user will
// take a missed word for a missing one.
const char* const searchPage = R"(<h1>Searching the text</h1>
<p>Type the text to look for into <b>Find What</b> and press <b>Find</b> (or Enter). The search
starts after the highlighted line and highlights the first line that holds the text.</p>
<ul>
<li><b>Match Whole Word Only</b> finds the text only where a blank, or the start or end of the
line, stands on either side of it.</li>
<li><b>Match Case</b> tells capitals from small letters.</li>
<li><b>Direction</b> searches towards the end (Down) or the start (Up) of the file. At the end
you are asked whether to go on from the other end.</li>
<li><b>Cancel</b> (or Escape) closes the search without searching; Find Next is then off
until the next search.</li>
</ul>
<p>Find What is empty each time the search opens; the other settings keep your last
choice. <a href="help:ViewASCII">Back to the viewer</a>.</p>
)";

// The key of this page contains blanks, and the contents page writes its link with the same
// blanks, so the two spellings have to be changed together. The page closes with a link to the key
// Contents, not to the heading Student File that the page behind that key displays.
const char* const helpOnHelpPage = R"(<h1>How to Use Help</h1>
<p>The help window stays open beside the program; you can keep working in the other windows
and close it at any time.</p>
<ul>
<li>The <b>Contents</b> tab lists every page: click a title to read it.</li>
<li>The <b>Search</b> tab finds pages: type one or more words, and the pages that contain all
of them are listed. Click one to read it; the first word is highlighted.</li>
<li>Underlined words are links to other pages. <b>Back</b> and <b>Forward</b> retrace the pages
you have read.</li>
<li>The question-mark and Help buttons of a window open the page about that window.</li>
</ul>
<p>Start from the <a href="help:Contents">contents</a>.</p>
)";

}  // namespace

// startUp calls this before runApplication, so the pages are registered before Main opens the
// frame and its Help menu can be used. The pages are string literals and last as long as the
// process, so their pointers stay valid however long they are kept after this call returns.
void registerHelpPages() {
    // Each row is key, title, page. The key must equal the link text after help: letter for
    // letter; renaming UpdateStudent, for example, also means editing the links in contentsPage
    // and browsePage. The titles repeat the heading of their page, except for Contents, which is
    // headed Student File. A new page needs both a constant above and a row here, since the
    // constants are visible in this file alone.
    platform::registerHelp({
        {"Contents", "Contents", contentsPage},
        {"Brw:Students", "Browsing students", browsePage},
        {"UpdateStudent", "Adding or changing a student", updatePage},
        {"Win:DataEntry", "The data-entry window", dataEntryPage},
        {"ViewASCII", "Viewing a text file", viewerPage},
        {"ASC1:SearchWindow", "Searching the text", searchPage},
        {"How to Use Help", "How to Use Help", helpOnHelpPage},
    });
}
