#pragma once

#include <cstdint>

#include "platform/fields.h"
#include "platform/windows/window.h"
#include "procedure/protocol.h"

extern const platform::WindowDef UpdateStudentWindow;

// The state and routines of one call of UpdateStudent.
class UpdateStudentForm {
public:
    UpdateStudentForm();
    void run();

    enum Controls : int {
        CURRENTTAB = 1,
        STU_STUDNUM_PROMPT = 2,
        STU_STUDNUM = 3,
        STU_SURNAME = 5,
        STU_INITIALS = 7,
        STU_ADDRESS = 9,
        STU_SEX = 11,
        OK = 12,
        CANCEL = 13,
        HELP = 14,
    };

private:
    void deleteRecord();
    void takeEvent();
    void save();
    void insert();
    void change();
    // An accept-all pass copies the controls into the variables; redrawing
    // them meanwhile would put back what it has not yet taken.
    void refresh();

    platform::Text<80> CurrentTab;
    platform::Text<39> FormTitle;
    platform::Window window;
    WindowProcedure protocol;
    const std::int32_t FormRequest = protocol.entryRequest;
    std::int32_t& FormResponse = protocol.response;
};
