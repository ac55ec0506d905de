"""Archives for the DOS benches: the test kit's UNZIP reads stored members only."""
import shutil
import subprocess


def stored_zip(archive, files, cwd):
    """A ZIP of stored members (the test kit's UNZIP reads no other)."""
    for path, text in files.items():
        target = cwd / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text)
    tops = sorted({p.split("/")[0] for p in files})
    subprocess.run(["zip", "-0", "-q", "-r", str(archive), *tops], cwd=cwd, check=True)
    for top in tops:
        shutil.rmtree(cwd / top)
