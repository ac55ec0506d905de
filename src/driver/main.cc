/*
 * Passes the command line straight to movra_main and returns its result as the exit code.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return movra_main(argc, argv); }
