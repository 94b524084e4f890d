#pragma once

#include <cstdint>

// The variables every window procedure shares with the procedures of its own
// thread; each strand has its own copies, 0 when it starts.
enum Requests : std::int32_t { RequestInsert = 1, RequestChange = 2, RequestDelete = 3 };
enum Responses : std::int32_t { ResponseCompleted = 1, ResponseCancelled = 2 };

std::int32_t& CallRequest();
std::int32_t& CallResponse();
std::int32_t& StudentOpenCount();
