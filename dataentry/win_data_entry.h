#pragma once

// The hand-coded data-entry window over the Student table: runs SQL, walks
// the result one row at a time and adds, changes and deletes rows. Started
// by the frame on a strand of its own; returns when its window closes.
void Win_DataEntry();
