// The command line: the program driver, options and help, the legacy form.
#pragma once

// The whole run; returns the exit code.
int movra_main(int argc, char** argv);

// Reads one option word (modifiable: /S changes it in place). 0 to go on,
// else the result code that ends the run.
int parse_option(char* word);
void show_help();
int switch_arg(char* text);

// The batch-compatible word form after /B. Returns the exit code.
int legacy_main(int count, char** words);
