// The checks of MOVRASIG.EXE with MOVRA's own SHA-512 and Ed25519, a piece
// of the file at a time: the same answers, in the same order, as
// dos_verify_signature and dos_verify_file give on the host (VERIFY_*).
#pragma once

#include "crypto/sha512.h"
#include "platform/verify.h"

// See dos_verify_signature.
int check_signature(const char* key, const char* data, const char* signature,
                    unsigned char key_number[VERIFY_KEY_NUMBER_BYTES]);

// File `path` holds `size` bytes of SHA-512 `digest`.
int check_file(const char* path, unsigned long size, const unsigned char digest[SHA512_BYTES]);

// Every file that the check list `list` names, in its order, the first one
// that fails answering. A line is "SIZE SHA512 FILE": the size in decimal,
// one blank, the digest in 128 hexadecimal digits, one blank, and the
// file's path up to the line's end (LF or CR LF). A list that cannot be
// read is VERIFY_UNREADABLE; one that is empty or holds a line of another
// form is VERIFY_USAGE, and then nothing is checked.
int check_list(const char* list);
