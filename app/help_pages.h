#pragma once

// Registers the program's help pages with the window services; called once at start-up.
void registerHelpPages();
