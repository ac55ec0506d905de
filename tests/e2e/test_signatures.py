"""The repository checks of both builds compared: MOVRASIG.EXE in DOSBox
(run by the test kit's SIGCASES.EXE through MOVRA.EXE's own calls) and
build/movra-verify on the host (libsodium), over the same files: keys and
signatures that the real signify-openbsd made, RFC 8032's vectors, every
kind of broken signature and file, signatures crafted to hold only through
a small-order point, and SHA-512 digests at the lengths around a block's
edges and past 64 KB. One DOS run takes every case."""

import base64
import hashlib
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from movra_e2e import SOURCE, MovraTestCase, with_overrides
from test_dos_program import DOS_BIN, DOS_DIR, HAVE_DOSBOX

BUILD = Path(os.environ.get("MOVRA_BUILD") or SOURCE / "build")
HOST_VERIFY = BUILD / "movra-verify"
HAVE_SIGNIFY = shutil.which("signify-openbsd") is not None

OK, UNREADABLE, NO_KEY, BAD_KEY, BAD_SIGNATURE, OTHER_KEY, NOT_VERIFIED = range(7)
MISMATCH, USAGE = 8, 9

# ---- Ed25519 in plain Python, to craft signatures -----------------------------

P = 2 ** 255 - 19
L = 2 ** 252 + 27742317777372353535851937790883648493
D = -121665 * pow(121666, P - 2, P) % P
SQRT_M1 = pow(2, (P - 1) // 4, P)


def point_add(a, b):
    (x1, y1), (x2, y2) = a, b
    t = D * x1 * x2 * y1 * y2 % P
    return ((x1 * y2 + x2 * y1) * pow(1 + t, P - 2, P) % P,
            (y1 * y2 + x1 * x2) * pow(1 - t, P - 2, P) % P)


def times(n, a):
    out = (0, 1)
    while n:
        if n & 1:
            out = point_add(out, a)
        a = point_add(a, a)
        n >>= 1
    return out


def recover_x(y, sign):
    x2 = (y * y - 1) * pow(D * y * y + 1, P - 2, P) % P
    x = pow(x2, (P + 3) // 8, P)
    if (x * x - x2) % P:
        x = x * SQRT_M1 % P
    if (x * x - x2) % P:
        return None
    return P - x if x % 2 != sign and x else x


BASE = (recover_x(4 * pow(5, P - 2, P) % P, 0), 4 * pow(5, P - 2, P) % P)


def encode(a):
    x, y = a
    return (y | (x & 1) << 255).to_bytes(32, "little")


def challenge(r, a, message):
    return int.from_bytes(hashlib.sha512(r + a + message).digest(), "little") % L


def sign(secret, message):
    """RFC 8032 signing: the public key and the signature."""
    h = hashlib.sha512(secret).digest()
    a = int.from_bytes(h[:32], "little") & ((1 << 254) - 8) | (1 << 254)
    public = encode(times(a, BASE))
    r = int.from_bytes(hashlib.sha512(h[32:] + message).digest(), "little") % L
    rb = encode(times(r, BASE))
    return public, rb + ((r + challenge(rb, public, message) * a) % L).to_bytes(32, "little")


def small_order_points():
    """The points of order 1, 2, 4 and 8."""
    y8 = 0x5fc536d880238b13933c6d305acdfd5f098eff289f4c345b027b2c28f95e826
    points = [(0, 1), (0, P - 1), (SQRT_M1, 0), (P - SQRT_M1, 0)]
    for y in (y8, P - y8):
        x = recover_x(y, 0)
        points += [(x, y), (P - x, y)]
    return points


# ---- signify files --------------------------------------------------------------

def key_file(number, public, comment="signify public key"):
    return b"untrusted comment: %s\n%s\n" % (comment.encode(), base64.b64encode(b"Ed" + number + public))


def signature_file(number, signature, comment="verify with key.pub"):
    return b"untrusted comment: %s\n%s\n" % (comment.encode(), base64.b64encode(b"Ed" + number + signature))


def payload(text):
    return base64.b64decode(text.split(b"\n")[1])


RFC8032 = [  # secret key, public key, message, signature (section 7.1)
    ("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"),
    ("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"),
    ("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"),
    ("833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"),
]


class Cases:
    """Files in C:\\CASES and the case lines for SIGCASES, with the result
    each case must have (None: whatever libsodium says)."""

    def __init__(self, drive_c):
        self.folder = drive_c / "CASES"
        self.folder.mkdir()
        self.lines, self.expected, self.labels = [], [], []
        self.count = 0

    def file(self, content, extension):
        self.count += 1
        name = "F%d.%s" % (self.count, extension)
        (self.folder / name).write_bytes(content)
        return "C:\\CASES\\" + name

    def signature(self, label, key, data, signature, expected=None):
        """key, data, signature: bytes to write, or a DOS path as text."""
        paths = [x if isinstance(x, str) else self.file(x, ext)
                 for x, ext in ((key, "PUB"), (data, "TXT"), (signature, "SIG"))]
        self.lines.append("V %s %s %s" % tuple(paths))
        self.expected.append(expected)
        self.labels.append(label)

    def digest(self, label, path, size, digest, expected):
        self.lines.append("F %s %d %s" % (path, size, digest))
        self.expected.append(expected)
        self.labels.append(label)

    def write(self, drive_c):
        (drive_c / "CASES.TXT").write_text("\r\n".join(self.lines) + "\r\n")


@unittest.skipUnless(HAVE_DOSBOX, "dosbox is not installed")
@unittest.skipUnless(HAVE_SIGNIFY, "signify-openbsd is not installed")
class BothBuildsCheckAlike(MovraTestCase):

    def setUp(self):
        super().setUp()
        for needed in (DOS_BIN, HOST_VERIFY, DOS_DIR / "MOVRASIG.EXE", DOS_DIR / "testkit" / "SIGCASES.EXE"):
            if not needed.is_file():
                self.fail("%s is missing" % needed)
        # SIGCASES.EXE runs the MOVRASIG.EXE beside it, as MOVRA.EXE does.
        self.kit = self.scratch / "kit"
        self.kit.mkdir()
        shutil.copy(DOS_DIR / "MOVRASIG.EXE", self.kit / "MOVRASIG.EXE")
        shutil.copy(DOS_DIR / "testkit" / "SIGCASES.EXE", self.kit / "SIGCASES.EXE")
        self.signify_keys = {}

    def signify_key(self, name):
        """A key pair that signify-openbsd made: (public key file's bytes, secret key path)."""
        if name not in self.signify_keys:
            pub, sec = self.scratch / (name + ".pub"), self.scratch / (name + ".sec")
            subprocess.run(["signify-openbsd", "-G", "-n", "-p", str(pub), "-s", str(sec)], check=True,
                           capture_output=True)
            self.signify_keys[name] = (pub.read_bytes(), sec)
        return self.signify_keys[name]

    def signify_sign(self, name, message):
        pub, sec = self.signify_key(name)
        data = self.scratch / "message"
        data.write_bytes(message)
        subprocess.run(["signify-openbsd", "-S", "-s", str(sec), "-m", str(data), "-x", str(data) + ".sig"],
                       check=True, capture_output=True)
        return (Path(str(data) + ".sig")).read_bytes()

    def add_signify_cases(self, cases):
        messages = [b"", b"x", os.urandom(111), os.urandom(112), os.urandom(127), os.urandom(128),
                    os.urandom(129), b"Format: 1\nOrigin: CORVANE\n" * 40, os.urandom(70000)]
        key_a, _ = self.signify_key("a")
        key_b, _ = self.signify_key("b")
        for i, m in enumerate(messages):
            sig = self.signify_sign("a", m)
            cases.signature("signify, %d bytes" % len(m), key_a, m, sig, OK)
            cases.signature("signify, another key", key_b, m, sig, OTHER_KEY)
            if m:
                changed = bytes([m[0] ^ 1]) + m[1:]
                cases.signature("signify, the message changed", key_a, changed, sig, NOT_VERIFIED)
            cases.signature("signify, a byte added", key_a, m + b"\n", sig, NOT_VERIFIED)
        # The signature beside the data, as INDEX.SIG beside INDEX.TXT, named or not.
        m = b"Format: 1\n"
        sig = self.signify_sign("a", m)
        (cases.folder / "INDEX.TXT").write_bytes(m)
        (cases.folder / "INDEX.SIG").write_bytes(sig)
        cases.signature("beside", key_a, "C:\\CASES\\INDEX.TXT", "C:\\CASES\\INDEX.SIG", OK)
        return key_a, sig, m

    def add_file_cases(self, cases, key_a, sig, m):
        """The same good signature in files of other forms."""
        number, raw = payload(sig)[2:10], payload(sig)[10:]
        public = payload(key_a)[10:]
        lines = sig.split(b"\n")
        crlf = sig.replace(b"\n", b"\r\n")
        for label, text, expected in [
                ("CR LF", crlf, OK),
                ("no last line end", sig[:-1], BAD_SIGNATURE),
                ("a line after it", sig + b"more\n", BAD_SIGNATURE),
                ("a byte added", signature_file(number, raw + b"\0"), BAD_SIGNATURE),
                ("a byte cut", signature_file(number, raw[:-1]), BAD_SIGNATURE),
                ("a letter outside Base64", lines[0] + b"\n" + lines[1][:5] + b"*" + lines[1][6:] + b"\n",
                 BAD_SIGNATURE),
                ("no padding", lines[0] + b"\n" + lines[1].rstrip(b"=") + b"\n", BAD_SIGNATURE),
                ("padding bits set", lines[0] + b"\n" + lines[1][:-2] + b"1=\n", BAD_SIGNATURE),
                ("another comment prefix", b"untrusted comment:" + sig[19:], BAD_SIGNATURE),
                ("the longest comment", signature_file(number, raw, "c" * 1024), OK),
                ("too long a comment", signature_file(number, raw, "c" * 1025), BAD_SIGNATURE),
                ("another algorithm", b"untrusted comment: x\n" + base64.b64encode(b"Eb" + number + raw) + b"\n",
                 BAD_SIGNATURE)]:
            cases.signature("signature file: " + label, key_a, m, text, expected)
        for label, text, expected in [
                ("CR LF", key_a.replace(b"\n", b"\r\n"), OK),
                ("a byte cut", key_file(number, public[:-1]), BAD_KEY),
                ("a byte added", key_file(number, public + b"\0"), BAD_KEY),
                ("a signature file", sig, BAD_KEY),
                ("empty", b"", BAD_KEY)]:
            cases.signature("key file: " + label, text, m, sig, expected)
        cases.signature("no key", "C:\\CASES\\NONE.PUB", m, sig, NO_KEY)
        cases.signature("no data", key_a, "C:\\CASES\\NONE.TXT", sig, UNREADABLE)
        cases.signature("no signature", key_a, m, "C:\\CASES\\NONE.SIG", UNREADABLE)
        cases.signature("no signature and no key", "C:\\CASES\\NONE.PUB", m, "C:\\CASES\\NONE.SIG", UNREADABLE)
        cases.signature("a device as data", key_a, "NUL", sig, UNREADABLE)

    def add_broken_signatures(self, cases):
        number = b"\x01\x02\x03\x04\x05\x06\x07\x08"
        secret = bytes.fromhex(RFC8032[1][0])
        message = b"broken"
        public, good = sign(secret, message)
        key = key_file(number, public)
        cases.signature("crafted, good", key, message, signature_file(number, good), OK)
        for bit in range(0, 512, 9):
            bad = bytearray(good)
            bad[bit // 8] ^= 1 << (bit % 8)
            cases.signature("flipped bit %d" % bit, key, message, signature_file(number, bytes(bad)), NOT_VERIFIED)
        s = int.from_bytes(good[32:], "little")
        for label, big in (("S + L", s + L), ("S + 2L", s + 2 * L), ("S = L", L)):
            cases.signature(label, key, message, signature_file(number, good[:32] + big.to_bytes(32, "little")),
                            NOT_VERIFIED)
        small = [encode(p) for p in small_order_points()]
        # y = p and p + 1: 0 and 1 again, not canonical.
        small += [(P + y).to_bytes(32, "little") for y in (0, 1)]
        for enc in small:
            for sign_bit in (0, 1):
                e = enc[:31] + bytes([enc[31] & 0x7F | sign_bit << 7])
                cases.signature("small-order R", key, message, signature_file(number, e + good[32:]),
                                NOT_VERIFIED)
                cases.signature("small-order A", key_file(number, e), message, signature_file(number, good),
                                NOT_VERIFIED)
        for y in range(P, 2 ** 255, 3):
            e = y.to_bytes(32, "little")
            cases.signature("non-canonical R", key, message, signature_file(number, e + good[32:]), NOT_VERIFIED)
            cases.signature("non-canonical A", key_file(number, e), message, signature_file(number, good),
                            NOT_VERIFIED)
        # R the identity and S = h a: the equation holds.
        a = 0x1234567 * 8 + 5
        a_point = encode(times(a, BASE))
        for identity in (encode((0, 1)), (P + 1).to_bytes(32, "little")):
            h = challenge(identity, a_point, message)
            cases.signature("identity R", key_file(number, a_point), message,
                            signature_file(number, identity + (h * a % L).to_bytes(32, "little")), NOT_VERIFIED)
        # A of small order and R = s B, S = s: holds where the order divides h.
        s = 0xABCDEF
        r = encode(times(s, BASE))
        for enc in small:
            held = 0
            for i in range(200):
                m = b"small A %d" % i
                if challenge(r, enc, m) % 8 == 0:
                    cases.signature("small-order A that holds", key_file(number, enc), m,
                                    signature_file(number, r + s.to_bytes(32, "little")), NOT_VERIFIED)
                    held += 1
                    if held == 2:
                        break
        # A = a B + T, T of order 8: holds exactly when 8 divides h, for both.
        mixed = encode(point_add(times(a, BASE), small_order_points()[4]))
        for i in range(24):
            m = b"mixed %d" % i
            r_scalar = 1000 + i
            rb = encode(times(r_scalar, BASE))
            h = challenge(rb, mixed, m)
            cases.signature("mixed-order key", key_file(number, mixed), m,
                            signature_file(number, rb + ((r_scalar + h * a) % L).to_bytes(32, "little")),
                            OK if h % 8 == 0 else NOT_VERIFIED)
        for secret_hex, public_hex, message_hex, signature_hex in RFC8032:
            public, signature = bytes.fromhex(public_hex), bytes.fromhex(signature_hex)
            self.assertEqual(sign(bytes.fromhex(secret_hex), bytes.fromhex(message_hex)), (public, signature))
            cases.signature("RFC 8032", key_file(number, public), bytes.fromhex(message_hex),
                            signature_file(number, signature), OK)

    def add_digests(self, cases):
        for n in (0, 1, 111, 112, 113, 127, 128, 129, 65535, 65536, 65537, 200000):
            data = os.urandom(n)
            path = cases.file(data, "ZIP")
            digest = hashlib.sha512(data).hexdigest()
            cases.digest("digest of %d bytes" % n, path, n, digest, OK)
            cases.digest("in capitals", path, n, digest.upper(), OK)
            cases.digest("a size more", path, n + 1, digest, MISMATCH)
            if n:
                cases.digest("a size less", path, n - 1, digest, MISMATCH)
            cases.digest("another digest", path, n, hashlib.sha512(data + b"x").hexdigest(), MISMATCH)
        cases.digest("no file", "C:\\CASES\\NONE.ZIP", 0, hashlib.sha512(b"").hexdigest(), UNREADABLE)
        cases.digest("a digest too short", path, 3, "ab" * 63, USAGE)

    def run_host(self, env):
        proc = subprocess.run([str(HOST_VERIFY), "C:\\CASES.TXT"], capture_output=True, text=True, env=env,
                              timeout=300)
        self.assertEqual((proc.returncode, proc.stderr), (0, ""), proc.stdout)
        return proc.stdout.splitlines()

    def run_dos(self, env):
        dos_env = with_overrides(env, {"MOVRA_DRIVE_K": str(self.kit), "TMPDIR": str(self.scratch),
                                       "MOVRA_DOS_PATH": "K:\\;Z:\\"})
        proc = subprocess.run([str(DOS_BIN), "/c", "K:\\SIGCASES.EXE", "C:\\CASES.TXT"], capture_output=True,
                              text=True, env=dos_env, timeout=600)
        self.assertEqual((proc.returncode, proc.stderr), (0, ""), proc.stdout)
        return [line.rstrip("\r") for line in proc.stdout.splitlines()]

    def test_every_case_alike_on_both_builds(self):
        cases = Cases(self.drive_c)
        key_a, sig, m = self.add_signify_cases(cases)
        self.add_file_cases(cases, key_a, sig, m)
        self.add_broken_signatures(cases)
        self.add_digests(cases)
        cases.write(self.drive_c)
        host = self.run_host(self.env)
        dos = self.run_dos(self.env)
        self.assertEqual(len(host), len(cases.lines))
        self.assertEqual(len(dos), len(cases.lines))
        number_a = payload(key_a)[2:10].hex()
        for line, label, expected, h, d in zip(cases.lines, cases.labels, cases.expected, host, dos):
            with self.subTest(label, line=line):
                self.assertEqual(d, h)
                if expected is not None:
                    self.assertEqual(int(h.split()[0]), expected)
                if h.startswith("0 ") and label.startswith("signify"):
                    self.assertEqual(h.split()[1], number_a)
        # The check lists that DOS wrote beside the files are gone.
        self.assertEqual(sorted(p.name for p in cases.folder.glob("*.CHK")), [])

    def test_without_movrasig_nothing_counts_as_checked(self):
        alone = self.scratch / "alone"
        alone.mkdir()
        shutil.copy(self.kit / "SIGCASES.EXE", alone / "SIGCASES.EXE")
        key_a, _ = self.signify_key("a")
        (self.drive_c / "K.PUB").write_bytes(key_a)
        (self.drive_c / "M.TXT").write_bytes(b"hello\n")
        (self.drive_c / "M.SIG").write_bytes(self.signify_sign("a", b"hello\n"))
        (self.drive_c / "CASES.TXT").write_text(
            "V C:\\K.PUB C:\\M.TXT C:\\M.SIG\r\nF C:\\M.TXT 6 %s\r\n" % hashlib.sha512(b"hello\n").hexdigest())
        self.kit = alone
        self.assertEqual(self.run_dos(self.env), ["10", "10"])
        self.assertFalse((self.drive_c / "M.CHK").exists())
        self.assertEqual(self.run_host(self.env), ["0 " + payload(key_a)[2:10].hex(), "0"])

    def test_movrasig_on_its_own(self):
        """The command line: a usage error, the signature beside the data."""
        key_a, _ = self.signify_key("a")
        sig = self.signify_sign("a", b"hello\n")
        (self.drive_c / "K.PUB").write_bytes(key_a)
        (self.drive_c / "M.TXT").write_bytes(b"hello\n")
        (self.drive_c / "M.SIG").write_bytes(sig)
        (self.drive_c / "RUN.BAT").write_text(
            "@ECHO OFF\r\n"
            "K:\\MOVRASIG.EXE /V C:\\K.PUB C:\\M.TXT\r\n"
            "IF NOT ERRORLEVEL 1 ECHO verified\r\n"
            "K:\\MOVRASIG.EXE /V C:\\K.PUB C:\\M.TXT C:\\K.PUB\r\n"
            "IF ERRORLEVEL 4 IF NOT ERRORLEVEL 5 ECHO does not parse\r\n"
            "K:\\MOVRASIG.EXE /X\r\n"
            "IF ERRORLEVEL 9 IF NOT ERRORLEVEL 10 ECHO usage\r\n")
        dos_env = with_overrides(self.env, {"MOVRA_DRIVE_K": str(self.kit), "TMPDIR": str(self.scratch),
                                            "MOVRA_DOS_PATH": "K:\\;Z:\\"})
        proc = subprocess.run([str(DOS_BIN), "/c", "C:\\RUN.BAT"], capture_output=True, text=True, env=dos_env,
                              timeout=300)
        self.assertEqual(proc.stdout.replace("\r", ""),
                         "verified\ndoes not parse\n"
                         "usage: MOVRASIG /V KEY DATA [SIGNATURE]\n       MOVRASIG /C LIST\n       MOVRASIG /R QUESTION\nusage\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
