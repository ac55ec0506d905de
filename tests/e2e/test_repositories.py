"""Signed package repositories on the host build: PKGDIRS entries that
declare them, the index and its signature, the newest index seen, install
by name, the check of every archive before it is unpacked, /LOOK, /UP and
the version order. Keys and signatures are made by the real
signify-openbsd, indexes by build/movra-index, archives by zip and 7za;
remote repositories are served on 127.0.0.1 over http, https (the tests'
own CA) and ftp, and fetched by the real wget."""

import hashlib
import re
import shutil
import time
import unittest
from collections import Counter

from movra_e2e import HELP_LINES, ask_needs, ask_version, lsm, make_7z, make_zip, package, tree
from repo_support import (BAR, DEFAULT_DATE, ENTRY, EXPIRED, EXTRACTED, GREET, HELLO, INSTALLED, MALFORMED,
                          NEWER_FORMAT, NO_KEY, NO_REPOSITORY, NOT_VERIFIED, OLDER, OTHER_KEY, OTHER_ORIGIN,
                          UNREADABLE, UP_TO_DATE, Index, Repository, StandardCase, WebServer, cut_short, day,
                          flip_byte, flip_signature_bit, install_from_folder, look_line, mismatch, not_found,
                          not_used, offer_archive, seen_record, serve_ftp, shown, signify_file, signify_payload,
                          unreachable_url, with_key_number)
from test_download import make_certificates


# ---- PKGDIRS entries --------------------------------------------------------------

class EntriesTest(StandardCase):

    def test_a_declared_repository_answers_by_name(self):
        """REPO=LOCATION declares a repository; its name is compared without
        regard to case, and a folder may end in a backslash."""
        for pkgdirs in (ENTRY, "corvane=C:\\REPO\\", "Corvane=c:\\repo"):
            for arg in ("GREET", "greet", "GREET.ZIP", "greet.7z", "Greet.7Z"):
                with self.subTest(pkgdirs=pkgdirs, arg=arg):
                    self.assertRun(self.run_movra(arg, env={"PKGDIRS": pkgdirs}), 0, INSTALLED)
                    self.assertInstalledFrom("greet", "greet 1.0")
                    self.assertEqual(tree(self.temp), {})
                    self.remove("greet")

    def test_an_entry_whose_text_before_its_first_equals_sign_is_no_name_is_a_plain_folder(self):
        """C:\\A=B and /srv/a=b are folders. A plain folder answers only for
        the file named, as before, whatever it holds: its INDEX.TXT and
        INDEX.SIG make it no repository."""
        host_folder = self.scratch / "srv" / "a=b"
        plain_folders = {"C:\\A=B": self.drive_c / "A=B", str(host_folder): host_folder,
                         "C:\\PLAIN": self.drive_c / "PLAIN"}
        for folder in plain_folders.values():
            folder.mkdir(parents=True)
            make_zip(folder / "greet.zip", package("greet", "9.0", files={"bin/greet.com": "plain"}))
            shutil.copy(self.repo / "greet.7z", folder / "greet.7z")
            for name in ("INDEX.TXT", "INDEX.SIG"):
                shutil.copy(self.repo / name, folder / name)
        for pkgdirs in plain_folders:
            with self.subTest(pkgdirs=pkgdirs):
                self.use(pkgdirs)
                self.assertRun(self.run_movra("GREET"), 2, not_found("GREET"))
                self.assertRun(self.run_movra("greet.zip"), 0, INSTALLED)
                self.assertInstalledFrom("greet", "plain")
                self.remove("greet")
        # A name of nine characters, or none, or with a dot: a plain
        # folder of that whole name, which does not exist.
        for pkgdirs in ("CORVANE12=C:\\REPO", "=C:\\REPO", "COR.VANE=C:\\REPO", "COR VANE=C:\\REPO"):
            with self.subTest(pkgdirs=pkgdirs):
                self.use(pkgdirs)
                self.refused(("GREET",), not_found("GREET"), 2)
                self.refused(("greet.7z",), not_found("greet.7z"), 2)

    def test_a_declared_repository_never_falls_back_to_its_folder(self):
        """A repository answers only through its index: an archive of its
        folder that the index does not offer is not taken, nor is any when
        the index cannot be used."""
        self.corvane.add("extra", "1.0")
        self.refused(("extra.zip",), not_found("extra.zip"), 2, used=True)
        self.refused(("EXTRA",), not_found("EXTRA"), 2, used=True)
        (self.repo / "INDEX.TXT").unlink()
        self.refused(("greet.7z",), not_used(ENTRY, UNREADABLE) + not_found("greet.7z"), 2)

    def test_entries_are_tried_left_to_right_and_only_as_far_as_needed(self):
        """Entries go in their order; an entry is read only when a look-up
        reaches it: an argument found as given, or in an earlier entry,
        reads none. Mirrors (the same name, any case) are tried in turn."""
        plain = self.drive_c / "PLAIN"
        make_7z(plain / "greet.7z", package("greet", "9.0", files={"bin/greet.com": "plain"}))
        other = Repository(self.drive_c / "OTHER", "OTHER", self.key_named("other"))
        other.add("hello", "3.0", files={"bin/hello.com": "other's hello"})
        other.build()
        other.trust(self.dos)
        web = self.web.url("/nothing")
        gone = unreachable_url()
        rows = [
            ("C:\\PLAIN;NOWHERE=C:\\NOWHERE", ("greet.7z",), INSTALLED, "plain"),
            ("C:\\PLAIN;WEB=%s" % web, ("greet.7z",), INSTALLED, "plain"),
            ("WEB=%s" % web, ("C:\\PLAIN\\greet.7z",), INSTALLED, "plain"),
            ("%s;WEB=%s" % (ENTRY, web), ("GREET",), INSTALLED, "greet 1.0"),
            ("%s;C:\\PLAIN" % ENTRY, ("greet.7z",), INSTALLED, "greet 1.0"),
            ("NOWHERE=C:\\NOWHERE;%s" % ENTRY, ("GREET",),
             not_used("NOWHERE=C:\\NOWHERE", UNREADABLE) + INSTALLED, "greet 1.0"),
            ("CORVANE=%s;corvane=C:\\REPO" % gone, ("GREET",),
             not_used("CORVANE=%s" % gone, UNREADABLE) + INSTALLED, "greet 1.0"),
            ("OTHER=C:\\OTHER;%s" % ENTRY, ("GREET",), INSTALLED, "greet 1.0"),
        ]
        for pkgdirs, args, out, content in rows:
            with self.subTest(pkgdirs=pkgdirs, args=args):
                self.web.forget()
                self.assertRun(self.run_movra(*args, env={"PKGDIRS": pkgdirs}), 0, out)
                self.assertInstalledFrom("greet", content)
                self.assertEqual(self.web.requests, [])
                self.remove("greet")
        self.assertRun(self.run_movra("HELLO", env={"PKGDIRS": "OTHER=C:\\OTHER;" + ENTRY}), 0, INSTALLED)
        self.assertInstalledFrom("hello", "other's hello")

    def test_each_entry_is_read_once_a_run_and_its_line_printed_once(self):
        """An entry's index and signature are fetched once a run, however
        many look-ups reach it; a 'not used' line is printed once an entry
        and run."""
        self.web_copy()
        self.use("CORVANE=%s/corvane" % self.web.base)
        result = self.run_movra("GREET", "HELLO", "NOSUCH")
        self.assertRun(result, 2, INSTALLED * 2 + not_found("NOSUCH"))
        self.assertEqual(Counter(self.web.requests), Counter(
            ["/corvane/INDEX.TXT", "/corvane/INDEX.SIG", "/corvane/greet.7z", "/corvane/hello.zip"]))
        self.assertEqual(tree(self.temp), {})
        (self.dos / "KEYS" / "CORVANE.PUB").unlink()
        self.web.forget()
        self.refused(("NOSUCH", "OTHER", "THIRD"), not_used("CORVANE=%s/corvane" % self.web.base, NO_KEY)
                     + not_found("NOSUCH") + not_found("OTHER") + not_found("THIRD"), 2)
        self.assertEqual(Counter(self.web.requests), Counter(["/corvane/INDEX.TXT", "/corvane/INDEX.SIG"]))


# ---- the index ------------------------------------------------------------------

class IndexFormatTest(StandardCase):

    def test_an_index_as_it_may_be_written(self):
        """Stanzas separated by one or more empty lines, CR LF or LF, any
        blanks and tabs after the colon, field names in any case, fields
        that are not known passed over (in the header too), stanzas in any
        order, a File spelled in other capitals than the folder's archive."""
        hello = offer_archive(self.repo / "hello.zip", version="2.1", description=HELLO)
        greet = offer_archive(self.repo / "greet.7z", version="1.0", description=GREET)
        lines = [
            "FORMAT:\t1\r\n", "origin:   CORVANE\n", "Maintainer: the sample maintainers\r\n",
            "date: \t %s\n" % DEFAULT_DATE, "\n", "\r\n", "\n",
            "package: hello\n", "VERSION:\t\t2.1\r\n", "X-Later: a field of: a later format\n",
            "file: HELLO.ZIP\n", "size:%s\n" % hello["Size"], "sha512: %s\r\n" % hello["SHA512"].upper(),
            "DESCRIPTION: %s\n" % HELLO, "\r\n",
            "Package: greet\r\n", "Description: %s\r\n" % GREET, "SHA512: %s\r\n" % greet["SHA512"],
            "Size: %s\r\n" % greet["Size"], "File: greet.7z\r\n", "Version: 1.0\r\n",
        ]
        self.corvane.publish(raw="".join(lines).encode())
        self.assertRun(self.run_movra("/LOOK"), 0,
                       ENTRY + ":\n" + look_line("hello", "2.1", HELLO) + look_line("greet", "1.0", GREET))
        self.assertRun(self.run_movra("HELLO", "GREET"), 0, INSTALLED * 2)
        self.assertInstalledFrom("hello", "hello 2.1")
        self.assertInstalledFrom("greet", "greet 1.0")

    def test_a_stanza_that_breaks_a_rule_offers_nothing_and_the_rest_is_used(self):
        """A stanza that lacks a required field, gives one twice, holds a
        line that is no field, or whose name, File, Size or SHA512 breaks
        its rule offers nothing; the stanzas after it still count."""
        index = Index.parse(self.corvane.index_path.read_text())
        broken = []

        def bad(label, change, name=None):
            number = "b%02d" % (len(broken) + 1)
            archive = self.corvane.add(number, "1.0", description="broken: " + label)
            stanza = offer_archive(archive, description="broken: " + label)
            change(stanza, number)
            broken.append((label, name or number, stanza))

        def drop(field):
            return lambda s, n: s.__setitem__(field, None)

        def twice(field):
            return lambda s, n: s.add(field, s.get(field) or "x")

        def set_to(field, value):
            return lambda s, n: s.__setitem__(field, value(n) if callable(value) else value)

        for field in ("Package", "Version", "File", "Size", "SHA512"):
            bad("no " + field, drop(field))
        for field in ("Package", "Version", "File", "Size", "SHA512", "Description"):
            bad(field + " twice", twice(field))
        bad("a line that is no field", lambda s, n: s.raw(2, "and a line of words"))
        files = ("..\\..\\{}.zip", "C:\\{}.zip", "SUB\\{}.zip", "/{}.zip", "{}.exe", "{}", "{}.zip.zip",
                 "greet.7z", "hello.zip")
        for file in files:
            bad("File " + file, set_to("File", lambda n, f=file: f.format(n)))
        for size in ("12a", "-1", "", "0x10", "1e3", "+5"):
            bad("Size " + size, set_to("Size", size))
        bad("SHA512 of 127 digits", lambda s, n: s.__setitem__("SHA512", s["SHA512"][:127]))
        bad("SHA512 of 129 digits", lambda s, n: s.__setitem__("SHA512", s["SHA512"] + "0"))
        bad("SHA512 not hexadecimal", lambda s, n: s.__setitem__("SHA512", "g" + s["SHA512"][1:]))
        names = ("TOOLONGNM", "a.b", "sp ace", "CON", "nul", "Prn", "AUX", "CLOCK$", "com1", "COM4", "lpt1",
                 "LPT3", "")
        for name in names:
            bad("Package %r" % name, lambda s, n, name=name: (s.__setitem__("Package", name),
                                                              s.__setitem__("File", name + ".zip")), name=name)
        # The archives that traversing Files name exist, so that taking one
        # would show.
        (self.repo / "SUB").mkdir()
        for label, number, _ in broken:
            if label.startswith("File ..") or label.startswith("File C:"):
                shutil.copy(self.repo / ("%s.zip" % number), self.drive_c / ("%s.zip" % number))
            elif label.startswith("File SUB"):
                shutil.copy(self.repo / ("%s.zip" % number), self.repo / "SUB" / ("%s.zip" % number))
        # Names at the edge of the rules, offered.
        edge = []
        for name in ("COM5", "LPT4", "CONFIG", "NUL_", "_-9", "ABCDEFGH"):
            edge.append(offer_archive(self.corvane.add(name, "1.0", description="edge"), version="1.0",
                                      description="edge"))

        index.stanzas = ([index.stanza("bar")] + [s for _, _, s in broken] + edge
                         + [index.stanza("greet"), index.stanza("hello")])
        self.corvane.index = index
        self.corvane.publish()
        look = self.look_all().split("\n")
        look[2:2] = [look_line(s["Package"], "1.0", "edge")[:-1] for s in edge]
        self.assertRun(self.run_movra("/LOOK"), 0, "\n".join(look))
        self.assertRun(self.run_movra("/LOOK", "broken"), 2, "")
        plain_names = [n for _, n, _ in broken if re.fullmatch(r"b\d\d", n)]
        self.refused(plain_names, "".join(not_found(n) for n in plain_names), 2, used=True)
        self.assertRun(self.run_movra("HELLO"), 0, INSTALLED)

    def test_a_name_offered_twice_counts_at_its_first_stanza(self):
        """For installs as for /LOOK, whatever the second stanza's case."""
        second = make_zip(self.repo / "GREET.ZIP", package("GREET", "2.0", files={"bin/greet.com": "second"}))
        index = self.corvane.index
        index.stanzas.insert(2, offer_archive(second, name="GREET", version="2.0", description="the second"))
        self.corvane.publish()
        self.assertRun(self.run_movra("/LOOK", "g*"), 0, ENTRY + ":\n" + look_line("greet", "1.0", GREET))
        self.assertRun(self.run_movra("/LOOK", "second"), 2, "")
        self.assertRun(self.run_movra("GREET.ZIP"), 0, INSTALLED)
        self.assertInstalledFrom("greet", "greet 1.0")

    def test_lines_of_at_most_4095_characters(self):
        """A line holds at most 4095 characters, its line end not counted;
        one longer anywhere makes the index malformed."""
        stanza = self.corvane.index.stanza("hello")
        for line_end in ("\n", "\r\n"):
            for length, header, used in ((4095, False, True), (4096, False, False), (4095, True, True),
                                         (4096, True, False)):
                with self.subTest(line_end=line_end, length=length, header=header):
                    self.corvane.index.line_end = line_end
                    text = "d" * (length - len("Comment: " if header else "Description: "))
                    self.corvane.index.header["Comment"] = text if header else "short"
                    stanza["Description"] = HELLO if header else text
                    self.corvane.publish()
                    if used:
                        self.assertRun(self.run_movra("/LOOK", "hel*"), 0,
                                       ENTRY + ":\n" + look_line("hello", "2.1", HELLO if header else text))
                    else:
                        self.refused(("/LOOK",), not_used(ENTRY, MALFORMED), 2)
                        self.refused(("HELLO",), not_used(ENTRY, MALFORMED) + not_found("HELLO"), 2)

    def test_the_header(self):
        """Format: 1, Origin (the entry's name, any case) and Date are
        required; Valid-Until is optional; a field twice or a day that is
        no day makes the header malformed; an index without a header too."""
        header = self.corvane.index.header
        base = [("Format", "1"), ("Origin", "CORVANE"), ("Date", DEFAULT_DATE)]
        rows = [
            ("as made", base, None),
            ("Origin in other capitals", [("Format", "1"), ("Origin", "corvane"), ("Date", DEFAULT_DATE)], None),
            ("fields in another order", [("Date", DEFAULT_DATE), ("Origin", "CORVANE"), ("Format", "1")], None),
            ("valid until today", base + [("Valid-Until", day(0))], None),
            ("valid until tomorrow", base + [("Valid-Until", day(1))], None),
            ("no Format", base[1:], MALFORMED),
            ("no Origin", [base[0], base[2]], MALFORMED),
            ("no Date", base[:2], MALFORMED),
            ("Format twice", base + [("Format", "1")], MALFORMED),
            ("Origin twice", base + [("Origin", "CORVANE")], MALFORMED),
            ("Date twice", base + [("Date", DEFAULT_DATE)], MALFORMED),
            ("Valid-Until twice", base + [("Valid-Until", day(5)), ("Valid-Until", day(5))], MALFORMED),
            ("no such day", base[:2] + [("Date", "2026-02-29")], MALFORMED),
            ("no such month", base[:2] + [("Date", "2026-13-01")], MALFORMED),
            ("a day of another form", base[:2] + [("Date", "1.6.2026")], MALFORMED),
            ("a short year", base[:2] + [("Date", "26-06-01")], MALFORMED),
            ("Valid-Until no day", base + [("Valid-Until", "2026-06-31")], MALFORMED),
            ("Valid-Until no date at all", base + [("Valid-Until", "soon")], MALFORMED),
            ("Format 2", [("Format", "2")] + base[1:], NEWER_FORMAT),
            ("Format 1.1", [("Format", "1.1")] + base[1:], NEWER_FORMAT),
            ("another Origin", [base[0], ("Origin", "OTHER"), base[2]], OTHER_ORIGIN),
            ("an Origin that is no name", [base[0], ("Origin", "CORVANE!"), base[2]], OTHER_ORIGIN),
            ("expired yesterday", base + [("Valid-Until", day(-1))], EXPIRED),
        ]
        for label, fields, reason in rows:
            with self.subTest(label):
                header.pairs = [list(p) for p in fields]
                self.corvane.publish()
                if reason is None:
                    self.assertRun(self.run_movra("/LOOK"), 0, self.look_all())
                else:
                    self.refused(("GREET",), not_used(ENTRY, reason) + not_found("GREET"), 2)
        # No header at all: the index begins with a package, or is empty.
        greet = "\n".join(self.corvane.index.stanza("greet").lines()).encode() + b"\n"
        for label, raw in (("no header", greet), ("empty", b""), ("empty lines only", b"\n\n\r\n")):
            with self.subTest(label):
                self.corvane.publish(raw=raw)
                self.refused(("GREET",), not_used(ENTRY, MALFORMED) + not_found("GREET"), 2)


# ---- signatures and keys -------------------------------------------------------------

class SignatureTest(StandardCase):

    def test_keys_and_signatures(self):
        """A key in %DOSDIR%\\KEYS\\REPO.PUB of signify's public key form, a
        signature of signify's form over the exact bytes of INDEX.TXT by that
        key: otherwise the entry is not used, for the first reason found."""
        keys = self.dos / "KEYS"
        pub = keys / "CORVANE.PUB"
        good_key = pub.read_bytes()
        other = self.key_named("other")
        good_index, good_sig = self.corvane.index_path.read_bytes(), self.corvane.sig_path.read_bytes()

        def key_text(text):
            return lambda: pub.write_bytes(text)

        def key_payload(change):
            return lambda: pub.write_bytes(signify_file(change(signify_payload(good_key)),
                                                        b"untrusted comment: corvane public key"))

        def sig_text(text):
            return lambda: self.corvane.sig_path.write_bytes(text)

        def sig_payload(change):
            return lambda: self.corvane.sig_path.write_bytes(signify_file(change(signify_payload(good_sig))))

        def foreign_signature():
            # Made by another key, carrying the trusted key's number.
            self.corvane.sign(other)
            with_key_number(self.corvane.sig_path, self.key.number)

        def lower_case_key():
            pub.unlink()
            (keys / "corvane.pub").write_bytes(good_key)

        def other_key_under_another_name():
            self.corvane.sign(other)
            shutil.copy(other.pub, keys / "OTHER.PUB")

        rows = [
            ("the key's file named in small letters", lower_case_key, None),
            ("a signature whose comment says anything", sig_text(b"untrusted comment: made elsewhere, by hand\n"
                                                                  + good_sig.split(b"\n")[1] + b"\n"), None),
            ("no key", lambda: pub.unlink(), NO_KEY),
            ("the key folder missing", lambda: shutil.rmtree(keys), NO_KEY),
            ("an empty key file", key_text(b""), NO_KEY),
            ("only the comment line", key_text(good_key.split(b"\n")[0] + b"\n"), NO_KEY),
            ("no comment line", key_text(good_key.split(b"\n")[1] + b"\n"), NO_KEY),
            ("a comment not of signify's form", key_text(b"comment: corvane\n" + good_key.split(b"\n")[1] + b"\n"),
             NO_KEY),
            ("Base64 garbage in the key", key_text(good_key.split(b"\n")[0] + b"\n!!!!garbage!!!!\n"), NO_KEY),
            ("41 bytes of key", key_payload(lambda p: p[:41]), NO_KEY),
            ("43 bytes of key", key_payload(lambda p: p + b"\0"), NO_KEY),
            ("not an Ed key", key_payload(lambda p: b"Xd" + p[2:]), NO_KEY),
            ("the secret key in its place", lambda: shutil.copy(self.key.sec, pub), NO_KEY),
            ("signed by another key", lambda: self.corvane.sign(other), OTHER_KEY),
            ("another key trusted under another name", other_key_under_another_name, OTHER_KEY),
            ("another key's signature with this key's number", foreign_signature, NOT_VERIFIED),
            ("a byte of the index changed", lambda: flip_byte(self.corvane.index_path, 40), NOT_VERIFIED),
            ("a byte added to the index",
             lambda: self.corvane.index_path.write_bytes(good_index + b"\n"), NOT_VERIFIED),
            ("the index cut short", lambda: cut_short(self.corvane.index_path, -1), NOT_VERIFIED),
            ("a bit of the signature changed", lambda: flip_signature_bit(self.corvane.sig_path), NOT_VERIFIED),
            ("the signature cut to its comment", sig_text(good_sig.split(b"\n")[0] + b"\n"), NOT_VERIFIED),
            ("the signature cut short", lambda: cut_short(self.corvane.sig_path, -20), NOT_VERIFIED),
            ("an empty signature", sig_text(b""), NOT_VERIFIED),
            ("Base64 garbage in the signature", sig_text(good_sig.split(b"\n")[0] + b"\n%%%% not base64 %%%%\n"),
             NOT_VERIFIED),
            ("73 bytes of signature", sig_payload(lambda p: p[:73]), NOT_VERIFIED),
            ("75 bytes of signature", sig_payload(lambda p: p + b"\0"), NOT_VERIFIED),
            ("no comment line in the signature", sig_text(good_sig.split(b"\n")[1] + b"\n"), NOT_VERIFIED),
            ("no signature", lambda: self.corvane.sig_path.unlink(), UNREADABLE),
            ("no index", lambda: self.corvane.index_path.unlink(), UNREADABLE),
        ]
        for label, spoil, reason in rows:
            with self.subTest(label):
                if keys.exists():
                    shutil.rmtree(keys)
                keys.mkdir()
                pub.write_bytes(good_key)
                self.corvane.index_path.write_bytes(good_index)
                self.corvane.sig_path.write_bytes(good_sig)
                spoil()
                if reason is None:
                    self.assertRun(self.run_movra("/LOOK", "gr*"), 0,
                                   ENTRY + ":\n" + look_line("greet", "1.0", GREET))
                else:
                    self.refused(("GREET",), not_used(ENTRY, reason) + not_found("GREET"), 2)

    def test_a_repository_named_like_a_dos_device_has_no_key(self):
        """DOS opens the device for NUL.PUB or CON.PUB: such a repository has
        no key on either build, and nothing is opened or recorded."""
        for name in ("NUL", "con"):
            with self.subTest(name):
                # movra-index refuses the name: the index is made by hand.
                device = self.corvane.mirror(self.drive_c / ("R" + name))
                device.origin = name
                device.index.header["Origin"] = name
                device.publish()
                device.trust(self.dos)
                entry = "%s=C:\\R%s" % (name, name)
                self.use(entry)
                self.refused(("/LOOK",), not_used(entry, NO_KEY), 2)
                self.refused(("GREET",), not_used(entry, NO_KEY) + not_found("GREET"), 2)

    def test_the_first_check_that_fails_is_the_reason(self):
        """Index and signature read, key, key number, signature, form,
        Format, Origin, expiry, the newest index seen: in this order."""
        pub = self.dos / "KEYS" / "CORVANE.PUB"
        other = self.key_named("other")
        header = self.corvane.index.header

        def publish(**fields):
            for field, value in fields.items():
                header[field.replace("_", "-")] = value
            self.corvane.publish()

        rows = [
            ("no signature and no key", lambda: (self.corvane.sig_path.unlink(), pub.unlink()), {}, UNREADABLE),
            ("TEMP unset and no key", lambda: pub.unlink(), {"TEMP": None}, UNREADABLE),
            ("no key and another key's signature", lambda: (pub.unlink(), self.corvane.sign(other)), {}, NO_KEY),
            ("a key that does not parse and a broken signature",
             lambda: (pub.write_text("junk\n"), cut_short(self.corvane.sig_path, 10)), {}, NO_KEY),
            ("another key's signature over a changed index",
             lambda: (self.corvane.sign(other), flip_byte(self.corvane.index_path, 20)), {}, OTHER_KEY),
            ("a changed index that is malformed too",
             lambda: (publish(Format=None), flip_byte(self.corvane.index_path, -5)), {}, NOT_VERIFIED),
            ("malformed and of a newer format", lambda: publish(Format="2", Date="never"), {}, MALFORMED),
            ("of a newer format and for another repository", lambda: publish(Format="2", Origin="OTHER"), {},
             NEWER_FORMAT),
            ("for another repository and expired", lambda: publish(Origin="OTHER", Valid_Until=day(-2)), {},
             OTHER_ORIGIN),
            ("expired and older than one used",
             lambda: (self.preset_record(seen_record(self.key, "2026-07-01")), publish(Valid_Until=day(-2))), {},
             EXPIRED),
        ]
        good_index, good_sig, good_key = (self.corvane.index_path.read_bytes(), self.corvane.sig_path.read_bytes(),
                                          pub.read_bytes())
        for label, spoil, env, reason in rows:
            with self.subTest(label):
                self.corvane.index = Index.parse(good_index.decode())
                header = self.corvane.index.header
                self.corvane.index_path.write_bytes(good_index)
                self.corvane.sig_path.write_bytes(good_sig)
                pub.write_bytes(good_key)
                if (self.dos / "packages").exists():
                    shutil.rmtree(self.dos / "packages")
                spoil()
                self.refused(("GREET",), not_used(ENTRY, reason) + not_found("GREET"), 2, env=env)


# ---- the newest index seen -------------------------------------------------------------

class NewestIndexTest(StandardCase):

    def republish(self, date, repository=None, key=None, valid_until=None):
        repository = repository or self.corvane
        repository.index.header["Date"] = date
        repository.index.header["Valid-Until"] = valid_until
        if key:
            repository.key = key
        repository.publish()

    def test_the_record_follows_the_newest_index(self):
        """Using an index records its key number and Date in
        %DOSDIR%\\packages\\REPO.SEE; a later Date replaces them; an earlier
        one under the same key number is refused; a new key number starts
        afresh. /LOOK uses an index as an install does."""
        self.assertRun(self.run_movra("/LOOK", "hel*"), 0, ENTRY + ":\n" + look_line("hello", "2.1", HELLO))
        self.assertEqual(self.record(), seen_record(self.key, DEFAULT_DATE))
        self.republish("2026-08-15")
        self.assertRun(self.run_movra("GREET"), 0, INSTALLED)
        self.assertEqual(self.record(), seen_record(self.key, "2026-08-15"))
        self.republish("2026-08-15")
        self.assertRun(self.run_movra("HELLO"), 0, INSTALLED)
        self.republish("2026-08-14")
        self.refused(("BAR",), not_used(ENTRY, OLDER) + not_found("BAR"), 2)
        self.assertEqual(self.record(), seen_record(self.key, "2026-08-15"))
        # A new key: its first index, older than the record, is used.
        new_key = self.key_named("corvane2")
        self.corvane.trust(self.dos, key=new_key)
        self.republish("2026-01-01", key=new_key)
        self.assertRun(self.run_movra("/LOOK", "bar"), 0, ENTRY + ":\n" + look_line("bar", "1.0", BAR))
        self.assertEqual(self.record(), seen_record(new_key, "2026-01-01"))

    def test_a_mirror_that_replays_an_older_index_is_passed_over(self):
        """The older index is refused and the next mirror tried; mirrors
        are one repository whatever the case of their names."""
        self.web_copy("stale")
        self.republish("2026-09-01")
        self.web_copy("fresh")
        stale_entry = "corvane=%s/stale/" % self.web.base
        fresh_entry = "CORVANE=%s/fresh" % self.web.base
        self.use(fresh_entry)
        self.assertRun(self.run_movra("/LOOK", "bar"), 0, fresh_entry + ":\n" + look_line("bar", "1.0", BAR))
        self.assertEqual(self.record(), seen_record(self.key, "2026-09-01"))
        self.use("%s;%s" % (stale_entry, fresh_entry))
        self.web.forget()
        self.assertRun(self.run_movra("GREET"), 0, not_used(stale_entry, OLDER) + INSTALLED)
        self.assertNotIn("/stale/greet.7z", self.web.requests)
        self.assertIn("/fresh/greet.7z", self.web.requests)
        self.assertEqual(self.record(), seen_record(self.key, "2026-09-01"))

    def test_a_stopped_clock_does_not_keep_an_old_index_alive(self):
        """Today is the later of the system's date and the newest Date
        accepted for the repository: an index whose Valid-Until lies before
        a Date already used has expired, whatever the clock says."""
        self.republish("2099-07-15", valid_until="2099-12-31")
        self.assertRun(self.run_movra("/LOOK", "bar"), 0, ENTRY + ":\n" + look_line("bar", "1.0", BAR))
        self.assertEqual(self.record(), seen_record(self.key, "2099-07-15"))
        self.republish("2099-07-15", valid_until="2099-07-01")
        self.refused(("GREET",), not_used(ENTRY, EXPIRED) + not_found("GREET"), 2)
        # Without the record the same index is still good by the clock.
        self.record_path().unlink()
        self.assertRun(self.run_movra("GREET"), 0, INSTALLED)

    def test_no_archive_writes_the_record(self):
        """REPO.SEE is a record of the store: an archive's member of that
        name is never written."""
        self.assertRun(self.run_movra("/LOOK", "bar"), 0, ENTRY + ":\n" + look_line("bar", "1.0", BAR))
        record = self.record()
        for member in ("packages/CORVANE.SEE", "packages/corvane.see", "PACKAGES/Corvane.See"):
            with self.subTest(member=member):
                self.corvane.add("evil", "1.0", members={**package("evil", "1.0", files={"bin/evil.com": "e"}),
                                                         member: "0000000000000000 2099-12-31\n"})
                self.corvane.build()
                result = self.run_movra("EVIL")
                self.assertEqual(self.record(), record, result)
                self.run_movra("/F", "/REMOVE", "evil")


# ---- install by name and the archive check ----------------------------------------------

class InstallTest(StandardCase):

    def test_a_need_is_found_by_name(self):
        """A needed package is looked up in the repositories by its name:
        a need for greet finds greet.7z."""
        self.assertRun(self.run_movra("BAR", stdin="y"), 0, ask_needs("greet", "y") + INSTALLED * 2)
        self.assertInstalledFrom("greet", "greet 1.0")
        self.assertInstalledFrom("bar", "bar 1.0")
        self.assertEqual(tree(self.temp), {})

    def test_a_path_argument_is_looked_up_by_its_name_part(self):
        """An argument that names no file but lies in a folder that exists:
        the repositories answer for its last part."""
        for arg in ("C:\\WORK\\GREET.ZIP", "C:\\WORK\\greet"):
            with self.subTest(arg):
                self.assertRun(self.run_movra(arg), 0, INSTALLED)
                self.assertInstalledFrom("greet", "greet 1.0")
                self.remove("greet")

    def test_what_is_checked_is_what_is_unpacked(self):
        """The archive is copied into a private folder under TEMP, checked
        there, unpacked from there, and the folder goes afterwards: a change
        of the repository's archive while MOVRA unpacks reaches nothing."""
        good = (self.repo / "hello.zip").read_bytes()
        evil = make_zip(self.scratch / "evil.zip", package("hello", "2.1", files={"bin/hello.com": "evil"}))
        log = self.logs / "unzip.log"
        self.write_standin("unzip", (
            "#!/usr/bin/python3\n"
            "import hashlib, os, shutil, sys\n"
            "archive = os.path.abspath([a for a in sys.argv[1:] if a.lower().endswith('.zip')][0])\n"
            "with open(%r, 'a') as log:\n"
            "    log.write('%%s %%s\\n' %% (archive, hashlib.sha1(open(archive, 'rb').read()).hexdigest()))\n"
            "shutil.copyfile(%r, %r)\n"
            "os.execv('/usr/bin/unzip', ['unzip'] + sys.argv[1:])\n")
            % (str(log), str(evil), str(self.repo / "hello.zip")))
        self.assertRun(self.run_movra("HELLO"), 0, INSTALLED)
        self.assertInstalledFrom("hello", "hello 2.1")
        calls = log.read_text().splitlines()
        self.assertGreaterEqual(len(calls), 2)
        folders = set()
        for line in calls:
            path, digest = line.split(" ")
            self.assertRegex(path, r"(?i)^%s/.+/hello\.zip$" % re.escape(str(self.temp)))
            self.assertEqual(digest, hashlib.sha1(good).hexdigest())
            folders.add(path.rsplit("/", 1)[0])
        self.assertEqual(len(folders), 1, calls)
        self.assertEqual(tree(self.temp), {})

    def test_an_archive_that_does_not_match_is_not_unpacked(self):
        """A size or SHA-512 other than the index's: "Package FILE does not
        match the repository's index." (FILE as the index spells it),
        nothing unpacked, and the next entry offering the name tried
        (mirrors and other repositories; not plain folders); result 9 when
        none delivers."""
        self.corvane.mirror(self.drive_c / "MIRROR")
        plain = self.drive_c / "PLAIN"
        plain.mkdir()
        shutil.copy(self.repo / "hello.zip", plain / "hello.zip")
        other = Repository(self.drive_c / "OTHER", "OTHER", self.key_named("other"))
        other.add("hello", "2.1", files={"bin/hello.com": "other's hello"})
        other.build()
        other.trust(self.dos)
        stanza = self.corvane.index.stanza("hello")
        size, digest = stanza["Size"], stanza["SHA512"]

        def spoil_size():
            stanza["Size"] = str(int(size) + 1)
            self.corvane.publish()

        def spoil_digest():
            stanza["SHA512"] = digest[:-1] + ("0" if digest[-1] != "0" else "1")
            self.corvane.publish()

        def spoil_archive():
            flip_byte(self.repo / "hello.zip", 30)

        def spell_file():
            stanza["File"] = "HELLO.ZIP"
            stanza["Size"] = str(int(size) - 1)
            self.corvane.publish()

        good_zip = (self.repo / "hello.zip").read_bytes()
        rows = [
            ("a Size one more", spoil_size, "hello.zip"),
            ("another SHA-512", spoil_digest, "hello.zip"),
            ("the archive changed", spoil_archive, "hello.zip"),
            ("File in capitals", spell_file, "HELLO.ZIP"),
        ]
        for label, spoil, file in rows:
            for pkgdirs, out, code, content in [
                    (ENTRY, mismatch(file), 9, None),
                    (ENTRY + ";C:\\PLAIN", mismatch(file), 9, None),
                    (ENTRY + ";CORVANE=C:\\MIRROR", mismatch(file) + INSTALLED, 0, "hello 2.1"),
                    (ENTRY + ";OTHER=C:\\OTHER", mismatch(file) + INSTALLED, 0, "other's hello")]:
                with self.subTest(label, pkgdirs=pkgdirs):
                    stanza["Size"], stanza["SHA512"], stanza["File"] = size, digest, "hello.zip"
                    (self.repo / "hello.zip").write_bytes(good_zip)
                    self.corvane.publish()
                    spoil()
                    self.use(pkgdirs)
                    if code:
                        self.refused(("hello.zip",), out, code, used=True)
                    else:
                        self.assertRun(self.run_movra("hello.zip"), code, out)
                        self.assertInstalledFrom("hello", content)
                        self.assertEqual(tree(self.temp), {})
                        self.remove("hello")

    def test_a_need_whose_archive_does_not_match_is_unmet(self):
        """The need cannot be installed: the package is taken off again."""
        stanza = self.corvane.index.stanza("greet")
        stanza["SHA512"] = "0" * 128
        self.corvane.publish()
        result = self.refused(("BAR",), None, 1, stdin="y", used=True)
        self.assertTrue(result.out.startswith(ask_needs("greet", "y") + mismatch("greet.7z")), result)

    def test_an_archive_that_cannot_be_fetched(self):
        """Missing from its repository: the download failure, nothing
        unpacked, the next mirror tried."""
        mirror = self.web_copy()
        (mirror.folder / "greet.7z").unlink()
        (self.repo / "hello.zip").unlink()
        result = self.refused(("HELLO",), None, 9, used=True)
        self.assertNotEqual(result.out, "")
        self.use("CORVANE=%s/corvane;%s" % (self.web.base, ENTRY))
        result = self.run_movra("GREET")
        self.assertEqual(result.code, 0, result)
        self.assertTrue(result.out.endswith(INSTALLED) and result.out != INSTALLED, result)
        self.assertInstalledFrom("greet", "greet 1.0")
        self.assertEqual(tree(self.temp), {})

    def test_the_version_to_be_installed_is_the_indexs(self):
        """The version check of an upgrade compares with the index's
        Version (not the archive's own LSM, nor an LSM beside it), and its
        question shows both; a control character of it shows as '?'."""
        install_from_folder(self, "greet", "0.9")
        (self.repo / "greet.lsm").write_text(lsm("greet", "7.7"))
        stanza = self.corvane.index.stanza("greet")
        rows = [
            ("2.0", "y", 0, ask_version("0.9", "2.0", "y") + "Upgrading....\n" + EXTRACTED, "greet 1.0"),
            ("2.0", "n", 5, ask_version("0.9", "2.0", "n"), "greet 0.9"),
            ("0.9", "", 0, "Version to be installed is the same as installed package.\n", "greet 0.9"),
            ("2.0\x1b[5m\x07", "n", 5, ask_version("0.9", "2.0?[5m?", "n"), "greet 0.9"),
        ]
        for version, keys, code, out, content in rows:
            with self.subTest(version=version, keys=keys):
                stanza["Version"] = version
                self.corvane.publish()
                result = self.run_movra("GREET", stdin=keys)
                self.assertRun(result, code, out)
                self.assertNotIn("\x1b", result.out)
                self.assertInstalledFrom("greet", content)
                if content != "greet 0.9":
                    self.remove("greet")
                    install_from_folder(self, "greet", "0.9")


# ---- remote repositories -------------------------------------------------------------

class RemoteTest(StandardCase):

    def setUp(self):
        super().setUp()
        self.mirror = self.web_copy()
        self.entry = "CORVANE=%s/corvane" % self.web.base
        self.use(self.entry)

    def test_a_repository_on_a_web_server(self):
        """Files are asked for as INDEX.TXT, INDEX.SIG and as File spells
        them, under the base address with one '/' added; downloads go into
        the private folder, which goes afterwards."""
        stanza = self.mirror.index.stanza("hello")
        (self.mirror.folder / "hello.zip").rename(self.mirror.folder / "HeLLo.Zip")
        stanza["File"] = "HeLLo.Zip"
        self.mirror.publish()
        for entry in (self.entry, self.entry + "/"):
            with self.subTest(entry=entry):
                self.web.forget()
                (self.logs / "wget.log").unlink(missing_ok=True)
                self.assertRun(self.run_movra("HELLO", env={"PKGDIRS": entry}), 0, INSTALLED)
                self.assertInstalledFrom("hello", "hello 2.1")
                self.assertEqual(sorted(self.web.requests),
                                 ["/corvane/HeLLo.Zip", "/corvane/INDEX.SIG", "/corvane/INDEX.TXT"])
                lines = self.log_lines("wget.log")
                self.assertEqual(len(lines), 3, lines)
                for line in lines:
                    self.assertRegex(line, r"-O %s/\S+/\S+ .*%s/corvane/\S+$"
                                     % (re.escape(str(self.temp)), re.escape(self.web.base)))
                self.assertEqual(tree(self.temp), {})
                self.remove("hello")

    def test_downloads_that_go_wrong(self):
        """An archive served with more bytes than Size, cut off half-way or
        missing: a message, nothing unpacked, result 9; a mirror after it
        delivers. An index or signature that cannot be downloaded whole
        makes the entry one whose index cannot be read."""
        for how in ("more", "half", "missing"):
            with self.subTest(how):
                self.web.mode("/corvane/greet.7z", how)
                self.use(self.entry)
                result = self.refused(("GREET",), None, 9, used=True)
                self.assertNotEqual(result.out, "")
                self.use(self.entry + ";" + ENTRY)
                result = self.run_movra("GREET")
                self.assertEqual(result.code, 0, result)
                self.assertTrue(result.out.endswith(INSTALLED), result)
                self.assertInstalledFrom("greet", "greet 1.0")
                self.remove("greet")
        # A broken download of the index itself.
        self.web.mode("/corvane/greet.7z", "ok")
        for path in ("/corvane/INDEX.TXT", "/corvane/INDEX.SIG"):
            for how in ("half", "missing"):
                with self.subTest(path=path, how=how):
                    self.web.mode(path, how)
                    self.use(self.entry)
                    self.refused(("GREET",), not_used(self.entry, UNREADABLE) + not_found("GREET"), 2)
                    self.web.mode(path, "ok")

    def test_a_download_is_ended_once_it_grows_past_size(self):
        """A server that never stops sending: the download is ended soon
        after it passes Size, and nothing is unpacked."""
        self.web.mode("/corvane/greet.7z", "endless")
        size = int(self.mirror.index.stanza("greet")["Size"])
        start = time.monotonic()
        result = self.refused(("GREET",), None, 9, used=True)
        self.assertLess(time.monotonic() - start, 30, result)
        self.assertLess(self.web.sent("/corvane/greet.7z"), size + (16 << 20), result)

    def test_https_with_the_tests_certificate_authority(self):
        """https is fetched as http; a certificate that does not verify
        makes the index one that cannot be read."""
        certs = self.scratch / "certs"
        make_certificates(certs)
        self.wgetrc.write_text("tries = 1\nca_certificate = %s\n" % (certs / "ca.pem"))
        good = WebServer(self, self.www, tls=(certs / "server.pem", certs / "server.key"))
        bad = WebServer(self, self.www, tls=(certs / "self.pem", certs / "self.key"))
        entry = "CORVANE=%s/corvane" % good.base
        self.use(entry)
        self.assertRun(self.run_movra("/LOOK", "h*"), 0, entry + ":\n" + look_line("hello", "2.1", HELLO))
        self.assertRun(self.run_movra("HELLO"), 0, INSTALLED)
        self.assertInstalledFrom("hello", "hello 2.1")
        entry = "CORVANE=%s/corvane" % bad.base
        self.use(entry)
        self.refused(("GREET",), not_used(entry, UNREADABLE) + not_found("GREET"), 2)

    def test_ftp(self):
        """An ftp:// repository, fetched by wget as http is."""
        base = serve_ftp(self, self.www)
        entry = "CORVANE=%s/corvane/" % base
        self.use(entry)
        self.assertRun(self.run_movra("/LOOK", "b*"), 0, entry + ":\n" + look_line("bar", "1.0", BAR))
        self.assertRun(self.run_movra("GREET"), 0, INSTALLED)
        self.assertInstalledFrom("greet", "greet 1.0")
        self.assertEqual(tree(self.temp), {})

    def test_htget_when_there_is_no_wget(self):
        """HTGET URL -o FILE fetches index, signature and archive alike."""
        self.write_htget_standin()
        (self.bin / "wget").unlink()
        tools = self.tools_folder("unzip", "7za")
        self.assertRun(self.run_movra("GREET", env={"PATH": "%s:%s" % (self.bin, tools)}), 0, INSTALLED)
        self.assertInstalledFrom("greet", "greet 1.0")
        lines = self.log_lines("htget.log")
        self.assertEqual(len(lines), 3, lines)
        for line in lines:
            self.assertRegex(line, r"^\[%s/corvane/[^\]]+\]\[-o\]\[%s/[^\]]+/[^\]]+\]$"
                             % (re.escape(self.web.base), re.escape(str(self.temp))))
        self.assertEqual(tree(self.temp), {})

    def test_a_url_argument_stays_as_it_was(self):
        """MOVRA http://.../X.ZIP downloads X.ZIP without any index, even an
        unusable repository in PKGDIRS is not read."""
        make_zip(self.www / "net.zip", package("net", files={"bin/net.com": "from the net"}))
        (self.dos / "KEYS" / "CORVANE.PUB").unlink()
        self.web.forget()
        self.assertRun(self.run_movra(self.web.url("/net.zip")), 0, INSTALLED)
        self.assertEqual(self.web.requests, ["/net.zip"])
        self.assertInstalledFrom("net", "from the net")


# ---- /LOOK ----------------------------------------------------------------------------

class LookTest(StandardCase):

    def setUp(self):
        super().setUp()
        other = Repository(self.drive_c / "OTHER", "OTHER", self.key_named("other"))
        other.add("zeta", "0.1", description="Last letter; says HELLO too.")
        other.add("alpha", "5", description="")
        other.build()
        # Index order, not the name's: zeta before alpha; no description,
        # and an escape and a bell in another.
        other.index.stanzas = [other.index.stanza("zeta"), other.index.stanza("alpha")]
        other.index.stanza("alpha")["Description"] = None
        other.add("ansi", "1\x7f", description="")
        other.index.stanzas.append(offer_archive(other.folder / "ansi.zip", version="1\x7f",
                                                 description="Red \x1b[31mtext\x1b[0m and a bell\x07."))
        other.publish()
        other.trust(self.dos)
        self.other_entry = "OTHER=C:\\OTHER"

    def test_look_shows_every_entry_that_is_used(self):
        """For each repository entry in PKGDIRS order: the entry and a
        colon, then NAME VERSION - DESCRIPTION in index order; plain folders
        and unusable entries show no offers; characters below 32, and 127,
        as '?'."""
        install_from_folder(self, "hello", "1.0")
        self.use("C:\\PLAIN;%s;NOWHERE=C:\\NOWHERE;%s" % (ENTRY, self.other_entry))
        result = self.run_movra("/LOOK")
        self.assertRun(result, 0, self.look_all(installed={"hello": "1.0"})
                       + not_used("NOWHERE=C:\\NOWHERE", UNREADABLE)
                       + self.other_entry + ":\n" + look_line("zeta", "0.1", "Last letter; says HELLO too.")
                       + look_line("alpha", "5")
                       + look_line("ansi", "1?", shown("Red \x1b[31mtext\x1b[0m and a bell\x07.")))
        self.assertNotIn("\x1b", result.out)
        self.assertNotIn("\x07", result.out)
        self.assertNotIn("\x7f", result.out)

    def test_an_installed_package_without_a_version(self):
        """Installed is installed: " (installed )" when its LSM gives no Version."""
        make_zip(self.drive_c / "INST" / "hello.zip",
                 package("hello", lsm_text="Begin3\r\nTitle: hello\r\nDescription: no version\r\nEnd\r\n"))
        self.assertEqual(self.run_movra("/F", "C:\\INST\\hello.zip", env={"PKGDIRS": None}).code, 0)
        self.assertRun(self.run_movra("/LOOK", "hel*"), 0, ENTRY + ":\n" + look_line("hello", "2.1", HELLO, ""))

    def test_what_matches(self):
        """A TEXT matches a name as a DOS wildcard pattern, or occurs in a
        description when it has no wildcard, both without regard to case;
        an entry without a match prints nothing; 0 when anything was
        shown, 2 otherwise."""
        self.use("%s;%s" % (ENTRY, self.other_entry))
        bar, greet, hello = (look_line("bar", "1.0", BAR), look_line("greet", "1.0", GREET),
                             look_line("hello", "2.1", HELLO))
        zeta, alpha = look_line("zeta", "0.1", "Last letter; says HELLO too."), look_line("alpha", "5")
        ours, others = ENTRY + ":\n", self.other_entry + ":\n"
        rows = [
            (("g*",), ours + greet),
            (("G*",), ours + greet),
            (("?REET",), ours + greet),
            (("gre?t",), ours + greet),
            (("*",), ours + bar + greet + hello + others + zeta + alpha + look_line(
                "ansi", "1?", shown("Red \x1b[31mtext\x1b[0m and a bell\x07."))),
            (("greet",), ours + bar + greet + hello),
            (("hello",), ours + greet + hello + others + zeta),
            (("WORLD",), ours + greet),
            (("hel*",), ours + hello),
            (("alpha", "ZETA"), others + zeta + alpha),
            (("zzz", "needs"), ours + bar),
            (("letter;",), others + zeta),
            (("a?",), ""),
            (("nothing",), ""),
            (("hello world",), ""),
        ]
        for texts, out in rows:
            with self.subTest(texts=texts):
                self.assertRun(self.run_movra("/LOOK", *texts), 0 if out else 2, out)

    def test_look_and_up_need_a_repository(self):
        """PKGDIRS unset, empty or naming plain folders only."""
        for pkgdirs in (None, "", "C:\\REPO", "C:\\A=B;/srv/x=y", "TOOLONGNM=C:\\REPO"):
            for option in ("/LOOK", "/UP"):
                with self.subTest(pkgdirs=pkgdirs, option=option):
                    self.refused((option,), NO_REPOSITORY, 3, env={"PKGDIRS": pkgdirs})
        # A repository that cannot be used is still one: nothing to show,
        # nothing to upgrade.
        (self.repo / "INDEX.SIG").unlink()
        install_from_folder(self, "hello", "1.0")
        self.refused(("/LOOK",), not_used(ENTRY, UNREADABLE), 2)
        self.refused(("/UP",), not_used(ENTRY, UNREADABLE) + UP_TO_DATE, 0)


# ---- /UP and the version order --------------------------------------------------------

class UpTest(StandardCase):

    def setUp(self):
        super().setUp()
        install_from_folder(self, "greet", "0.9")
        install_from_folder(self, "hello", "3.0")
        install_from_folder(self, "world", "1.0")
        # A package with no version of its own: passed over.
        install_from_folder(self, "bar", "")
        (self.dos / "appinfo" / "bar.lsm").unlink()

    def upgraded(self, old, new, key=None, scripts=""):
        asked = ask_version(old, new, key) if key else ""
        return asked + "Upgrading....\n" + scripts + EXTRACTED

    def test_up_upgrades_only_what_is_newer(self):
        """Each installed package that a repository offers in a newer
        version goes the upgrade road with its question; nothing older, no
        package without a version or that no repository offers."""
        self.assertRun(self.run_movra("/UP", stdin="y"), 0, self.upgraded("0.9", "1.0", "y"))
        self.assertInstalledFrom("greet", "greet 1.0")
        self.assertInstalledFrom("hello", "hello 3.0")
        self.assertInstalledFrom("bar", "bar ")
        self.assertRun(self.run_movra("/UP"), 0, UP_TO_DATE)
        self.assertRun(self.run_movra("/UP", "w*", "nosuch"), 0, UP_TO_DATE)
        self.assertEqual(tree(self.temp), {})

    def test_up_asks_and_answers(self):
        """/F answers the question; the result is that of the last package
        whose upgrade was tried (5 when not answered yes); NAME patterns
        choose the packages."""
        self.corvane.add("hello", "3.1")
        stanza = offer_archive(self.repo / "hello.zip", version="3.1", description=HELLO)
        self.corvane.index.stanzas[2] = stanza
        self.corvane.publish()
        rows = [
            (("/UP",), "nn", 5, ask_version("0.9", "1.0", "n") + ask_version("3.0", "3.1", "n")),
            (("/UP",), "yn", 5, self.upgraded("0.9", "1.0", "y") + ask_version("3.0", "3.1", "n")),
            (("/UP",), "ny", 0, ask_version("0.9", "1.0", "n") + self.upgraded("3.0", "3.1", "y")),
            (("/UP", "h*"), "y", 0, self.upgraded("3.0", "3.1", "y")),
            (("/UP", "GREET", "HELLO"), "yy", 0, self.upgraded("0.9", "1.0", "y") + self.upgraded("3.0", "3.1", "y")),
            (("/F", "/UP"), "", 0, self.upgraded("0.9", "1.0") + self.upgraded("3.0", "3.1")),
            (("/FUP",), "", 0, self.upgraded("0.9", "1.0") + self.upgraded("3.0", "3.1")),
            (("/up", "/f", "g*"), "", 0, self.upgraded("0.9", "1.0")),
        ]
        for args, keys, code, out in rows:
            with self.subTest(args=args, keys=keys):
                self.restore()
                self.assertRun(self.run_movra(*args, stdin=keys), code, out)

    def restore(self):
        """greet 0.9 and hello 3.0 installed again where an upgrade went."""
        for name, version in (("greet", "0.9"), ("hello", "3.0")):
            if (self.dos / "bin" / ("%s.com" % name)).read_text() != "%s %s" % (name, version):
                self.remove(name)
                install_from_folder(self, name, version)

    def test_the_first_entry_offering_a_package_decides(self):
        """A later entry's newer version does not count; an entry that is
        not used offers nothing."""
        later = self.corvane.mirror(self.drive_c / "LATER")
        later.add("greet", "5.0", kind="7z")
        later.build()
        earlier = self.corvane.mirror(self.drive_c / "EARLIER")
        earlier.index.stanza("greet")["Version"] = "0.8"
        earlier.publish()
        rows = [
            ("CORVANE=C:\\EARLIER;CORVANE=C:\\LATER", UP_TO_DATE, None),
            ("CORVANE=C:\\REPO;CORVANE=C:\\LATER", self.upgraded("0.9", "1.0"), "greet 1.0"),
            ("CORVANE=C:\\NOWHERE;CORVANE=C:\\LATER",
             not_used("CORVANE=C:\\NOWHERE", UNREADABLE) + self.upgraded("0.9", "5.0"), "greet 5.0"),
        ]
        for pkgdirs, out, content in rows:
            with self.subTest(pkgdirs=pkgdirs):
                self.use(pkgdirs)
                self.assertRun(self.run_movra("/F", "/UP", "greet"), 0, out)
                self.assertInstalledFrom("greet", content or "greet 0.9")
                if content:
                    self.run_movra("/F", "/REMOVE", "greet")
                    install_from_folder(self, "greet", "0.9")

    def test_the_version_order(self):
        """dpkg's order, letters without regard to case: '~' before
        everything, then the end of a run, then letters, then the other
        characters; digit runs by their numbers, of any length."""
        rows = [  # installed, offered, offered is newer
            ("1.9", "1.10", True), ("1.10", "1.9", False),
            ("2.0~rc1", "2.0", True), ("2.0", "2.0~rc1", False),
            ("1.0", "1.0a", True), ("1.0a", "1.0", False),
            ("1.0", "1.0.1", True), ("1.0", "1.0.0", True),
            ("1.1", "1.01", False), ("1.01", "1.1", False),
            ("1.0A", "1.0a", False), ("1.0a", "1.0B", True),
            ("1.0~~", "1.0~", True), ("1.0~", "1.0~~", False),
            ("1.0", "1.0+x", True), ("1.0a", "1.0+", True), ("1.0+", "1.0a", False),
            ("1.0", "1.0-", True), ("1.0-", "1.0~", False),
            ("9", "10", True), ("9", "010", True), ("010", "9", False), ("1.0", "1.0", False),
            ("1.99999999999999999999998", "1.99999999999999999999999", True),
            ("1.00000000000000000000002", "1.1", False), ("1.1", "1.00000000000000000000002", True),
            ("a", "b", True), ("Z", "a", False), ("1a", "1.", True),
        ]
        world = self.corvane.add("world", "9.9")
        lsm_file = self.dos / "appinfo" / "world.lsm"
        for installed, offered, newer in rows:
            with self.subTest(installed=installed, offered=offered):
                lsm_file.write_text(lsm("world", installed))
                self.corvane.index.stanzas = [s for s in self.corvane.index.stanzas
                                              if s.get("Package") != "world"]
                self.corvane.index.stanzas.append(offer_archive(world, version=offered))
                self.corvane.publish()
                out = self.upgraded(installed, offered) if newer else UP_TO_DATE
                self.assertRun(self.run_movra("/F", "/UP", "world"), 0, out)


# ---- the option words -----------------------------------------------------------------

class OptionTest(StandardCase):

    def test_the_option_walk(self):
        """LOOK and UP are option words as install and remove are: at an L
        or U whose rest of the word is look or up; other letters keep their
        meaning; the help stays as it was."""
        look = ENTRY + ":\n" + look_line("greet", "1.0", GREET)
        rows = [
            (("/LOOK", "greet*"), 0, look),
            (("/look", "greet*"), 0, look),
            (("-Look", "greet*"), 0, look),
            (("/FLOOK", "greet*"), 0, look),
            (("/LOOKUP",), 0, UP_TO_DATE),  # the U of UP ends the word
            (("/UPF",), 4, "Insufficient arguments.\n"),  # no word: U, P passed over, F
            (("/LOO", "greet"), 0, INSTALLED),  # no word: an install
        ]
        for args, code, out in rows:
            with self.subTest(args=args):
                self.assertRun(self.run_movra(*args), code, out)
        for args in (("/?",), ("/H",), ("/?", "/LOOK")):
            with self.subTest(args=args):
                result = self.run_movra(*args)
                lines = result.out.splitlines(keepends=True)
                self.assertEqual(result.code, 255, result)
                self.assertTrue(lines[0].startswith("MOVRA v0.21"), result)
                self.assertEqual(lines[1:], HELP_LINES)


# ---- bad input ----------------------------------------------------------------------------

class BadInputTest(StandardCase):
    """Every kind of bad input: a clear message, and nothing unpacked, no
    script run, nothing written outside DOSDIR and the private download
    folder, whether the package is asked for by name or through /UP."""

    def setUp(self):
        super().setUp()
        # greet and x with scripts that would show a run; x.zip lies at the
        # top of drive C:, where a File that climbs out of C:\REPO leads.
        for name, kind in (("greet", "7z"), ("x", "zip")):
            self.corvane.add(name, "1.0", kind=kind, description=GREET, scripts={
                "install.bat": "@ECHO OFF\r\nECHO configured > %DOSDIR%\\RAN.TXT\r\n",
                "upgraded.bat": "@ECHO OFF\r\nECHO upgraded > %DOSDIR%\\RAN.TXT\r\n"})
        self.corvane.build()
        shutil.move(self.repo / "x.zip", self.drive_c / "x.zip")
        self.x_stanza = self.corvane.index.stanza("x")
        self.corvane.index.stanzas.remove(self.x_stanza)
        self.corvane.publish()
        self.good_index = self.corvane.index_path.read_text()
        self.web_copy()

    def fresh(self, spoil):
        """The repository as set up, DOSDIR empty but for the key, then
        spoil()."""
        shutil.rmtree(self.dos)
        self.dos.mkdir()
        (self.logs / "command.log").unlink(missing_ok=True)
        self.corvane.trust(self.dos)
        self.corvane.index = Index.parse(self.good_index)
        self.corvane.publish()
        self.use(ENTRY)
        spoil()

    def header(self, field, value):
        return lambda: (self.corvane.index.header.__setitem__(field, value), self.corvane.publish())

    def greet(self, **fields):
        def spoil():
            stanza = self.corvane.index.stanza("greet")
            for field, value in fields.items():
                stanza[field] = value(stanza) if callable(value) else value
            self.corvane.publish()
        return spoil

    def offer_x(self, file):
        def spoil():
            self.x_stanza["File"] = file
            self.corvane.index.stanzas.append(self.x_stanza)
            self.corvane.publish()
        return spoil

    def test_an_index_signature_or_key_that_cannot_be_used(self):
        other = self.key_named("other")
        pub = self.dos / "KEYS" / "CORVANE.PUB"
        rows = [
            ("the index cut short", lambda: cut_short(self.corvane.index_path, -30), NOT_VERIFIED),
            ("the signature cut short", lambda: cut_short(self.corvane.sig_path, 60), NOT_VERIFIED),
            ("Base64 garbage", lambda: self.corvane.sig_path.write_text(
                "untrusted comment: x\nRWQ*&^%$#@!not=base64==\n"), NOT_VERIFIED),
            ("signed by another key", lambda: self.corvane.sign(other), OTHER_KEY),
            ("a key file that does not parse", lambda: pub.write_text("untrusted comment: a key\nRWQ=\n"), NO_KEY),
            ("a line too long", self.greet(Description="d" * 5000), MALFORMED),
            ("a newer format", self.header("Format", "2"), NEWER_FORMAT),
            ("signed for another repository", self.header("Origin", "OTHER"), OTHER_ORIGIN),
            ("expired", self.header("Valid-Until", day(-1)), EXPIRED),
            ("older than one already used", lambda: self.preset_record(seen_record(self.key, "2026-12-01")), OLDER),
        ]
        for label, spoil, reason in rows:
            with self.subTest(label):
                self.fresh(spoil)
                self.refused(("GREET",), not_used(ENTRY, reason) + not_found("GREET"), 2)
                install_from_folder(self, "greet", "0.1")
                self.refused(("/F", "/UP"), not_used(ENTRY, reason) + UP_TO_DATE, 0)

    def test_stanzas_and_archives_that_cannot_be_taken(self):
        hello = Index.parse(self.good_index).stanza("hello")
        rows = [
            ("File ..\\..\\X.ZIP", self.offer_x("..\\..\\x.zip"), ("X",), not_found("X"), 2),
            ("File C:\\X.ZIP", self.offer_x("C:\\x.zip"), ("X",), not_found("X"), 2),
            ("File of another package", self.greet(File="hello.zip", Size=hello["Size"], SHA512=hello["SHA512"]),
             ("GREET",), not_found("GREET"), 2),
            ("a Size that does not match", self.greet(Size=lambda s: str(int(s["Size"]) - 1)), ("GREET",),
             mismatch("greet.7z"), 9),
            ("a SHA-512 that does not match", self.greet(SHA512=hashlib.sha512(b"another").hexdigest()),
             ("GREET",), mismatch("greet.7z"), 9),
        ]
        for label, spoil, args, out, code in rows:
            with self.subTest(label):
                self.fresh(spoil)
                self.refused(args, out, code, used=True)
                if code == 9:
                    install_from_folder(self, "greet", "0.1")
                    self.refused(("/F", "/UP"), out, 9, used=True)

    def test_downloads_that_go_wrong(self):
        """Cut off half-way, more bytes than Size, a server that never stops."""
        for how in ("half", "more", "endless"):
            with self.subTest(how):
                self.fresh(lambda: None)
                self.use("CORVANE=%s/corvane" % self.web.base)
                self.web.mode("/corvane/greet.7z", how)
                self.refused(("GREET",), None, 9, used=True)
                install_from_folder(self, "greet", "0.1")
                self.refused(("/F", "/UP"), None, 9, used=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
