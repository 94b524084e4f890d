#pragma once

#include <cstdint>

// Write back or delete the Student row in the record buffer inside a
// transaction. 0: written and committed; 1: failed, reported and rolled back.
std::int32_t RIUpdateStudent();
std::int32_t RIDeleteStudent();
