#pragma once

#include <optional>

#include "platform/tables/table.h"

// Opens the table, creating it when missing (create = 1), offering to rebuild
// damaged keys, and ending the program on anything it cannot repair.
void EnsureOpen(platform::Table& table, std::optional<unsigned char> create = std::nullopt,
                std::optional<int> mode = std::nullopt);
