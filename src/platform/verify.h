// The checks of what a repository publishes: a signify signature over a
// file, and a file's size and SHA-512. Both builds answer alike. The host
// checks in-process with libsodium. In DOS, MOVRA.EXE runs MOVRASIG.EXE,
// the checking program beside it, whose exit codes are these results:
//   MOVRASIG /V KEY DATA [SIGNATURE]   (SIGNATURE: DATA with extension .SIG)
//   MOVRASIG /C LIST                   (LIST: lines "SIZE SHA512 FILE")
#pragma once

#include <cstddef>

// The results, in the order the checks go: the first that fails answers.
inline constexpr int VERIFY_OK = 0;             // the signature verifies; the file matches
inline constexpr int VERIFY_UNREADABLE = 1;     // the data, the signature or the file cannot be read
inline constexpr int VERIFY_NO_KEY = 2;         // the key file cannot be read
inline constexpr int VERIFY_BAD_KEY = 3;        // the key file does not parse
inline constexpr int VERIFY_BAD_SIGNATURE = 4;  // the signature file does not parse
inline constexpr int VERIFY_OTHER_KEY = 5;      // the signature names another key number
inline constexpr int VERIFY_NOT_VERIFIED = 6;   // the signature does not verify
// (7 is what a DOS program ends with when memory runs out.)
inline constexpr int VERIFY_MISMATCH = 8;       // the file's size or SHA-512 differs
inline constexpr int VERIFY_USAGE = 9;          // a bad command line, check list or digest
inline constexpr int VERIFY_NOT_RUN = 10;       // DOS: MOVRASIG.EXE is missing, did not start or ended otherwise

inline constexpr std::size_t VERIFY_KEY_NUMBER_BYTES = 8;
inline constexpr std::size_t VERIFY_SHA512_HEX_CHARS = 128;

// Checks signify signature file `signature` over the exact bytes of file
// `data` with signify public key file `key` (all DOS paths): the data and
// the signature are opened first, then the key is read. On VERIFY_OK the
// key's number goes to key_number (when not null). The data may be of any
// size. In DOS the paths go on MOVRASIG's command line, which holds 126
// characters (a signature beside the data, DATA.SIG, is left out of it):
// VERIFY_NOT_RUN when they do not fit.
int dos_verify_signature(const char* key, const char* data, const char* signature,
                         unsigned char key_number[VERIFY_KEY_NUMBER_BYTES]);

// Checks that file `path` holds `size` bytes whose SHA-512 is `sha512_hex`
// (128 hexadecimal digits, any case): VERIFY_OK, VERIFY_MISMATCH,
// VERIFY_UNREADABLE, or VERIFY_USAGE for a digest of another form. In DOS
// the expectation goes to MOVRASIG.EXE in a check list written beside the
// file, under its name with the extension .CHK, and deleted afterwards: the
// folder must be writable (a private download folder is).
int dos_verify_file(const char* path, unsigned long size, const char* sha512_hex);

// Copies file `from` into `to` (as dos_copy_file) and checks the copy as
// dos_verify_file does: VERIFY_OK, VERIFY_MISMATCH, VERIFY_UNREADABLE (also
// when the copy could not be written), VERIFY_USAGE. The host hashes the
// bytes on their way, in one pass; DOS copies, then checks the copy.
int dos_copy_verified(const char* from, const char* to, unsigned long size, const char* sha512_hex);

// Where the index's questions are answered (archive/repository.h): in DOS
// by MOVRASIG.EXE, since MOVRA.EXE's code segment has no room for them; on
// the host in-process.
#ifdef MOVRA_DOS
inline constexpr bool QUESTIONS_BESIDE = true;
#else
inline constexpr bool QUESTIONS_BESIDE = false;
#endif
// DOS: writes the `count` words to file `ask` (a DOS path), a line each,
// runs "MOVRASIG /R ASK", and deletes the file: MOVRASIG's exit code, or
// -1 when the file could not be written or the program did not run. The
// host answers in-process: there it gives -1.
int dos_ask_checker(const char* ask, const char* const* words, int count);
