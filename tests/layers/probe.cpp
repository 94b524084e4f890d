// Compiled by the layer tests with the flags of a real target, for one header
// at a time: another service's internal header must stop the build, and the
// same probe with that service's public header must build.
#include PROBE_HEADER
