"""kitserver's shared objects: it carries its C++ runtime and libcrypto and parses its
own command line, so none of the shared objects that would each keep hundreds of
kilobytes resident on the hub may come back as a dependency. Sanitizer builds link
the shared ones on purpose and are skipped (77)."""
import argparse
import os
import re
import subprocess
import sys

# A needed object matching one of these is a regression of the bridge's footprint.
NOT_WANTED = [
    ("C++ runtime", r"^libstdc\+\+\.so"),
    ("C++ runtime", r"^libgcc_s\.so"),
    ("libcrypto", r"^libcrypto\.so"),
    ("libssl", r"^libssl\.so"),
    ("Boost", r"^libboost_"),
    ("libcurl", r"^libcurl\.so"),
    ("libm: HAPeng/engine/Rounding.h does without it", r"^libm\.so"),
    ("the mDNS client library: the announcement speaks D-Bus itself", r"^libavahi-"),
    ("libdbus", r"^libdbus-"),
    ("libsystemd", r"^libsystemd\.so"),
]


def needed(binary):
    out = subprocess.run(["readelf", "-dW", binary], capture_output=True, text=True, check=True, timeout=30).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source")
    args = parser.parse_args()
    libs = needed(os.path.join(args.bin, "kitserver"))
    if any(re.match(r"^lib[at]san\.so", lib) for lib in libs):
        print("sanitizer build: shared runtime on purpose")
        return 77
    failures = [(what, lib) for lib in libs for what, pattern in NOT_WANTED if re.match(pattern, lib)]
    for what, lib in failures:
        print("kitserver needs %s (%s)" % (lib, what))
    print("needed: " + ", ".join(libs))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
