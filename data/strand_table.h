#pragma once

#include "platform/strands/threads.h"
#include "platform/tables/table.h"

// A declared table's instance over its record buffer, the two made together
// once per strand.
template <class Record, const platform::TableDecl& Decl>
struct StrandTable {
    Record record;
    platform::Table table{Decl, record.fields()};

    static StrandTable& get() {
        static const platform::StrandLocal<StrandTable> instance;
        return instance.get();
    }
};
