/*
 * Describes the Student table and keeps one table and record pair per strand, so that both
 * accessors reach the same pair.
 */
#include "data/student.h"

#include "data/strand_table.h"

using namespace platform;

// The fields follow the order of StudentRecord::fields(), each string one byte wider than its
// Text: 4 + 21 + 7 + 41 + 11 + 2 = 86. Keys name fields by place, from 1.
const TableDecl StudentDecl{
    .label = "Student",
    .prefix = "STU",
    .name = "STUDENT",
    .owner = "Sample",
    .fields =
        {
            {"STU:Studnum", "Studnum", FieldType::Long, 4},
            {"STU:Surname", "Surname", FieldType::String, 21},
            {"STU:Initials", "Initials", FieldType::String, 7},
            {"STU:Address", "Address", FieldType::String, 41},
            {"STU:Birthdate", "Birthdate", FieldType::String, 11},
            {"STU:Sex", "Sex", FieldType::String, 2},
        },
    .keys =
        {
            {"STU:PrimaryKey", {1}, true, true},
            {"STU:StudentNames", {2, 3}, false, false},
        },
    .recordLength = 86,
};

namespace {
using StudentInstance = StrandTable<StudentRecord, StudentDecl>;
}

Table& Student() {
    return StudentInstance::get().table;
}

StudentRecord& STU() {
    return StudentInstance::get().record;
}
