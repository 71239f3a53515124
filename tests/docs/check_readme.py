"""The README's account of what is built matches the engine's registry: no
built-in of a part it calls not built yet is registered, and the parts it
calls built have theirs.

check_readme.py README.md TW_BUILTINS_DOC"""

import os
import re
import subprocess
import sys
import tempfile

# What each part registers, by the prefixes of its names. A part with no
# built-ins of its own has none.
PARTS = {
    "remote debugger": (),
    "debug window": (),
    "extensions": ("external_", "extension_"),
    "steam": ("steam_",),
    "3d": ("d3d_",),
    "game shaders": ("shader_",),
    "networking": ("network_",),
    "particles": ("part_",),
    "physics": ("physics_",),
}


def registered_names(builtins_doc):
    with tempfile.TemporaryDirectory() as d:
        page = os.path.join(d, "builtins.md")
        subprocess.run([builtins_doc, page], check=True)
        with open(page, encoding="utf-8") as f:
            return set(re.findall(r"^\| \[?`([^`]+)`", f.read(), re.M))


def not_built(readme):
    """The items of the sentence "Not built yet: A, B and C."."""
    m = re.search(r"Not built yet:(.*?)\.(\s|$)", readme, re.S)
    if not m:
        return []
    text = " ".join(m.group(1).split())
    return [i.strip() for i in re.split(r",| and ", text) if i.strip()]


def part_of(item):
    key = item.lower()
    for part in PARTS:
        if part in key:
            return part
    return None


def main():
    readme_path, builtins_doc = sys.argv[1], sys.argv[2]
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    names = registered_names(builtins_doc)
    faults = []
    missing = not_built(readme)
    for item in missing:
        part = part_of(item)
        if part is None:
            faults.append(f'the README calls "{item}" not built; add what it registers to PARTS in {__file__}')
            continue
        found = sorted(n for n in names if n.startswith(PARTS[part]))
        if found:
            faults.append(f'the README calls "{item}" not built, but {len(found)} of its built-ins are '
                          f'registered ({", ".join(found[:5])}...): move it to what is built')
    built = readme.split("Not built yet:")[0]
    for part in ("3d", "game shaders", "networking", "physics", "particles"):
        if part in [part_of(i) for i in missing]:
            continue
        if not any(n.startswith(PARTS[part]) for n in names):
            faults.append(f'nothing of "{part}" is registered, yet the README does not call it not built')
        elif part.split()[-1] not in built.lower():
            faults.append(f'"{part}" is registered but the README does not say it is built')
    for f in faults:
        print("README.md: " + f)
    print(f"{len(missing)} parts called not built, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
