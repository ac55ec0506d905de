/*
 * Defines the global options with the values they start from.
 */
#include "base/base.h"

int run_mode = MODE_INSTALL;
int force = 0;
int extract_only = 0;
char desc_field[DESC_FIELD_MAX + 1] = "";
const char* dosdir = nullptr;
const char* comspec = nullptr;
