"""Copies shared libraries that `auditwheel repair` leaves to the system into
a repaired wheel, the way auditwheel copies the others.

    python scripts/graft_libs.py WHEEL SONAME...

auditwheel never copies a library on its policy's list of those every
manylinux system provides (zlib's libz.so.1 is one). For each SONAME this
copies the file the extension loads for it into the wheel's `<package>.libs/`
folder under a name holding the first eight digits of the file's SHA-256
(so that it cannot be confused with a copy another wheel brings), gives the
copy that name as its own, and makes every binary of the wheel that needs
SONAME need the copy instead; they already look in `<package>.libs/` first
(auditwheel set their RPATH). The wheel's RECORD is written anew, and its
software bill of materials, when auditwheel wrote one, gains the library's
package. The wheel is replaced in place. Needs patchelf and the `wheel`
package.
"""

from __future__ import annotations

import hashlib
import json
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def main(arguments: list[str]) -> int:
    if len(arguments) < 2:
        print("usage: python scripts/graft_libs.py WHEEL SONAME...", file=sys.stderr)
        return 2
    wheel, sonames = Path(arguments[0]), arguments[1:]
    with tempfile.TemporaryDirectory() as scratch:
        tree = unpack(wheel, Path(scratch) / "unpacked")
        for soname in sonames:
            graft(tree, soname)
        wheel.unlink()
        pack(tree, wheel.parent)
    return 0


def unpack(wheel: Path, destination: Path) -> Path:
    subprocess.run([sys.executable, "-m", "wheel", "unpack", "--dest", str(destination), str(wheel)],
                   check=True, stdout=subprocess.DEVNULL)
    (tree,) = destination.iterdir()
    return tree


def pack(tree: Path, destination: Path) -> None:
    subprocess.run([sys.executable, "-m", "wheel", "pack", "--dest-dir", str(destination), str(tree)],
                   check=True, stdout=subprocess.DEVNULL)


def graft(tree: Path, soname: str) -> None:
    binaries = [path for path in tree.rglob("*") if is_elf(path)]
    dependents = [path for path in binaries if soname in needed(path)]
    if not dependents:
        sys.exit(f"graft_libs.py: nothing in {tree.name} needs {soname}")
    libs_folder = libs_folder_of(tree)
    loaded = loaded_path(dependents[0], soname)
    copy = libs_folder / hashed_name(loaded.resolve())
    shutil.copyfile(loaded, copy)
    patchelf("--set-soname", copy.name, copy)
    for dependent in dependents:
        patchelf("--replace-needed", soname, copy.name, dependent)
    record_in_bill_of_materials(tree, loaded)
    print(f"graft_libs.py: {loaded} -> {copy.relative_to(tree)}")


def libs_folder_of(tree: Path) -> Path:
    folders = [path for path in tree.glob("*.libs") if path.is_dir()]
    if len(folders) != 1:
        sys.exit(f"graft_libs.py: {tree.name} has no single <package>.libs folder; run auditwheel repair first")
    return folders[0]


def is_elf(path: Path) -> bool:
    if not path.is_file():
        return False
    with path.open("rb") as file:
        return file.read(4) == b"\x7fELF"


def needed(binary: Path) -> list[str]:
    return patchelf("--print-needed", binary).split()


def loaded_path(binary: Path, soname: str) -> Path:
    """The path under which the dynamic loader finds `soname` for `binary`."""
    listing = subprocess.run(["ldd", str(binary)], check=True, capture_output=True, text=True).stdout
    match = re.search(rf"^\s*{re.escape(soname)} => (\S+)", listing, re.MULTILINE)
    if match is None or not Path(match.group(1)).is_file():
        sys.exit(f"graft_libs.py: the loader finds no {soname} for {binary.name}")
    return Path(match.group(1))


def hashed_name(library: Path) -> str:
    """auditwheel's naming: libz.so.1.2.13 becomes libz-<8 hex digits>.so.1.2.13."""
    stem, suffix = library.name.split(".", 1)
    return f"{stem}-{sha256_of(library)[:8]}.{suffix}"


def sha256_of(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def patchelf(*arguments: str | Path) -> str:
    return subprocess.run(["patchelf", *map(str, arguments)], check=True, capture_output=True, text=True).stdout


def record_in_bill_of_materials(tree: Path, library: Path) -> None:
    """Adds the system package that provided `library` to auditwheel's
    CycloneDX file, in the form auditwheel gives the libraries it copies."""
    boms = list(tree.glob("*.dist-info/sboms/auditwheel.cdx.json"))
    if not boms:
        return
    provided = owning_package(library)
    if provided is None:
        print(f"graft_libs.py: no system package owns {library}; not in the bill of materials", file=sys.stderr)
        return
    bom = json.loads(boms[0].read_text())
    reference = f"{provided.purl}#{hashlib.sha256(str(library).encode()).hexdigest()}"
    bom["components"].append({"type": "library", "bom-ref": reference, "name": provided.package_name,
                              "version": provided.package_version, "purl": provided.purl})
    bom["dependencies"][0]["dependsOn"].append(reference)
    bom["dependencies"].append({"ref": reference})
    boms[0].write_text(json.dumps(bom, indent=4))


def owning_package(library: Path):
    """The package of the system's package manager that installed `library`.
    auditwheel's own look-up resolves symbolic links first, and on a merged
    /usr (/lib a link to /usr/lib) dpkg knows zlib only by its /lib path, so
    the path is asked as the loader found it, of each package manager."""
    # auditwheel writes a bill of materials only in the versions that carry this helper.
    from auditwheel._vendor.whichprovides import _package_providers  # noqa: PLC0415

    for provider in _package_providers():
        if provider.is_available():
            found = provider.whichprovides([str(library)]).get(str(library))
            if found is not None:
                return found
    return None


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
