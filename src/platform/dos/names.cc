// Names: DOS holds only its own.
#include "platform/platform.h"

int dos_host_names() { return 0; }

int dos_note_member(const char*, const char*) { return 0; }

int dos_settle_names() { return 0; }
