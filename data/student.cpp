#include "data/student.h"

#include "platform/threads.h"

using namespace platform;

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

// The record and the table instance over it, created together per strand.
struct StudentInstance {
    StudentRecord record;
    Table table{StudentDecl, record.fields()};
};

const StrandLocal<StudentInstance> instance;

}  // namespace

Table& Student() {
    return instance.get().table;
}

StudentRecord& STU() {
    return instance.get().record;
}
