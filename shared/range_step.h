#pragma once

// Hands out 100 evenly spaced values from low to high, both ends exact, one
// per RangeStepNext call. One state for the whole process.
void RangeStepStart(double low, double high);
double RangeStepNext();
