#pragma once

#include <cstdint>

#include "platform/fields.h"
#include "platform/tables/table.h"

// The Student table over the data source "Sample", and its record.
struct StudentRecord {
    std::int32_t Studnum = 0;
    platform::Text<20> Surname;
    platform::Text<6> Initials;
    platform::Text<40> Address;
    platform::Text<10> Birthdate;  // the date is stored as text
    platform::Text<1> Sex;

    platform::FieldList fields() {
        return {&Studnum, &Surname, &Initials, &Address, &Birthdate, &Sex};
    }
    void clear() { platform::clearFields(fields()); }
};

// One row of a list of students: its columns and its position token.
struct StudentRow {
    std::int32_t Studnum = 0;
    platform::Text<20> Surname;
    platform::Text<6> Initials;
    platform::Text<40> Address;
    platform::Text<10> Birthdate;
    platform::Text<1> Sex;
    platform::Text<512> RowPosition;

    platform::FieldList fields() {
        return {&Studnum, &Surname, &Initials, &Address, &Birthdate, &Sex, &RowPosition};
    }
};

// Copies the six columns between the record and a list entry that carries them.
template <class From, class To>
void copyStudentColumns(const From& from, To& to) {
    to.Studnum = from.Studnum;
    to.Surname = from.Surname;
    to.Initials = from.Initials;
    to.Address = from.Address;
    to.Birthdate = from.Birthdate;
    to.Sex = from.Sex;
}

enum StudentKeys : int { STU_PrimaryKey = 1, STU_StudentNames = 2 };

extern const platform::TableDecl StudentDecl;

// This strand's instance of the table and its record buffer.
platform::Table& Student();
StudentRecord& STU();
