#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/fields.h"
#include "platform/windows/window.h"

// Reports built from plain-data definitions, like windows, and printed band
// by band on the printer chosen in printer setup.
namespace platform {

// Measures in thousandths of an inch.
struct BandDef {
    int x = DefaultSize;      // DefaultSize: the body's left edge
    int width = DefaultSize;  // DefaultSize: the body's width
    int height = 0;
    // String controls, placed within the band; numbered from 1 in definition order.
    std::vector<ControlDef> controls;
};

struct ReportDef {
    std::string label;
    std::string title;  // the job's name at the printer (and a PDF's title); empty: the label
    int x = 0, y = 0, width = 0, height = 0;  // the body, from the paper's top left corner
    FontDef font;
    BandDef detail;
};

class ReportImpl;

class Report {
public:
    explicit Report(const ReportDef& def);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    void bind(int control, FieldRef variable);

    // A printout from open to close. The body fills from the top, one band
    // under the other; a band that does not fit below the last starts a new
    // page. The job starts with the first band, so one without a band prints
    // nothing.
    void open();
    void print();  // the detail band with the current values of its variables
    // Finishes the job and sends it to the printer. With no printer to send it
    // to (none installed, or the PDF printer without a file) the job is saved
    // as a PDF file in the user's documents folder, and a message says where.
    void close();

private:
    std::unique_ptr<ReportImpl> impl_;
};

}  // namespace platform
