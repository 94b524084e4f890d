#pragma once

// The paged browse of the Student table, with insert, change and delete
// through the update form. Runs on a strand of its own.
void Brw_Students();
