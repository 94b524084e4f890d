/*
 * Gives each strand its own one-column table for free statements, such as the query for the next
 * student number, and the record its result lands in.
 */
#include "dataentry/dummy.h"

#include "data/strand_table.h"

using namespace platform;

const TableDecl DummyDecl{
    .label = "DUMMY",
    .prefix = "DUM",
    .name = "DUMMY",
    .owner = "Sample",
    .fields = {{"DUM:Studnum", "Studnum", FieldType::Long, 4}},
    .keys = {},
    .recordLength = 4,
    .statementsOnly = true,
};

namespace {
using DummyInstance = StrandTable<DummyRecord, DummyDecl>;
}

Table& DUMMY() {
    return DummyInstance::get().table;
}

DummyRecord& DUM() {
    return DummyInstance::get().record;
}
