#pragma once

#include <cstdint>

#include "platform/fields.h"
#include "platform/table.h"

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

enum StudentKeys : int { STU_PrimaryKey = 1, STU_StudentNames = 2 };

extern const platform::TableDecl StudentDecl;

// This strand's instance of the table and its record buffer.
platform::Table& Student();
StudentRecord& STU();
