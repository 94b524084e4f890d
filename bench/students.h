#pragma once

#include <string>

// The tables of students the window benchmarks share, one of each size on
// each source, made once and kept between runs: SQLite files in the bench
// folder, databases of their own on a server.
namespace benchstudents {

// Points "Sample" at the table of `rows` students on the source ("sqlite",
// "postgres" or "mariadb"), made when it is not there or not whole, and rid
// of the rows an earlier run added. Call first in a process, before any ODBC
// call: unixODBC reads its set-up once.
void useStudents(const std::string& source, int rows);

// How the figures name a size: "1k", "1,000k", "10,000k".
std::string sizeName(int rows);

// The rows a case added go, so that the table keeps its size.
void removeAdded(int rows);

}  // namespace benchstudents
