// The repository checks on the host, in-process with libsodium: its
// Ed25519 wants the whole message, so the data is mapped rather than read.
#include "platform/verify.h"

#include "crypto/sha512.h"
#include "crypto/signify.h"
#include "platform/platform.h"
#include "platform/posix/copy.h"

#include <cstring>
#include <vector>

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

constexpr std::size_t READ_PIECE = 64 * 1024;

bool sodium_ready() {
    // sodium_init() gives 0 the first time, 1 when already done and -1 on failure. The static
    // keeps the first answer, so a failure is not tried again.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A key or signature file, up to one byte more than any that parses.
bool read_small(const char* path, std::vector<char>& out) {
    const int handle = dos_open_read(path);
    if (handle < 0) return false;
    // The extra byte lets the parser see that a file is too long, instead of getting a cut text
    // that might parse.
    out.assign(SIGNIFY_FILE_MAX_BYTES + 1, '\0');
    std::size_t have = 0;
    long n = 0;
    while (have < out.size() && (n = dos_read(handle, out.data() + have, out.size() - have)) > 0)
        have += static_cast<std::size_t>(n);
    (void)dos_close(handle);
    out.resize(have);
    // Only a failed read counts: an empty file is read with success and is left for the parser to
    // refuse.
    return n >= 0;
}

// The whole regular file open at `handle`, mapped.
class whole_file {
public:
    // ok_ stays false unless every step succeeds. The handle remains the caller's to close.
    explicit whole_file(int handle) {
        struct stat st;
        if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return;
        size_ = static_cast<std::size_t>(st.st_size);
        // mmap() refuses a length of 0, so an empty file counts as read without a mapping.
        if (size_ > 0) {
            void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, handle, 0);
            if (p == MAP_FAILED) return;
            mapped_ = static_cast<const unsigned char*>(p);
        }
        ok_ = true;
    }
    ~whole_file() {
        if (mapped_) (void)munmap(const_cast<unsigned char*>(mapped_), size_);
    }
    // A copy would unmap the same memory twice.
    whole_file(const whole_file&) = delete;
    whole_file& operator=(const whole_file&) = delete;

    bool ok() const { return ok_; }
    // An empty file still gets a valid address, with size() 0.
    const unsigned char* data() const { return mapped_ ? mapped_ : &empty_; }
    std::size_t size() const { return size_; }

private:
    bool ok_ = false;
    const unsigned char* mapped_ = nullptr;
    std::size_t size_ = 0;
    unsigned char empty_ = 0;
};

// The order of the checks decides the answer: with both the signature and the key missing it is
// VERIFY_UNREADABLE, since the signature is read first.
int verify_open(int data, const char* key, const char* signature, unsigned char key_number[VERIFY_KEY_NUMBER_BYTES]) {
    std::vector<char> signature_text, key_text;
    if (!read_small(signature, signature_text)) return VERIFY_UNREADABLE;
    if (!read_small(key, key_text)) return VERIFY_NO_KEY;
    signify_key k;
    if (!signify_parse_key(key_text.data(), key_text.size(), k)) return VERIFY_BAD_KEY;
    signify_signature s;
    if (!signify_parse_signature(signature_text.data(), signature_text.size(), s)) return VERIFY_BAD_SIGNATURE;
    // Told apart from a failed verification, and before the data is mapped.
    if (std::memcmp(k.number, s.number, SIGNIFY_KEY_NUMBER_BYTES) != 0) return VERIFY_OTHER_KEY;
    const whole_file message(data);
    if (!message.ok()) return VERIFY_UNREADABLE;
    // Without libsodium nothing can be verified, so the answer is a refusal.
    if (!sodium_ready() ||
        crypto_sign_ed25519_verify_detached(s.signature, message.data(), message.size(), k.key) != 0)
        return VERIFY_NOT_VERIFIED;
    // Reached on success alone: with any other result the caller's buffer is untouched.
    if (key_number) std::memcpy(key_number, k.number, VERIFY_KEY_NUMBER_BYTES);
    return VERIFY_OK;
}

}  // namespace

int dos_verify_signature(const char* key, const char* data, const char* signature,
                         unsigned char key_number[VERIFY_KEY_NUMBER_BYTES]) {
    const int handle = dos_open_read(data);
    if (handle < 0 || !dos_handle_is_file(handle)) {
        if (handle >= 0) (void)dos_close(handle);
        return VERIFY_UNREADABLE;
    }
    // The mapping is gone when this returns, so the handle can be closed whatever the result.
    const int result = verify_open(handle, key, signature, key_number);
    (void)dos_close(handle);
    return result;
}

int dos_verify_file(const char* path, unsigned long size, const char* sha512_hex) {
    unsigned char want[SHA512_BYTES], got[SHA512_BYTES];
    // A malformed digest is answered before any file is opened.
    if (!sha512_from_hex(sha512_hex, std::strlen(sha512_hex), want)) return VERIFY_USAGE;
    const int handle = dos_open_read(path);
    if (handle < 0 || !dos_handle_is_file(handle) || !sodium_ready()) {
        if (handle >= 0) (void)dos_close(handle);
        return VERIFY_UNREADABLE;
    }
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    std::vector<unsigned char> piece(READ_PIECE);
    unsigned long long total = 0;
    long n = 0;
    // A file that grows past `size` is a mismatch already: no need to read on.
    while (total <= size && (n = dos_read(handle, piece.data(), piece.size())) > 0) {
        crypto_hash_sha512_update(&state, piece.data(), static_cast<unsigned long long>(n));
        total += static_cast<unsigned long long>(n);
    }
    (void)dos_close(handle);
    // A read that failed part-way is no mismatch: the bytes so far say nothing about the file.
    if (total <= size && n < 0) return VERIFY_UNREADABLE;
    crypto_hash_sha512_final(&state, got);
    return total == size && std::memcmp(got, want, SHA512_BYTES) == 0 ? VERIFY_OK : VERIFY_MISMATCH;
}

int dos_copy_verified(const char* from, const char* to, unsigned long size, const char* sha512_hex) {
    unsigned char want[SHA512_BYTES], got[SHA512_BYTES];
    if (!sha512_from_hex(sha512_hex, std::strlen(sha512_hex), want)) return VERIFY_USAGE;
    int in, out;
    // libsodium is asked first, so that its failure leaves `to` unopened.
    if (!sodium_ready() || !posix::open_copy(from, to, in, out)) return VERIFY_UNREADABLE;
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    unsigned long copied;
    bool whole = posix::copy_pieces(in, out, size, copied, [&state](const unsigned char* bytes, unsigned long n) {
        crypto_hash_sha512_update(&state, bytes, n);
    });
    (void)dos_close(in);
    // The close stands first so that it runs even after a failed copy. Its result counts, since a
    // host may report a write error only then.
    whole = dos_close(out) == 0 && whole;
    if (!whole) return VERIFY_UNREADABLE;
    crypto_hash_sha512_final(&state, got);
    // The digest is of the bytes passed on during the copy; `to` is not read back. On a mismatch
    // nothing here removes `to`: that is left to the caller.
    return copied == size && std::memcmp(got, want, SHA512_BYTES) == 0 ? VERIFY_OK : VERIFY_MISMATCH;
}

int dos_ask_checker(const char*, const char* const*, int) { return -1; }
