#pragma once

// Appends 100 generated students numbered on from the highest student number.
void AddHundredStudents();
