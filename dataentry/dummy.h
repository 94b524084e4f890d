#pragma once

#include <cstdint>

#include "platform/fields.h"
#include "platform/tables/table.h"

// A one-column declaration over the data source "Sample" through which the
// data-entry window runs one free statement; it opens without a stored table.
struct DummyRecord {
    std::int32_t Studnum = 0;

    platform::FieldList fields() { return {&Studnum}; }
};

extern const platform::TableDecl DummyDecl;

// This strand's instance and its record buffer.
platform::Table& DUMMY();
DummyRecord& DUM();
