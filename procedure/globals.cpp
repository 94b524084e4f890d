/*
 * Each accessor returns a reference to the running strand's own copy, so assigning through it
 * leaves the other strands' values alone.
 */
#include "procedure/globals.h"

#include "platform/strands/threads.h"

namespace {
platform::StrandLocal<std::int32_t> callRequest;
platform::StrandLocal<std::int32_t> callResponse;
platform::StrandLocal<std::int32_t> studentOpenCount;
}  // namespace

std::int32_t& CallRequest() {
    return callRequest.get();
}
std::int32_t& CallResponse() {
    return callResponse.get();
}
std::int32_t& StudentOpenCount() {
    return studentOpenCount.get();
}
