/*
 * Checks the functions that carry values between a window's controls and the variables bound to
 * them, called directly on local variables with no window open. Typed text goes in through
 * takeEntryText, which gives back the text to show, or nothing when it refuses. The way out is
 * covered by entryText, entryLimit and shownWhole. The last test does the same for check boxes,
 * choices and progress bars.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/fields.h"
#include "platform/format.h"
#include "platform/windows/binding_impl.h"

using namespace platform;
using namespace platform::detail;

namespace {

// A typed text goes into the variable through the picture, or is refused and
// leaves the variable as it was.
TEST(Binding, TypedTextIsStoredThroughThePictureOrRefused) {
    struct Case {
        const char* what;
        const char* picture;
        const char* typed;
        std::optional<std::string> shown;  // nothing: refused
    };
    const std::string christmas = "2026-12-25";
    const Case numbers[] = {
        {"negative", "n-13", "-42", "-42"},
        {"blanks around", "n-13", "  12 ", "12"},
        {"not a number", "n-13", "12x", std::nullopt},
        {"empty is zero", "n-13", "", "0"},
        {"beyond 32 bits", "", "99999999999", std::nullopt},
        {"date", "d11", christmas.c_str(), christmas},
        {"not a date", "d11", "soon", std::nullopt},
    };
    for (const Case& c : numbers) {
        // No accepted row of the table stores 7, so a write that happened in spite of a refusal
        // would show.
        std::int32_t n = 7;
        const auto shown = takeEntryText(&n, c.typed, c.picture);
        EXPECT_EQ(shown, c.shown) << c.what;
        if (!c.shown) {
            EXPECT_EQ(n, 7) << c.what;
        }
    }
    // The table compares shown text only; this ties the stored number to the day count of the same
    // date.
    std::int32_t day = 0;
    ASSERT_TRUE(takeEntryText(&day, christmas, "d11"));
    EXPECT_EQ(day, dayNumber(2026, 12, 25));

    std::uint8_t small = 9;
    EXPECT_EQ(takeEntryText(&small, "255", ""), "255");
    EXPECT_EQ(small, 255);
    // One step past each end of the byte's range. Wrapped, -1 would become 255, the value already
    // there, so only the refusal itself tells that case apart.
    for (const char* typed : {"256", "-1"}) {
        EXPECT_FALSE(takeEntryText(&small, typed, "")) << typed;
        EXPECT_EQ(small, 255) << typed;
    }

    const Case texts[] = {
        {"kept as typed, shown trimmed", "s6", "  ab  ", "ab"},
        {"cut at the capacity", "s6", "abcdefgh", "abcdef"},
        {"a date picture wants a date", "d11", "soon", std::nullopt},
        {"or nothing", "d11", "", ""},
    };
    for (const Case& c : texts) {
        Text<6> t("before");
        EXPECT_EQ(takeEntryText(&t, c.typed, c.picture), c.shown) << c.what;
        if (!c.shown) {
            EXPECT_EQ(t.str(), "before") << c.what;
        }
    }
    // The entry shows "ab", but the variable keeps the typed blanks: six characters, exactly its
    // capacity.
    Text<6> t;
    takeEntryText(&t, "  ab  ", "s6");
    EXPECT_EQ(t.str(), "  ab  ");
}

TEST(Binding, EntriesShowTheirVariablesAndTakeNoMoreThanTheyHold) {
    Text<20> padded("  lead trail   ");
    std::int32_t n = 42;
    EXPECT_EQ(entryText(&padded, "s20"), "  lead trail");
    EXPECT_EQ(entryText(&n, "n-13"), "42");

    Text<6> six;
    // The smaller of capacity and picture length wins: 6 and 4 give 4, 6 and 20 give 6. A number
    // has no text capacity, so s3 alone gives 3, and n-13 sets no length and gives 0.
    EXPECT_EQ(entryLimit(&six, ""), 6);
    EXPECT_EQ(entryLimit(&six, "s4"), 4);
    EXPECT_EQ(entryLimit(&six, "s20"), 6);
    EXPECT_EQ(entryLimit(&n, "s3"), 3);
    EXPECT_EQ(entryLimit(&n, "n-13"), 0);
}

// What an entry cannot show whole: a text cut on its way into its variable
// (and into a copy of it), a NUL, bytes that are not UTF-8.
TEST(Binding, AnEntryTellsWhereItCannotShowItsVariableWhole) {
    // Thirty characters overfill the 20 places of cut, and copying one Text to another carries the
    // mark of that along. Going through str() hands over a plain string that fits, so retyped has
    // no mark.
    Text<40> wide(std::string(30, 'w'));
    Text<20> cut;
    cut = wide.str();
    Text<20> copy;
    copy = cut;
    Text<20> retyped;
    retyped = copy.str();
    std::int32_t n = 42;
    const std::pair<const char*, bool> cases[] = {
        {"fits", shownWhole(&wide)},
        {"cut on its way in", !shownWhole(&cut)},
        {"a copy of a cut one", !shownWhole(&copy)},
        {"the same text assigned afresh", shownWhole(&retyped)},
        {"a number", shownWhole(&n)},
    };
    for (const auto& [what, right] : cases) EXPECT_TRUE(right) << what;
    // The literal is split because B is a hex digit and would be read as part of the escape before
    // it. The other string needs its length, or it would end at the NUL.
    for (const std::string& odd : {std::string("A\xC0\xAF"
                                               "B"),
                                   std::string("A\0B", 3)}) {
        Text<20> text(odd);
        EXPECT_FALSE(shownWhole(&text)) << odd;
    }
    // Clearing has to drop the mark of the earlier cut together with the characters.
    cut.clear();
    EXPECT_TRUE(shownWhole(&cut));
}

TEST(Binding, ChecksChoicesAndProgress) {
    Text<3> text;
    std::uint8_t flag = 0;
    for (const char* value : {"1", " 1 ", "x"}) {
        text = value;
        EXPECT_TRUE(isChecked(&text)) << value;
    }
    for (const char* value : {"0", "", "   "}) {
        text = value;
        EXPECT_FALSE(isChecked(&text)) << "'" << value << "'";
    }
    takeChecked(&text, true);
    EXPECT_EQ(text.str(), "1");
    takeChecked(&flag, true);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(isChecked(&flag));
    takeChecked(&flag, false);
    EXPECT_EQ(flag, 0);

    Text<5> direction(" Up ");
    EXPECT_EQ(choiceValue(&direction), "Up");
    takeText(&direction, withoutAccessKeys("&Down"));
    EXPECT_EQ(direction.str(), "Down");
    std::int32_t number = 3;
    // A choice that is not a number leaves a numeric variable as it was.
    takeText(&number, "Down");
    EXPECT_EQ(number, 3);

    EXPECT_EQ(withoutAccessKeys("E&xit"), "Exit");
    // A doubled ampersand stands for one that is shown, not for an access key.
    EXPECT_EQ(withoutAccessKeys("R&&D"), "R&D");

    for (const auto& [value, shown] : {std::pair{150, 100}, {-5, 0}, {40, 40}}) {
        std::int32_t percent = value;
        EXPECT_EQ(progressValue(&percent), shown) << value;
    }
}

}  // namespace
