"""nls-convert.sh, the build step that writes the DOS catalogs: what it makes
of a catalog, and the catalogs it refuses (with the build stopped and no
catalog written)."""

import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent / "nls-convert.sh"

HEAD = "# Test messages. Lines SET.NUMBER:text, UTF-8.\n"


def lines(count, text="x"):
    return "".join("3.%d:%s\\n\n" % (i, text) for i in range(count))


def sized(total):
    """A one-line catalog of `total` bytes once its line ends in CR LF."""
    return "1.0:" + "a" * (total - len("1.0:") - 2) + "\n"


class NlsConvertTest(unittest.TestCase):

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="movra-nls-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.dir)])

    def convert(self, text, code_page):
        """Runs the script on a fresh folder of its own."""
        case = Path(tempfile.mkdtemp(dir=self.dir))
        source = case / "MOVRA"
        source.write_bytes(text if isinstance(text, bytes) else text.encode("utf-8"))
        output = case / "out" / "NLS" / "XX" / "MOVRA"
        proc = subprocess.run([str(SCRIPT), str(source), str(code_page), str(output)],
                              capture_output=True, timeout=60)
        # The message repeats the line, which need not be UTF-8.
        proc.stderr = proc.stderr.decode("utf-8", "replace")
        return proc, source, output

    def test_converts_to_the_code_page_with_dos_line_ends(self):
        cases = [
            # code page, catalog, the DOS catalog's bytes
            (437, HEAD + "0.1:für Größe\\n\n4.0:J\n",
             b"# Test messages. Lines SET.NUMBER:text, code page 437.\r\n"
             b"0.1:f\x81r Gr\x94\xe1e\\n\r\n4.0:J\r\n"),
            (850, "3.11:Êtes-vous sûr ? (O/N) ? \n", b"3.11:\xd2tes-vous s\x96r ? (O/N) ? \r\n"),
            (852, "3.8:Usunąć\n", b"3.8:Usun\xa5\x86\r\n"),
            (866, "3.9:Пакет установлен.\\n\n4.0:D\n",
             b"3.9:\x8f\xa0\xaa\xa5\xe2 \xe3\xe1\xe2\xa0\xad\xae\xa2\xab\xa5\xad.\\n\r\n4.0:D\r\n"),
            # A last line without a line feed is kept as it is.
            (437, "1.0:a\n1.1:b", b"1.0:a\r\n1.1:b\r"),
        ]
        for code_page, text, expected in cases:
            with self.subTest(code_page=code_page, text=text):
                proc, _, output = self.convert(text, code_page)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(output.read_bytes(), expected)

    def test_refuses_what_a_dos_catalog_cannot_hold(self):
        cases = [
            # code page, catalog, what the message must name
            (437, HEAD + "0.1:ok\n3.11:Êtes-vous sûr ?\n", [":3:", "Êtes-vous", "code page 437"]),
            (850, "1.0:Usunąć\n", [":1:", "code page 850"]),
            (852, "1.0:ok\n1.1:ok\n1.2:Нет\n", [":3:", "code page 852"]),
            (866, "1.0:日本\n", [":1:", "code page 866"]),
            (437, b"1.0:ok\n1.1:\xc3(\n", [":2:", "not UTF-8"]),
            (437, sized(8191), ["8191 bytes", "8190"]),
            (437, lines(129), ["129 messages", "128"]),
            # In a one-byte code page the Cyrillic letter would fit, but MOVRA
            # folds only a-z: the yes letter stays a letter A to Z.
            (866, "4.0:Д\n", ["line 1", "yes letter"]),
            (437, "4.0:JA\n", ["yes letter"]),
            (999, "1.0:x\n", ["code page 999"]),
        ]
        for code_page, text, named in cases:
            with self.subTest(code_page=code_page, text=text[:40]):
                proc, source, output = self.convert(text, code_page)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(str(source), proc.stderr)
                for piece in named:
                    self.assertIn(piece, proc.stderr)
                self.assertFalse(output.exists(), "a refused catalog was written")
                self.assertEqual(list(output.parent.glob("*")), [], "a partial catalog was left")

    def test_the_largest_catalog_that_loads(self):
        for text in (sized(8190), lines(128)):
            with self.subTest(size=len(text)):
                proc, _, output = self.convert(text, 437)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertLessEqual(output.stat().st_size, 8190)


if __name__ == "__main__":
    unittest.main(verbosity=2)
