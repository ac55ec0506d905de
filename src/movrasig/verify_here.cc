// In MOVRASIG.EXE the index's checks verify the signature here, with the
// same code that answers MOVRA.EXE's /V: the platform's own call would run
// this program again.
#include "movrasig/checks.h"

int dos_verify_signature(const char* key, const char* data, const char* signature,
                         unsigned char key_number[VERIFY_KEY_NUMBER_BYTES]) {
    return check_signature(key, data, signature, key_number);
}
