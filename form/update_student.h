#pragma once

// Adds, changes or deletes one Student row for the browse, as CallRequest
// asks, on the row in this strand's record buffer; CallResponse tells how it ended.
void UpdateStudent();
