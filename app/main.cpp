/*
 * Hands the whole run to startUp and returns its result as the exit status.
 */
#include "app/startup.h"

int main() {
    return startUp();
}
